// Reception without the socket: a 70 MB multipart message (a short text
// part, a 50 MB base64 attachment, a 20 MB plain attachment with
// dot-stuffed lines) served from memory to the connection's line reader and
// split by the registered part decoders into the storage files. The message
// is generated while it is read, so the peak resident size shows whether
// reception holds content in memory.
//
// Target: well over 160 MB/s, with a peak resident size far below the
// message size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/IdMessageClient.h"
#include "message/IdMessage.h"
#include "net/IdIOHandler.h"

namespace glp {
namespace {

// Encoded size of the base64 attachment.
constexpr size_t kBase64Bytes = 50u * 1000 * 1000;
// Size of the plain (untransformed) attachment.
constexpr size_t kPlainBytes = 20u * 1000 * 1000;
// Lines per repeated block of generated content.
constexpr size_t kLinesPerBlock = 1000;
// Line length of base64 as mailers write it.
constexpr size_t kBase64LineLength = 76;

// A block of base64 lines (random data) with CR LF line ends.
std::string Base64Block() {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(7);
    std::string block;
    for (size_t i = 0; i < kLinesPerBlock; ++i) {
        for (size_t k = 0; k < kBase64LineLength; ++k) block += alphabet[rng() & 63];
        block += "\r\n";
    }
    return block;
}

// A block of text lines, some starting with a doubled dot as the server
// sends a line that begins with ".".
std::string PlainBlock() {
    std::string block;
    for (size_t i = 0; i < kLinesPerBlock; ++i) {
        if (i % 50 == 0) block += "..";
        block += "row " + std::to_string(i) + ";alpha;beta;gamma;delta;epsilon;zeta;eta;theta\r\n";
    }
    return block;
}

// One piece of the generated message: text sent repeat times.
struct Segment {
    std::string text;
    size_t repeat = 1;
};

std::vector<Segment> MessageSegments() {
    const std::string base64 = Base64Block();
    const std::string plain = PlainBlock();
    return {
        {"Subject: Bench\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"BENCH\"\r\n"
         "\r\n"
         "--BENCH\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "Hello.\r\n"
         "--BENCH\r\n"
         "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"},
        {base64, kBase64Bytes / base64.size()},
        {"--BENCH\r\n"
         "Content-Type: text/csv; name=\"table.csv\"\r\n"
         "Content-Disposition: attachment; filename=\"table.csv\"\r\n"
         "\r\n"},
        {plain, kPlainBytes / plain.size()},
        {"--BENCH--\r\n.\r\n"},
    };
}

// A socket handler that serves the generated message from memory.
class GeneratedMessageHandler : public TIdIOHandler {
public:
    explicit GeneratedMessageHandler(std::vector<Segment> segments)
        : segments_(std::move(segments)) {}

    void Rewind() {
        segment_ = 0;
        round_ = 0;
        offset_ = 0;
    }
    size_t MessageSize() const {
        size_t n = 0;
        for (const Segment& s : segments_) n += s.text.size() * s.repeat;
        return n;
    }

    void Close() override {}
    void Connect(const std::string&, int32_t, const std::string&, int32_t, int32_t) override {}
    bool IsSocketOpen() const override { return true; }
    void Open() override {}
    bool WaitReadable(int32_t) override { return true; }
    int32_t Send(const void*, int32_t size) override { return size; }

    int32_t Receive(void* buffer, int32_t size) override {
        char* out = static_cast<char*>(buffer);
        size_t filled = 0;
        while (filled < static_cast<size_t>(size) && segment_ < segments_.size()) {
            const Segment& s = segments_[segment_];
            if (round_ >= s.repeat) {
                ++segment_;
                round_ = 0;
                offset_ = 0;
                continue;
            }
            const size_t k = std::min(static_cast<size_t>(size) - filled, s.text.size() - offset_);
            std::memcpy(out + filled, s.text.data() + offset_, k);
            filled += k;
            offset_ += k;
            if (offset_ == s.text.size()) {
                ++round_;
                offset_ = 0;
            }
        }
        return static_cast<int32_t>(filled);
    }

private:
    std::vector<Segment> segments_;
    size_t segment_ = 0;
    size_t round_ = 0;
    size_t offset_ = 0;
};

double PeakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Removes the attachments' storage files; returns their total size.
size_t RemoveStorageFiles(const TIdMessage& msg) {
    size_t total = 0;
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        if (auto* a = dynamic_cast<const TIdAttachment*>(&msg.PartList[i])) {
            struct stat info {};
            if (::stat(a->StoragePath.c_str(), &info) == 0)
                total += static_cast<size_t>(info.st_size);
            ::unlink(a->StoragePath.c_str());
        }
    }
    return total;
}

void BM_ReceiveMultipartFromMemory(benchmark::State& state) {
    GeneratedMessageHandler handler(MessageSegments());
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    TIdMessage msg;
    size_t stored = 0;

    for (auto _ : state) {
        handler.Rewind();
        client.ResetInput();
        msg.Reset();
        client.ReadMessageHeader(msg, "");
        client.ReadMessageBody(msg, ".");
        state.PauseTiming();
        if (msg.PartList.Count() != 3)
            state.SkipWithError("the message did not split into 3 parts");
        stored = RemoveStorageFiles(msg);
        state.ResumeTiming();
    }
    client.SetIOHandler(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * handler.MessageSize()));
    state.counters["message_MB"] = static_cast<double>(handler.MessageSize()) / 1e6;
    state.counters["stored_MB"] = static_cast<double>(stored) / 1e6;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_ReceiveMultipartFromMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // the storage files are written to disk
    ->Iterations(4);

}  // namespace
}  // namespace glp

BENCHMARK_MAIN();

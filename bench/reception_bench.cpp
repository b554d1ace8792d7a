// The whole road of a large attachment: a loopback server sends a message
// carrying a 50 MiB base64 attachment, reception decodes it straight into
// its storage file. Reports MB/s on the wire and the process's peak memory,
// which must not grow with the attachment.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "decode/IdMessageClient.h"
#include "message/IdMessage.h"

namespace glp {
namespace {

// 76-character base64 lines carry 57 bytes each: 919804 lines are 50 MiB.
constexpr size_t kAttachmentLines = 919804;
// No line carries padding, so each decodes to exactly 57 bytes: 919804 * 57 = 52428828, the
// smallest whole number of lines that reaches 50 MiB (52428800).
constexpr size_t kBytesPerLine = 57;
// Lines the server prepares once and sends again and again, so the server
// side holds about 1 MB, not the whole message.
constexpr size_t kLinesPerChunk = 16384;

const char* const kMessageHead =
    "From: bench@example.org\r\n"
    "Subject: Large attachment\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"bench\"\r\n"
    "\r\n"
    "--bench\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "See the attachment.\r\n"
    "--bench\r\n"
    "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"big.bin\"\r\n"
    "\r\n";
// The closing boundary starts on its own line because the attachment data before it ends with CR
// LF. The lone dot is the delimiter that ReadMessageBody is given below.
const char* const kMessageTail = "--bench--\r\n.\r\n";

// The fixed seed gives the same text on every run. Each line is 76 characters plus CR LF, 78
// bytes, and the senders and size sums below rely on that stride.
std::string Base64Chunk() {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(3);
    std::string chunk;
    chunk.reserve(kLinesPerChunk * 78);
    for (size_t i = 0; i < kLinesPerChunk; ++i) {
        for (int k = 0; k < 76; ++k) chunk += alphabet[rng() & 63];
        chunk += "\r\n";
    }
    return chunk;
}

size_t WireSize() {
    return std::char_traits<char>::length(kMessageHead) + kAttachmentLines * 78 +
           std::char_traits<char>::length(kMessageTail);
}

// send may take only part of the data, so the loop advances until all is gone. MSG_NOSIGNAL turns
// a connection closed by the client into an error return instead of a SIGPIPE that would end the
// whole benchmark. An error ends the sending without a report.
void SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
}

// Accepts one client on 127.0.0.1 and sends it the message.
class LoopbackServer {
public:
    // Port 0 lets the system choose a free port, which getsockname then reads back. Listening
    // starts before the thread does, so a client may connect before Serve reaches accept. The
    // thread keeps a reference to chunk, which must outlive this object.
    explicit LoopbackServer(const std::string& chunk) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listenFd_, 1) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("loopback server cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, &chunk] { Serve(chunk); });
    }
    ~LoopbackServer() {
        // Serve still uses the listening socket, so it is closed only after the join. The join
        // returns only once a client has connected and Serve has finished with it.
        thread_.join();
        ::close(listenFd_);
    }
    int Port() const { return port_; }

private:
    void Serve(const std::string& chunk) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        SendAll(fd, kMessageHead, std::char_traits<char>::length(kMessageHead));
        // 919804 lines make 56 full chunks and a last one of 2300 lines. Cutting at a multiple of
        // 78 bytes keeps lines whole.
        for (size_t sent = 0; sent < kAttachmentLines; sent += kLinesPerChunk) {
            const size_t lines = std::min(kLinesPerChunk, kAttachmentLines - sent);
            SendAll(fd, chunk.data(), lines * 78);
        }
        SendAll(fd, kMessageTail, std::char_traits<char>::length(kMessageTail));
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// This is the high-water mark of the whole process, server thread included, and it never falls
// between iterations.
double PeakRssMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_Base64AttachmentThroughReception(benchmark::State& state) {
    static const std::string chunk = Base64Chunk();
    int64_t attachmentBytes = 0;
    for (auto _ : state) {
        LoopbackServer server(chunk);
        TIdMessageClient client;
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.StartConnection();
        TIdMessage msg;
        if (client.ReadMessageHeader(msg, "").empty()) client.ReadMessageBody(msg, ".");
        client.EndConnection();

        // Measuring and deleting the storage file stays outside the timing. Deleting it in each
        // iteration keeps 50 MiB files from piling up.
        state.PauseTiming();
        for (int i = 0; i < msg.PartList.Count(); ++i) {
            if (auto* a = dynamic_cast<TIdAttachment*>(&msg.PartList[i])) {
                if (FILE* f = std::fopen(a->StoragePath.c_str(), "rb")) {
                    std::fseek(f, 0, SEEK_END);
                    attachmentBytes = std::ftell(f);
                    std::fclose(f);
                }
                std::remove(a->StoragePath.c_str());
            }
        }
        state.ResumeTiming();
    }
    if (attachmentBytes != static_cast<int64_t>(kAttachmentLines * kBytesPerLine)) {
        state.SkipWithError("attachment has the wrong size");
    }
    // The rate counts encoded bytes as sent, about 71.7 MB per message, not the decoded 52.4 MB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * WireSize()));
    state.counters["peak_rss_MB"] = PeakRssMB();
    state.counters["attachment_MiB"] = static_cast<double>(attachmentBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Base64AttachmentThroughReception)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();  // the server runs on its own thread

}  // namespace
}  // namespace glp

BENCHMARK_MAIN();

// The large messages of the viewing benchmarks, generated at run time into
// a mailbox directory (never stored in the repository): a message with a
// 50 MiB base64 attachment (71.7 MB on the wire) and a 20 MiB
// quoted-printable text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <unistd.h>

namespace glp::bench {

inline constexpr int64_t kAttachmentBytes = 50LL * 1024 * 1024;
inline constexpr int64_t kQuotedTextBytes = 20LL * 1024 * 1024;

// Lines of base64 and quoted-printable: at most 76 characters.
inline constexpr size_t kEncodedLineLength = 76;

inline std::string MessageHead(std::string_view subject, std::string_view contentType,
                               std::string_view transfer) {
    std::string head =
        "From: Sender <sender@example.net>\r\n"
        "To: Reader <reader@example.org>\r\n"
        "Subject: ";
    head += subject;
    head +=
        "\r\nDate: Tue, 1 Dec 2026 10:00:00 +0100\r\n"
        "Message-ID: <bench@example.net>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: ";
    head += contentType;
    head += "\r\n";
    if (!transfer.empty()) {
        head += "Content-Transfer-Encoding: ";
        head += transfer;
        head += "\r\n";
    }
    return head + "\r\n";
}

// A short text and an attachment of kAttachmentBytes pseudo-random bytes in
// base64 lines of 76 characters.
inline void WriteAttachmentMessage(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << MessageHead("A large attachment", "multipart/mixed; boundary=\"b1\"", "")
        << "--b1\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nThe file is attached.\r\n"
        << "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n";
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t state = 12345;
    const auto nextByte = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(state >> 16);
    };
    std::string line;
    for (int64_t done = 0; done < kAttachmentBytes; done += 3) {
        const uint32_t group =
            (uint32_t{nextByte()} << 16) | (uint32_t{nextByte()} << 8) | uint32_t{nextByte()};
        for (int shift = 18; shift >= 0; shift -= 6) line += kAlphabet[(group >> shift) & 63];
        if (line.size() >= kEncodedLineLength) {
            out << line << "\r\n";
            line.clear();
        }
    }
    // 50 MiB is not a multiple of 3: the last group carries padding.
    const int64_t extra = 3 * ((kAttachmentBytes + 2) / 3) - kAttachmentBytes;
    if (extra > 0) line.replace(line.size() - static_cast<size_t>(extra), extra, extra, '=');
    if (!line.empty()) out << line << "\r\n";
    out << "--b1--\r\n";
}

// German text lines of about 72 characters in quoted-printable (UTF-8
// umlauts as =XX, soft line breaks at 76), kQuotedTextBytes on the wire.
inline void WriteQuotedTextMessage(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << MessageHead("A long text", "text/plain; charset=UTF-8", "quoted-printable");
    static constexpr std::string_view kWords[] = {
        "Grüße", "aus",  "Köln",  "über", "die",  "Straße",   "hinweg",  "schöne", "Tage",
        "und",   "viel", "Glück", "für",  "alle", "Menschen", "überall", "Bäume",  "Flüsse"};
    constexpr size_t kTextLineLength = 72;
    int64_t written = 0;
    size_t word = 0;
    while (written < kQuotedTextBytes) {
        std::string text;
        while (text.size() < kTextLineLength) {
            if (!text.empty()) text += ' ';
            text += kWords[word++ % std::size(kWords)];
            word += word % 7;
        }
        std::string encoded;
        size_t column = 0;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            char token[4] = {c, 0, 0, 0};
            if (byte >= 0x80 || c == '=') {
                static constexpr char kHex[] = "0123456789ABCDEF";
                token[0] = '=';
                token[1] = kHex[byte >> 4];
                token[2] = kHex[byte & 15];
            }
            const size_t length = std::string_view(token).size();
            if (column + length > kEncodedLineLength - 1) {
                encoded += "=\r\n";
                column = 0;
            }
            encoded.append(token, length);
            column += length;
        }
        encoded += "\r\n";
        out << encoded;
        written += static_cast<int64_t>(encoded.size());
    }
}

// A mailbox directory holding the given messages as 000001.eml, ...;
// removed with the object.
class LargeMailbox {
public:
    explicit LargeMailbox(std::string_view name) {
        dir_ = std::filesystem::temp_directory_path() /
               ("glp-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~LargeMailbox() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    LargeMailbox(const LargeMailbox&) = delete;
    LargeMailbox& operator=(const LargeMailbox&) = delete;
    // The path of message number n (from 1).
    std::filesystem::path Message(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.eml", n);
        return dir_ / name;
    }
    std::string Path() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace glp::bench

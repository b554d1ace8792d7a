/*
 * Keeps one text line per mailbox and finds it again by its escaped key. Reading splits the file
 * into keyed lines, takes the first one whose key matches and decodes its count and ids. Writing
 * reads the same file, copies the other mailboxes' lines as they stand, adds a fresh line for this
 * one and replaces the file as a whole. Keys are compared in escaped form on both paths, so
 * Escaped must give the same text for the same key from run to run.
 */
#include "account/SeenMail.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "account/PrivateFile.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

constexpr std::string_view kHeadLine = "# glimmerpost: what the checks last saw of each mailbox\n";

// Bytes that would part or end a word, and "%" itself, as "%XX".
std::string Escaped(std::string_view word) {
    // The cast to unsigned char below matters where char is signed: a byte such as 0xC3 would
    // otherwise be negative and index outside kHex. For example, "a b%" becomes "a%20b%25".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> Unescaped(std::string_view word) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        // Both digits must lie inside the word: "%41" passes with i = 0 and size 3, while "%4" is
        // refused.
        if (i + 2 >= word.size()) return std::nullopt;
        const int high = HexValue(word[i + 1]);
        const int low = HexValue(word[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        // find gives npos for the last word, which min turns into the line's end. Repeated blanks
        // make empty pieces, dropped by the next test.
        const size_t end = std::min(line.find(' ', i), line.size());
        if (end > i) words.push_back(line.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

std::string Line(const std::string& key, const TSeenMailbox& seen) {
    std::string line = Escaped(key) + " " + IntToStr(seen.Count);
    for (const std::string& uid : seen.Uids) line += " " + Escaped(uid);
    return line + "\n";
}

// The file's lines, each with the key it names (escaped); "" for lines that
// are not a mailbox's.
std::vector<std::pair<std::string_view, std::string_view>> KeyedLines(std::string_view text) {
    // The views point into the caller's text, which must outlive the result.
    std::vector<std::pair<std::string_view, std::string_view>> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#') continue;
        lines.emplace_back(line.substr(0, std::min(line.find(' '), line.size())), line);
    }
    return lines;
}

TFileText ReadText(const std::string& path) {
    try {
        return ReadPrivateFile(path, kMaxSeenMailBytes);
    } catch (const EPrivateFileError&) {
        return {};
    }
}

}  // namespace

std::string SeenMailboxKey(const std::string& host, int32_t port, const std::string& user) {
    return user + "@" + host + ":" + IntToStr(port);
}

std::optional<TSeenMailbox> ReadSeenMailbox(const std::string& path, const std::string& key) {
    const TFileText file = ReadText(path);
    if (!file.Exists || file.TooLarge) return std::nullopt;
    const std::string wanted = Escaped(key);
    for (const auto& [lineKey, line] : KeyedLines(file.Text)) {
        if (lineKey != wanted) continue;
        const std::vector<std::string_view> words = Words(line);
        TSeenMailbox seen;
        if (words.size() < 2 || !TryStrToInt(std::string(words[1]), seen.Count) || seen.Count < 0)
            return std::nullopt;
        for (size_t i = 2; i < words.size(); ++i) {
            std::optional<std::string> uid = Unescaped(words[i]);
            // One bad id discards the whole line: with a partial set, mail already seen would look
            // new.
            if (!uid) return std::nullopt;
            seen.Uids.insert(std::move(*uid));
        }
        return seen;
    }
    return std::nullopt;
}

void WriteSeenMailbox(const std::string& path, const std::string& key, const TSeenMailbox& seen) {
    const TFileText file = ReadText(path);
    std::string text(kHeadLine);
    const std::string wanted = Escaped(key);
    if (file.Exists && !file.TooLarge) {
        for (const auto& [lineKey, line] : KeyedLines(file.Text)) {
            // Other lines are copied without decoding. Every old line with this key is dropped, so
            // a single one remains, at the end.
            if (lineKey != wanted) text.append(line).append("\n");
        }
    }
    text += Line(key, seen);
    WritePrivateFile(path, text);
}

}  // namespace glp

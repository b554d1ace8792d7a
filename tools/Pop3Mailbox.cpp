/*
 * Turns a directory of .eml files into the ordered message list that a POP3 session works on.
 * ReadMessageFiles reads the files in name order, FromContents splits each into lines and gives it
 * a uid, and LoadDirectory remembers the directory so that Refresh can read it again. Remove drops
 * messages from memory and records their uids in removedUids_, which Refresh uses to keep them
 * out; no file is written or deleted.
 */
#include "tools/Pop3Mailbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/SysUtils.h"
#include "tools/Md5Hex.h"

namespace glp {

namespace fs = std::filesystem;

std::vector<std::string> SplitMessageLines(const std::string& raw) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = start;
        while (end < raw.size() && raw[end] != '\r' && raw[end] != '\n') ++end;
        // The text after the last line end is a line when it is not empty.
        lines.emplace_back(raw, start, end - start);
        if (end == raw.size()) break;
        // CR LF counts as one line end; a lone CR or LF ends a line too, so "a\r\n\nb" gives "a",
        // "" and "b".
        if (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

Pop3Mailbox Pop3Mailbox::FromContents(
    const std::vector<std::pair<std::string, std::string>>& files) {
    Pop3Mailbox box;
    for (const auto& [name, raw] : files) {
        Pop3Message m;
        m.uid = Md5Hex(name);
        m.lines = SplitMessageLines(raw);
        // The 2 stands for the CR LF after each line, whatever the file used: "a\nb" counts 6. Dot
        // stuffing is not counted.
        for (const auto& line : m.lines) m.octets += line.size() + 2;
        box.messages_.push_back(std::move(m));
    }
    return box;
}

namespace {

// The .eml files of dir, sorted by name, as (file name, content).
std::vector<std::pair<std::string, std::string>> ReadMessageFiles(const std::string& dir) {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".eml") paths.push_back(it->path());
    }
    if (ec) throw Exception("cannot read directory " + dir + ": " + ec.message());
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& path : paths) {
        // Read in one piece: a large message loads at every log-in.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg gives the size. An empty file gives 0, which
        // is valid: a message without lines.
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size < 0) throw Exception("cannot read " + path.string());
        std::string raw(static_cast<size_t>(size), '\0');
        in.seekg(0);
        if (!in.read(raw.data(), size)) throw Exception("cannot read " + path.string());
        files.emplace_back(path.filename().string(), std::move(raw));
    }
    return files;
}

}  // namespace

Pop3Mailbox Pop3Mailbox::LoadDirectory(const std::string& dir) {
    Pop3Mailbox box = FromContents(ReadMessageFiles(dir));
    box.directory_ = dir;
    return box;
}

void Pop3Mailbox::Refresh() {
    if (directory_.empty()) return;
    try {
        // Built apart and moved in last, so that an Exception from reading leaves messages_ as it
        // was.
        Pop3Mailbox fresh = FromContents(ReadMessageFiles(directory_));
        std::erase_if(fresh.messages_,
                      [this](const Pop3Message& m) { return removedUids_.contains(m.uid); });
        messages_ = std::move(fresh.messages_);
    } catch (const Exception&) {
        // A directory that went away or cannot be read: the session gets
        // what the last one had.
    }
}

void Pop3Mailbox::Remove(const std::vector<bool>& marked) {
    std::vector<Pop3Message> kept;
    for (size_t i = 0; i < messages_.size(); ++i) {
        // Positions past the end of marked count as unmarked, so a short or empty vector removes
        // nothing there.
        if (i >= marked.size() || !marked[i]) {
            kept.push_back(std::move(messages_[i]));
        } else {
            removedUids_.insert(messages_[i].uid);
        }
    }
    messages_ = std::move(kept);
}

}  // namespace glp

#include "tools/Pop3Mailbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/SysUtils.h"
#include "tools/Md5Hex.h"

namespace glp {

namespace fs = std::filesystem;

std::vector<std::string> SplitMessageLines(const std::string& raw) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

Pop3Mailbox Pop3Mailbox::FromContents(
    const std::vector<std::pair<std::string, std::string>>& files) {
    Pop3Mailbox box;
    for (const auto& [name, raw] : files) {
        Pop3Message m;
        m.uid = Md5Hex(name);
        m.lines = SplitMessageLines(raw);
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
        std::ifstream in(path, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) throw Exception("cannot read " + path.string());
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
        if (i >= marked.size() || !marked[i]) {
            kept.push_back(std::move(messages_[i]));
        } else {
            removedUids_.insert(messages_[i].uid);
        }
    }
    messages_ = std::move(kept);
}

}  // namespace glp

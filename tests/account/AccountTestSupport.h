// A fresh private folder per test for the files the account tests write.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace glp::testing {

inline std::string NewTestFolder() {
    // mkdtemp writes the final name over the X's in this string, so it must be writable and is
    // also the result.
    std::string pattern = ::testing::TempDir() + "glp-account-XXXXXX";
    // googletest's ASSERT macros work only in functions returning void, hence the abort.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// A missing file reads as empty text; use Exists where the difference matters.
inline std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void PutFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Exists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a dangling link counts as missing.
    return stat(path.c_str(), &info) == 0;
}

inline unsigned ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    // Drops the file type bits, so the result compares directly with 0600 or 0700.
    return info.st_mode & 0777;
}

}  // namespace glp::testing

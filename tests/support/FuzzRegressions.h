// Inputs that once broke a fuzz target, kept as files under
// tests/data/fuzz/<target>/ (one input per file, named by what it does) so a
// unit test runs every one of them on each build, and scripts/fuzz.sh starts
// from them too.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace glp::testing {

// Every file of folder as (file name, bytes), sorted by name; empty when the
// folder does not exist.
inline std::vector<std::pair<std::string, std::string>> RegressionInputs(
    const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> inputs;
    if (!std::filesystem::is_directory(folder)) return inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(entry.path().filename().string(),
                            std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace glp::testing

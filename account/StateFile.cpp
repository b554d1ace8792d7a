/*
 * Loads and saves the window's values as one INI section. Reading goes through inih, which calls
 * TakeValue for each pair, and turns failures into entries in Problems; writing builds the text
 * and leaves raising to WritePrivateFile.
 */
#include "account/StateFile.h"

#include <ini.h>

#include "account/PrivateFile.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

constexpr const char* kSection = "window";

int TakeValue(void* user, const char* section, const char* name, const char* value) {
    auto* state = static_cast<TWindowState*>(user);
    if (std::string_view(section) == kSection) state->Values[name] = value;
    // inih takes a nonzero return as success; zero would report the line as an error, so pairs of
    // other sections are passed over quietly.
    return 1;
}

}  // namespace

TWindowState ReadWindowState(const std::string& path) {
    TWindowState state;
    try {
        const TFileText text = ReadPrivateFile(path, kMaxStateFileBytes);
        if (text.TooLarge) {
            state.Problems.push_back({path, 0, "too large; not read"});
        } else if (text.Exists) {
            const int firstError = ini_parse_string(text.Text.c_str(), &TakeValue, &state);
            if (firstError > 0) {
                state.Problems.push_back({path, firstError, "not a 'key = value' line; ignored"});
            }
        }
    } catch (const EPrivateFileError& e) {
        state.Problems.push_back({path, 0, e.Message()});
    }
    return state;
}

void WriteWindowState(const std::string& path, const std::map<std::string, std::string>& values) {
    std::string text = std::string("[") + kSection + "]\n";
    for (const auto& [key, value] : values) {
        // A key "a=b" with value "c" would be read back as key "a" with value "b = c".
        if (key.find_first_of("\r\n=") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        text += key + " = " + value + "\n";
    }
    WritePrivateFile(path, text);
}

}  // namespace glp

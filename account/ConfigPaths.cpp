#include "account/ConfigPaths.h"

#include <cstdlib>

#include "base/SysUtils.h"

namespace glp {
namespace {

constexpr const char* kFolderName = "/glimmerpost";

// The folder named by variable when it is absolute, else homeRelative under
// $HOME.
std::string BaseFolder(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        throw Exception(std::string("cannot find the settings folder: neither ") + variable +
                        " nor HOME names an absolute folder");
    }
    return std::string(home) + homeRelative;
}

}  // namespace

std::string ConfigFolder() {
    return BaseFolder("XDG_CONFIG_HOME", "/.config") + kFolderName;
}

std::string StateFolder() {
    return BaseFolder("XDG_STATE_HOME", "/.local/state") + kFolderName;
}

std::string DataFolder() {
    return BaseFolder("XDG_DATA_HOME", "/.local/share") + kFolderName;
}

std::string AccountsFilePath() {
    return ConfigFolder() + "/accounts.conf";
}

std::string TrustedCertificatesPath() {
    return ConfigFolder() + "/trusted-certificates";
}

std::string WindowStatePath() {
    return StateFolder() + "/window.conf";
}

std::string SeenMailPath() {
    return StateFolder() + "/seen-mail";
}

std::string JunkDatabasePath() {
    return DataFolder() + "/junk.sqlite";
}

}  // namespace glp

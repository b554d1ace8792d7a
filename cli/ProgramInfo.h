// What glp prints about itself: the help text and the version line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace glp {

// The full help: what glp does, the usage lines, the commands, where the
// password comes from and the exit codes.
std::string HelpText();

// "glp <version>".
std::string VersionText();

// When the first argument is "--help", "-h" or "--version", the text to print
// on standard output (then glp ends with exit code 0); otherwise nothing, and
// the arguments go to the ordinary command line.
std::optional<std::string> InformationRequest(const std::vector<std::string>& args);

}  // namespace glp

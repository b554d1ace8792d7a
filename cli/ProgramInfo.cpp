/*
 * Builds the help and version texts and decides whether a command line asks for one of them.
 * InformationRequest looks at the first argument and hands back the finished text, or nothing. It
 * does not print, so output and exit code are left to the caller.
 */
#include "cli/ProgramInfo.h"

#include "GlpVersion.h"
#include "cli/CliOptions.h"

namespace glp {

// Joins a short introduction, the usage lines of kUsage and the notes on commands and options. The
// notes are written by hand, so a change to a command, a default or the sign-in order has to be
// repeated here.
std::string HelpText() {
    // Starting from a std::string lets + append the pieces, which plain literals could not do
    // among themselves. Descriptions begin after 21 characters; a command too long for that is
    // followed by two blanks instead.
    return std::string(
               "glp: check POP3 mailboxes from the command line: list, read, save and\n"
               "delete messages, watch for new mail (one account or --all of the accounts\n"
               "file), check a message's sender (DKIM, DMARC), sort out junk, and manage\n"
               "the accounts and the certificates trusted for good.\n"
               "\n") +
           kUsage +
           "\n"
           "commands:\n"
           "  list               one line per message: number, subject, sender, date, size\n"
           "  show N             message N with its text parts and numbered attachments\n"
           "  save N INDEX DIR   write attachment INDEX of message N into DIR, never\n"
           "                     overwriting a file\n"
           "  delete N...        delete the given messages (all or none)\n"
           "  status             the number of messages and their total size\n"
           "  watch              check every --interval seconds (default 600) in a short\n"
           "                     session and print each new message; ends on SIGINT or\n"
           "                     SIGTERM; a failed check is reported and retried\n"
           "  accounts           the accounts of the accounts file (no passwords)\n"
           "  accounts remove NAME  remove that account, and its password and OAuth2\n"
           "                     token from the keyring\n"
           "  trust list         the certificates trusted for good\n"
           "  trust forget HOST[:PORT]  stop trusting them\n"
           "  trust add HOST:PORT SHA256  trust the certificate with that fingerprint\n"
           "                     there for good (for a server whose certificate cannot be\n"
           "                     verified, such as a self-signed one; compare the\n"
           "                     fingerprint with the one the server's operator gives)\n"
           "\n"
           "  --json prints one JSON document; -v logs the POP3 steps to standard error.\n"
           "  list sends its commands ahead when the server offers PIPELINING (a far\n"
           "  faster listing over a slow line); --no-pipelining turns that off.\n"
           "  --security auto uses TLS on port 995, else STARTTLS when the server offers\n"
           "  it, and plain text only to a server on this machine; tls, starttls and\n"
           "  none ask for exactly that. The certificate is always checked.\n"
           "  Without --host, the account named by --account (or the first one) of\n"
           "  $XDG_CONFIG_HOME/glimmerpost/accounts.conf gives host, port, security,\n"
           "  user and APOP; options given override it. A certificate trusted for good\n"
           "  in the window is accepted; if it changed, glp refuses it.\n"
           "  --auth auto signs in with the strongest way the server offers (SCRAM,\n"
           "  CRAM-MD5 or APOP, then PLAIN or USER/PASS) and refuses to send the\n"
           "  password in the clear to another machine; password, apop, scram,\n"
           "  cram-md5 and plain ask for exactly that.\n"
           "  --help, -h prints this text; --version prints the version.\n"
           "\n"
           "exit codes: 0 success, 1 error, 2 wrong usage.\n";
}

// The line break is part of the text, as in HelpText, so a caller can print either one unchanged.
std::string VersionText() {
    return std::string("glp ") + kProgramVersion + "\n";
}

// args must start after the program's name. Only the first argument is compared, and as a whole:
// "list --help" gives nothing here, because its first argument is "list".
std::optional<std::string> InformationRequest(const std::vector<std::string>& args) {
    // front() on an empty vector is undefined, so this test has to come first.
    if (args.empty()) return std::nullopt;
    if (args.front() == "--help" || args.front() == "-h") return HelpText();
    if (args.front() == "--version") return VersionText();
    return std::nullopt;
}

}  // namespace glp

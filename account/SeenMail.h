// What the checks last saw of each mailbox, kept between runs
// ($XDG_STATE_HOME/glimmerpost/seen-mail), so that the first check of a run
// compares with the last check before it: mail that came while the program
// was not looking is new. One line per mailbox: its key, the count and the
// unique ids of the last listing, each word %-escaped. The file is
// untrusted; a damaged line only loses that mailbox.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace glp {

// A file larger than this is not read (a few hundred mailboxes of ten
// thousand messages fit); its mailboxes count as never checked.
inline constexpr size_t kMaxSeenMailBytes = 32 * 1024 * 1024;

struct TSeenMailbox {
    int32_t Count = 0;
    // Empty when the server listed no unique ids.
    std::set<std::string> Uids;

    bool operator==(const TSeenMailbox&) const = default;
};

// The key of a mailbox: "user@host:port".
std::string SeenMailboxKey(const std::string& host, int32_t port, const std::string& user);

// What path keeps for key; nothing when the file, the key or a readable
// line for it is missing. Never raises.
std::optional<TSeenMailbox> ReadSeenMailbox(const std::string& path, const std::string& key);

// Keeps seen for key in path, the other mailboxes' lines unchanged
// (atomically, 0600 in a 0700 folder). Raises EPrivateFileError.
void WriteSeenMailbox(const std::string& path, const std::string& key, const TSeenMailbox& seen);

}  // namespace glp

// The mailbox the demo server offers: the .eml files of one directory, read
// again for each session (a snapshot, as a real maildrop), so a file added
// to the directory is a new message at the next log-in. Deletions change
// only the server's view: the files stay, and a deleted message stays gone
// for the server's run.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace glp {

// One message, split into lines without their line ends (CR LF, LF or a
// lone CR in the file all end a line).
struct Pop3Message {
    std::string uid;                 // stable per file name, printable, 32 characters
    std::vector<std::string> lines;  // header block, empty line, body
    size_t octets = 0;               // size as sent: every line plus CR LF
};

class Pop3Mailbox {
public:
    // Reads every regular file of dir whose name ends in ".eml", sorted by
    // file name. Raises glp::Exception when the directory cannot be read.
    static Pop3Mailbox LoadDirectory(const std::string& dir);
    // Builds a mailbox from file contents (in the given order).
    static Pop3Mailbox FromContents(const std::vector<std::pair<std::string, std::string>>& files);

    const std::vector<Pop3Message>& Messages() const noexcept { return messages_; }
    // Removes the messages whose flag is set (index i of marked belongs to
    // message i); what a session's QUIT commits.
    void Remove(const std::vector<bool>& marked);
    // Reads the directory of LoadDirectory again, leaving out the messages
    // removed in this run. Keeps the last snapshot when the directory cannot
    // be read; does nothing for a mailbox made by FromContents.
    void Refresh();

private:
    std::vector<Pop3Message> messages_;
    std::string directory_;
    // Unique ids of the messages removed in this run (ids follow file names).
    std::set<std::string> removedUids_;
};

// Splits raw file bytes into lines at CR LF, LF or CR. A final line end does
// not start another line.
std::vector<std::string> SplitMessageLines(const std::string& raw);

}  // namespace glp

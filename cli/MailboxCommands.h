// What glp does on an open session: the headline listing, fetching one
// message, saving one attachment and deleting messages. Results are bytes
// as received; turning them into display text is the output's job.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "cli/MailboxSession.h"
#include "junk/JunkPreview.h"
#include "message/IdMessage.h"
#include "pop3/Headline.h"

namespace glp {

// The error of the messages a listing could not reach because the connection
// was lost before them.
inline constexpr const char* kConnectionLostText = "not read: the connection was lost";

// "STAT", then for every message n: "TOP n 0" into the reset message,
// subject, sender and date, then "LIST n" (pipelined where the server
// offers it and the options allow). A failure of one message becomes a
// failed row (logged as "[EXCEPTION] " + message) and the listing goes on;
// a failure of "STAT" is raised. onHeader, when set, sees each header block
// read (the number and the message holding it).
std::vector<HeadlineRow> ListHeadlines(
    MailboxSession& session, TIdMessage& msg,
    const std::function<void(int32_t, const TIdMessage&)>& onHeader = {});

// Raises Exception "the server did not confirm the deletions; the messages
// stay: <reason>" when the session's QUIT was not answered with "+OK" after
// messages were marked.
void ConfirmDeletions(MailboxSession& session);

// Resets msg and fetches message number whole into it. Raises
// Exception "Error retrieving message" when the server refuses ("-ERR"),
// and whatever the fetch raises.
void FetchMessage(MailboxSession& session, int32_t number, TIdMessage& msg);

// Fetches message number whole ("RETR n") without decoding its parts into
// msg and returns its junk preview: the header lines as received and the
// first lines body lines. Raises as FetchMessage.
TJunkPreview FetchJunkPreview(MailboxSession& session, int32_t number, int lines, TIdMessage& msg);

// Copies attachment partIndex of msg into directory under its reduced file
// name (SafeFileName) and returns the path written. Never overwrites: an
// existing file raises EIdException "Fehler beim Speichern der Anlage."
// A part index outside the list raises EStringListError, a text part
// raises Exception "part N is not an attachment".
std::string SaveAttachment(const TIdMessage& msg, int32_t partIndex, const std::string& directory,
                           const LogSink& log);

// Marks every number for deletion ("DELE n"); raises on the first refusal.
// The deletion happens only when the session then ends with "QUIT".
void MarkMessagesForDeletion(MailboxSession& session, const std::vector<int32_t>& numbers);

// Removes the temporary files that hold msg's attachments: glp keeps no
// copy of a message after it ends.
void RemoveAttachmentFiles(const TIdMessage& msg) noexcept;

}  // namespace glp

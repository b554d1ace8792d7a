/*
 * Works on an open POP3 session to list headlines, fetch messages, save attachments and mark
 * messages for deletion. ListHeadlines hands callbacks to the client and builds its rows from
 * them, while the fetching functions fill a message object owned by the caller, from which
 * SaveAttachment then copies a part. Marking alone deletes nothing: the session has to end with
 * QUIT, and ConfirmDeletions reads the outcome of that step afterwards. RemoveAttachmentFiles
 * comes last, once the message's attachments are no longer needed.
 */
#include "cli/MailboxCommands.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "base/IdTempFile.h"
#include "cli/SafeFileName.h"
#include "message/IdMailDate.h"

namespace glp {

std::vector<HeadlineRow> ListHeadlines(
    MailboxSession& session, TIdMessage& msg,
    const std::function<void(int32_t, const TIdMessage&)>& onHeader) {
    TIdPOP3& client = session.Client();
    const LogSink& log = session.Log();
    const int32_t count = client.QueryCount();
    // One zone lookup for the whole listing, not one per message's date.
    const HeldTimeZone zone;
    std::vector<int32_t> numbers(static_cast<size_t>(count));
    // POP3 numbers messages from 1, so a count of 3 gives 1, 2, 3.
    std::iota(numbers.begin(), numbers.end(), 1);
    std::vector<HeadlineRow> rows;
    rows.reserve(numbers.size());

    // Set by OnOutcome when the connection is gone and read by OnBegin, which then returns false
    // so that no further row is started.
    bool lost = false;
    TIdHeadlineEvents events;
    events.OnBegin = [&log, &rows, &lost, count](int32_t n) {
        if (lost) return false;
        log(FormatD(FormatD("Reading messsage %d of %d", n), count));
        rows.emplace_back().Number = n;
        return true;
    };
    events.OnHeader = [&rows, &onHeader](int32_t n, const TIdMessage& header) {
        // The callbacks find their row as the last one, which works only because OnBegin adds it
        // first and each message finishes before the next begins.
        HeadlineRow& row = rows.back();
        row.Subject = header.Subject;
        row.From = header.From.SenderText();
        row.Date = header.Date;
        if (onHeader) onHeader(n, header);
    };
    events.OnOutcome = [&log, &rows, &lost, &client](const TIdHeadlineOutcome& outcome) {
        HeadlineRow& row = rows.back();
        row.Size = outcome.Size;
        if (outcome.Failed) {
            row.Failed = true;
            row.Error = outcome.Error;
            log("[EXCEPTION] " + outcome.Error);
            // The connection was dropped (a timeout leaves the dialogue out
            // of step): the messages left cannot be read on it.
            lost = !client.IsOpen();
        }
    };
    if (count > 0 && client.PipeliningOffered())
        log("Sending commands ahead: the server offers PIPELINING.");
    client.FetchHeadlines(numbers, msg, events);
    if (lost) {
        // Fills in a failed row for each message not begun. With 5 messages and the connection
        // lost at message 2, rows holds 2 entries and this adds 3, 4 and 5, so the caller still
        // gets one row per message.
        for (int32_t rest = static_cast<int32_t>(rows.size()) + 1; rest <= count; ++rest) {
            HeadlineRow& row = rows.emplace_back();
            row.Number = rest;
            row.Failed = true;
            row.Error = kConnectionLostText;
        }
        log("[EXCEPTION] " + std::string(kConnectionLostText));
    }
    log("...done.");
    return rows;
}

void FetchMessage(MailboxSession& session, int32_t number, TIdMessage& msg) {
    msg.Reset();
    session.Log()("Retrieving message \"" + IntToStr(number) + "\"");
    if (!session.Client().FetchWhole(number, msg)) throw Exception("Error retrieving message");
}

TJunkPreview FetchJunkPreview(MailboxSession& session, int32_t number, int lines, TIdMessage& msg) {
    // This has to be set before the fetch, because it governs how the message is taken in.
    msg.NoDecode = true;
    FetchMessage(session, number, msg);
    TJunkPreview preview;
    preview.HeaderLines = msg.HeaderLines;
    // kAllJunkLines is tested first because it is a marker and not a count. Otherwise the smaller
    // number wins: 20 lines asked of a body of 5 give 5, which keeps the end iterator below within
    // the body.
    const size_t count = lines == kAllJunkLines
                             ? msg.Body.size()
                             : std::min(msg.Body.size(), static_cast<size_t>(lines));
    preview.BodyLines.assign(msg.Body.begin(),
                             msg.Body.begin() + static_cast<std::ptrdiff_t>(count));
    return preview;
}

std::string SaveAttachment(const TIdMessage& msg, int32_t partIndex, const std::string& directory,
                           const LogSink& log) {
    // The cast gives null for a part that is not an attachment.
    const auto* attachment = dynamic_cast<const TIdAttachment*>(&msg.PartList.Items(partIndex));
    if (attachment == nullptr) {
        throw Exception("part " + IntToStr(partIndex) + " is not an attachment");
    }
    // The suggested name comes from the message, so it is reduced before joining: with an absolute
    // path on the right, the path operator would drop the directory altogether.
    const std::string destination =
        (std::filesystem::path(directory) / SafeFileName(attachment->SuggestedFileName)).string();
    log("saving attachment #" + IntToStr(partIndex));
    attachment->SaveCopyAs(destination);
    log("...done.");
    return destination;
}

void ConfirmDeletions(MailboxSession& session) {
    const TIdPOP3& client = session.Client();
    // Only meaningful after the session was closed with QUIT; any outcome other than NotConfirmed
    // passes silently.
    if (client.QuitOutcome() == TIdPOP3::TQuitOutcome::NotConfirmed) {
        throw Exception("the server did not confirm the deletions; the messages stay: " +
                        Trim(client.QuitFailure()));
    }
}

void MarkMessagesForDeletion(MailboxSession& session, const std::vector<int32_t>& numbers) {
    for (int32_t n : numbers) {
        // When this raises, the earlier numbers are already marked; ending the session without
        // QUIT keeps those messages on the server.
        session.Client().MarkForDeletion(n);
        session.Log()(FormatD("Messsage %d marked for deletion", n));
    }
}

void RemoveAttachmentFiles(const TIdMessage& msg) noexcept {
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        // Parts that are not attachments give null and are skipped, as are attachments with no
        // stored file.
        const auto* attachment = dynamic_cast<const TIdAttachment*>(&msg.PartList.Items(i));
        // Only files reception made in the temporary directory.
        if (attachment != nullptr && !attachment->StoragePath.empty() &&
            attachment->StoragePath.starts_with(TemporaryDirectory())) {
            RemoveTemporaryFile(attachment->StoragePath);
        }
    }
}

}  // namespace glp

#include "cli/MailboxCommands.h"

#include <unistd.h>

#include <filesystem>

#include "base/IdTempFile.h"
#include "cli/SafeFileName.h"

namespace glp {

std::vector<HeadlineRow> ListHeadlines(MailboxSession& session, TIdMessage& msg) {
    TIdPOP3& client = session.Client();
    const LogSink& log = session.Log();
    const int32_t count = client.QueryCount();
    std::vector<HeadlineRow> rows;
    for (int32_t n = 1; n <= count; ++n) {
        log(FormatD(FormatD("Reading messsage %d of %d", n), count));
        msg.Reset();
        HeadlineRow row;
        row.Number = n;
        try {
            client.FetchHeaderOnly(n, msg);
            row.Subject = msg.Subject;
            row.From = msg.From.Text();
            row.Date = msg.Date;
            row.Size = client.QueryMessageSize(n);
        } catch (const Exception& e) {
            row.Failed = true;
            row.Error = e.Message();
            log("[EXCEPTION] " + e.Message());
            if (!client.IsOpen()) {
                // The connection was dropped (a timeout leaves the dialogue
                // out of step): the messages left cannot be read on it.
                rows.push_back(std::move(row));
                for (int32_t rest = n + 1; rest <= count; ++rest) {
                    HeadlineRow lost;
                    lost.Number = rest;
                    lost.Failed = true;
                    lost.Error = kConnectionLostText;
                    rows.push_back(std::move(lost));
                }
                log("[EXCEPTION] " + std::string(kConnectionLostText));
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    log("...done.");
    return rows;
}

void FetchMessage(MailboxSession& session, int32_t number, TIdMessage& msg) {
    msg.Reset();
    session.Log()("Retrieving message \"" + IntToStr(number) + "\"");
    if (!session.Client().FetchWhole(number, msg)) throw Exception("Error retrieving message");
}

std::string SaveAttachment(const TIdMessage& msg, int32_t partIndex, const std::string& directory,
                           const LogSink& log) {
    const auto* attachment = dynamic_cast<const TIdAttachment*>(&msg.PartList.Items(partIndex));
    if (attachment == nullptr) {
        throw Exception("part " + IntToStr(partIndex) + " is not an attachment");
    }
    const std::string destination =
        (std::filesystem::path(directory) / SafeFileName(attachment->SuggestedFileName)).string();
    log("saving attachment #" + IntToStr(partIndex));
    attachment->SaveCopyAs(destination);
    log("...done.");
    return destination;
}

void ConfirmDeletions(MailboxSession& session) {
    const TIdPOP3& client = session.Client();
    if (client.QuitOutcome() == TIdPOP3::TQuitOutcome::NotConfirmed) {
        throw Exception("the server did not confirm the deletions; the messages stay: " +
                        Trim(client.QuitFailure()));
    }
}

void MarkMessagesForDeletion(MailboxSession& session, const std::vector<int32_t>& numbers) {
    for (int32_t n : numbers) {
        session.Client().MarkForDeletion(n);
        session.Log()(FormatD("Messsage %d marked for deletion", n));
    }
}

void RemoveAttachmentFiles(const TIdMessage& msg) noexcept {
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const auto* attachment = dynamic_cast<const TIdAttachment*>(&msg.PartList.Items(i));
        // Only files reception made in the temporary directory.
        if (attachment != nullptr && !attachment->StoragePath.empty() &&
            attachment->StoragePath.starts_with(TemporaryDirectory())) {
            RemoveTemporaryFile(attachment->StoragePath);
        }
    }
}

}  // namespace glp

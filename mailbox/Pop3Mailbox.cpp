/*
 * Runs one bounded look at a POP3 mailbox and carries what it learned over to the next look. Look
 * picks a token source, fills the client from the account, signs in, then either asks for the
 * totals or lets check_ compare the mailbox with what it saw before. The comparison state is tied
 * to checkFor_, and the token source to tokensFor_ and tokensForMailbox_, so a change of account
 * replaces them instead of mixing two mailboxes.
 */
#include "mailbox/Pop3Mailbox.h"

#include <algorithm>

#include "account/SeenMail.h"

namespace glp {

TPop3Mailbox::TPop3Mailbox(TPop3Access access) : access_(std::move(access)) {
    client_.MaxLineAction = maException;
    client_.ReadTimeout = 0;  // the look's bound limits every wait
}

TPop3Mailbox::~TPop3Mailbox() {
    // Drops the handler before the members are destroyed, so nothing during their teardown can
    // call it.
    client_.OnStatus = nullptr;
}

TOAuthTokenSource* TPop3Mailbox::TokensFor(const TAccount& account) {
    if (account.Authentication != TSignInChoice::OAuth2) return nullptr;
    if (access_.BorrowTokens)
        if (TOAuthTokenSource* borrowed = access_.BorrowTokens(account)) return borrowed;
    // A source holds the tokens of one mailbox and one client only.
    const std::string mailbox =
        account.Host + '\n' + std::to_string(account.Port) + '\n' + account.User;
    if (!tokens_ || tokensFor_ != account.OAuth2 || tokensForMailbox_ != mailbox) {
        // Cleared first: if no new source can be made, tokens_ stays null and the next call tries
        // again rather than using the old account's source.
        tokens_.reset();
        if (!access_.MakeTokens) return nullptr;
        tokens_ = access_.MakeTokens(account);
        tokensFor_ = account.OAuth2;
        tokensForMailbox_ = mailbox;
    }
    return tokens_.get();
}

void TPop3Mailbox::PrepareCheck(const std::string& key) {
    // The same mailbox keeps check_ from the look before; the file is read only when the key
    // changes.
    if (key == checkFor_) return;
    check_ = MailCheck();
    checkFor_ = key;
    if (access_.SeenMailFile.empty()) return;
    if (std::optional<TSeenMailbox> seen = ReadSeenMailbox(access_.SeenMailFile, key))
        check_.Restore(seen->Count, std::move(seen->Uids));
}

void TPop3Mailbox::KeepSeen(const std::string& key) {
    if (access_.SeenMailFile.empty()) return;
    try {
        WriteSeenMailbox(access_.SeenMailFile, key, {check_.LastCount(), check_.LastUids()});
    } catch (const Exception& e) {
        // The next run then compares with an older look, or with none.
        if (access_.Log) access_.Log("[EXCEPTION] " + e.Message());
    }
}

CheckResult TPop3Mailbox::Look(const TAccount& account, TLook look, int32_t boundSeconds) {
    // The secret lives in the client only for the session.
    struct Forget {
        TIdPOP3& client;
        ~Forget() {
            client.Password.clear();
            client.AccessToken.clear();
            // forget is declared outside the try block, so the "QUIT" in the catch block still
            // runs under this look's deadline.
            client.SetCommandDeadline(0);
        }
    } forget{client_};
    TOAuthTokenSource* tokens = TokensFor(account);
    ApplyAccount(client_, account, access_.Trust, {access_.Password, tokens});
    if (access_.Adjust) access_.Adjust(client_);
    try {
        client_.SetCommandDeadline(boundSeconds);
        StartWithRenewal(
            client_, tokens,
            [this] {
                // Worked out anew at each call, so a second connect after a renewed token gets
                // just the time still left. With ConnectLimitMs 10000 and 4000 ms left the limit
                // is 4000; with ConnectLimitMs 0 it goes from -1 to 4000 as well.
                const int32_t left = client_.MsBeforeDeadline();
                int32_t limit = access_.ConnectLimitMs > 0 ? access_.ConnectLimitMs : -1;
                if (left > 0) limit = limit > 0 ? std::min(limit, left) : left;
                client_.StartConnection(limit);
                return true;
            },
            access_.Log);
        CheckResult result;
        if (look == TLook::Count) {
            const TIdPOP3::TMailboxStat stat = client_.QueryStat();
            result.Count = stat.Count;
            result.Size = stat.Size;
        } else {
            const std::string key = SeenMailboxKey(account.Host, account.Port, account.User);
            PrepareCheck(key);
            result = check_.Run(client_, msg_);
            client_.EndConnection();
            // Reached only after the check and "QUIT" went through, so a failed look leaves the
            // file's record as it was.
            KeepSeen(key);
            return result;
        }
        client_.EndConnection();
        return result;
    } catch (...) {
        try {
            // "QUIT" on a session still open: a look marks nothing.
            if (client_.IsOpen()) client_.EndConnection();
        } catch (const Exception&) {
        }
        // Passes on the look's own failure; an Exception from the "QUIT" above was swallowed so
        // that it cannot take its place.
        throw;
    }
}

void TPop3Mailbox::Abandon() noexcept {
    client_.RequestAbandon();
}

}  // namespace glp

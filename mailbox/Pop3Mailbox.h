// The POP3 mailbox behind the check round: a client of its own, what the
// last look saw (MailCheck) and, for an OAuth2 account, its token source,
// kept while the account's sign-in settings stay the same.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/TrustedCertificates.h"
#include "mailbox/AccountSession.h"
#include "mailbox/CheckRound.h"
#include "mailbox/TokenSource.h"
#include "pop3/MailCheck.h"

namespace glp {

// What the POP3 mailboxes of one face share.
struct TPop3Access {
    // Certificates trusted for good (null: none).
    const TTrustedCertificates* Trust = nullptr;
    // The password of an account that does not sign in with OAuth2
    // (KeyringPassword, glp's sources).
    std::function<std::optional<std::string>(const TAccount&)> Password;
    // A token source the face keeps itself for this account (the window's
    // shown account, which may ask the browser); null: the mailbox's own.
    std::function<TOAuthTokenSource*(const TAccount&)> BorrowTokens;
    // Makes the mailbox's own token source for an OAuth2 account.
    std::function<std::unique_ptr<TOAuthTokenSource>(const TAccount&)> MakeTokens;
    // Last settings of the client before it connects (glp: its CA file,
    // the fingerprint given, read limit, log lines). May be empty.
    std::function<void(TIdPOP3&)> Adjust;
    // Limit of the connect in ms, within the look's bound; <= 0: the
    // socket layer's own.
    int32_t ConnectLimitMs = 0;
    // Receives what happens that is worth a line (a renewed token), never a
    // secret. May be empty.
    std::function<void(const std::string&)> Log;
    // Where what the looks saw of each mailbox is kept between runs
    // (account/SeenMail): the first look of a run compares with the last
    // look before it. "": this run only.
    std::string SeenMailFile;
};

class TPop3Mailbox final : public TCheckedMailbox {
public:
    explicit TPop3Mailbox(TPop3Access access);
    ~TPop3Mailbox() override;

    // Applies account (ApplyAccount), connects and signs in (an OAuth2
    // token refused is renewed once), then "STAT" (Count) or a MailCheck
    // (NewMail), and "QUIT". A failure after the connect still sends
    // "QUIT" while the session is open; the secret leaves the client when
    // the look ends.
    CheckResult Look(const TAccount& account, TLook look, int32_t boundSeconds) override;
    void Abandon() noexcept override;
    bool IsOpen() override { return client_.IsOpen(); }

    TIdPOP3& Client() noexcept { return client_; }

private:
    TOAuthTokenSource* TokensFor(const TAccount& account);
    // check_ for the mailbox key, with what an earlier run saw of it.
    void PrepareCheck(const std::string& key);
    // Keeps what check_ saw now for the next run; a failure is logged.
    void KeepSeen(const std::string& key);

    TPop3Access access_;
    TIdPOP3 client_;
    MailCheck check_;
    // The mailbox ("user@host:port") check_ compares; another one starts
    // again from what the seen-mail file keeps for it.
    std::string checkFor_;
    TIdMessage msg_;
    std::unique_ptr<TOAuthTokenSource> tokens_;
    TOAuthSettings tokensFor_;
    std::string tokensForMailbox_;
};

}  // namespace glp

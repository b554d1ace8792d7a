// "Remember password" against a real Secret Service. RealKeyring runs under
// tests/integration/with-keyring.sh (a private bus with GNOME Keyring) and
// checks the keyring with secret-tool, locking and opening it with
// keyring-control.py; NoDefaultKeyring runs there with no keyring made;
// NoSecretService runs with a session bus address that leads nowhere.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "account/SecretStore.h"
#include "app/ErrorGuard.h"
#include "app/UHaupt.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;

// What "secret-tool lookup" finds for the window's item ("" when nothing).
std::string KeyringLookup(int port) {
    // The attributes narrow the search to one item: with port 40001 the command ends in "port
    // 40001 user alice". Error text is dropped, so a lookup that fails gives "" just as a missing
    // item does.
    const std::string command = "secret-tool lookup app glimmerpost host 127.0.0.1 port " +
                                std::to_string(port) + " user alice 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // This text equals neither "" nor "secret", so a pipe that cannot be opened fails either
    // comparison instead of passing for an empty keyring.
    if (pipe == nullptr) return "(secret-tool did not run)";
    std::string found;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) found += buffer;
    pclose(pipe);
    return found;
}

// Locks, opens or makes the default keyring as the desktop would.
void KeyringControl(const std::string& command) {
    // GLP_KEYRING_CONTROL must be a string literal: the compiler joins it to its neighbours, and
    // only the command word is added at run time.
    const std::string line = "/usr/bin/python3 " GLP_KEYRING_CONTROL " " + command;
    // A fatal assertion needs a void function and leaves only this one; the calling test carries
    // on, already marked as failed.
    ASSERT_EQ(system(line.c_str()), 0) << line;
}

class KeyringWindow : public ::testing::Test {
protected:
    KeyringWindow() {
        // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
        // string.
        std::string pattern = ::testing::TempDir() + "glp-keyring-window-XXXXXX";
        folder_ = mkdtemp(pattern.data());
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
    }
    // The display installed above captures this fixture, so it is taken out before errors is
    // destroyed.
    ~KeyringWindow() override { SetErrorDisplay(nullptr); }

    // Calling this twice in one test acts as a restart: the folder, and with it the accounts path
    // and window.conf, stays the same while the window is new.
    std::unique_ptr<THaupt> OpenWindow(const ScriptedServer& server) {
        // The account's file names the server, so the start looks its
        // password up for exactly that item.
        const std::string accounts = folder_ + "/glimmerpost/accounts.conf";
        // fopen makes no folders, so this one has to exist first. With -p the second call in a
        // test succeeds as well.
        if (system(("mkdir -p " + folder_ + "/glimmerpost").c_str()) != 0) std::abort();
        FILE* file = fopen(accounts.c_str(), "w");
        fprintf(file,
                "[account \"Test\"]\nhost = 127.0.0.1\nport = %d\nsecurity = none\nuser = alice\n",
                server.Port());
        fclose(file);
        auto window = std::make_unique<THaupt>();
        // The file is closed, and so written out, before its path is handed over. Remember comes
        // before show, so the window appears with the account already known.
        window->Remember(
            {accounts, folder_ + "/trusted", folder_ + "/window.conf", MakeSecretService()});
        window->show();
        QApplication::processEvents();
        return window;
    }
    // Scripts one whole session and must run before the click on Connect, because the tests read
    // the result as soon as click() returns. The reply to "PASS" picks the rest: "+OK" leads to
    // the mailbox queries, "-ERR no" straight to "QUIT".
    static void ScriptConnect(ScriptedServer& server, const char* passReply) {
        server.Send("+OK ready\r\n").Expect("USER alice").Send("+OK\r\n");
        server.Expect("PASS secret").Send(passReply);
        if (std::string(passReply).starts_with("+OK")) {
            server.Expect("STAT").Send("+OK 1 1024\r\n");
            server.Expect("LIST").Send("+OK\r\n1 1024\r\n.\r\n");
            // This answer waits for the click on Disconnect; until then the session stays open.
            server.Expect("QUIT").Send("+OK\r\n");
        } else {
            server.Expect("QUIT").Close();
        }
    }

    QStringList errors;

private:
    std::string folder_;
};

TEST_F(KeyringWindow, RealKeyringStoresAfterTheLogInReadsBackAtStartAndRemovesWhenUnticked) {
    ScriptedServer server;
    {
        // The braces end this window before the second one opens, so the password can reach the
        // next start only through the keyring.
        const auto window = OpenWindow(server);
        ASSERT_TRUE(window->CbRememberPw->isEnabled())
            << window->CbRememberPw->toolTip().toStdString();
        EXPECT_FALSE(window->CbRememberPw->isChecked());
        // Ticking the box stores nothing yet; the lookup after the refused log-in shows that the
        // password waits for the server's "+OK".
        window->CbRememberPw->click();
        window->EdPw->setText(QStringLiteral("secret"));
        ScriptConnect(server, "-ERR no\r\n");
        window->BtnConnect->click();
        EXPECT_EQ(KeyringLookup(server.Port()), "");  // refused: nothing stored

        // The refused session was closed, so the server has to take a second connection before
        // Connect is clicked again.
        server.AcceptNext();
        ScriptConnect(server, "+OK\r\n");
        window->BtnConnect->click();
        EXPECT_TRUE(window->IdPOP->IsOpen());
        EXPECT_EQ(KeyringLookup(server.Port()), "secret");
        window->BtnDisconnect->click();
    }
    {
        // The next start reads it: Connect needs no typing.
        const auto window = OpenWindow(server);
        EXPECT_TRUE(window->CbRememberPw->isChecked());
        EXPECT_EQ(window->EdPw->text(), QStringLiteral("secret"));
        server.AcceptNext();
        ScriptConnect(server, "+OK\r\n");
        window->BtnConnect->click();
        EXPECT_TRUE(window->IdPOP->IsOpen());
        window->BtnDisconnect->click();

        // Unticking removes the item at once, with the session already closed and no further
        // log-in.
        window->CbRememberPw->click();
        EXPECT_EQ(KeyringLookup(server.Port()), "");
    }
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(KeyringWindow, RealKeyringLockedIsSaidInWordsUntickedAndOfferedAgainOnceOpen) {
    ScriptedServer server;
    const auto window = OpenWindow(server);
    ASSERT_TRUE(window->CbRememberPw->isEnabled());
    window->CbRememberPw->click();
    window->EdPw->setText(QStringLiteral("secret"));
    // Locked only after the window found the keyring open, so the box is still ticked at log-in
    // and the trouble shows up when the password is to be stored.
    KeyringControl("lock");
    ScriptConnect(server, "+OK\r\n");
    window->BtnConnect->click();
    EXPECT_TRUE(window->IdPOP->IsOpen());
    const QString words = QStringLiteral("Your keyring is locked; the password is not kept.");
    EXPECT_FALSE(window->CbRememberPw->isChecked());
    EXPECT_FALSE(window->CbRememberPw->isEnabled());
    EXPECT_EQ(window->LblKeyring->text(), words);
    EXPECT_FALSE(window->LblKeyring->isHidden());
    EXPECT_EQ(window->CbRememberPw->toolTip(), words);
    // chopped(1) drops the final full stop, so the log may go on differently after the same words.
    EXPECT_TRUE(window->Memo1->toPlainText().contains(words.chopped(1)));
    window->BtnDisconnect->click();

    KeyringControl("unlock");
    // The window is asked to look again here; the test relies on no notice from the keyring
    // itself.
    window->CheckKeyring();
    EXPECT_TRUE(window->CbRememberPw->isEnabled());
    EXPECT_TRUE(window->LblKeyring->isHidden());
    // The failed storing took the tick away, so it is set anew. The password is not typed again,
    // yet the script expects "PASS secret": the field has kept it.
    window->CbRememberPw->click();
    server.AcceptNext();
    ScriptConnect(server, "+OK\r\n");
    window->BtnConnect->click();
    EXPECT_EQ(KeyringLookup(server.Port()), "secret");
    window->BtnDisconnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(KeyringWindow, NoDefaultKeyringIsSaidInWordsUntilOneIsMade) {
    ScriptedServer server;
    const auto window = OpenWindow(server);
    EXPECT_FALSE(window->CbRememberPw->isEnabled());
    EXPECT_FALSE(window->CbRememberPw->isChecked());
    EXPECT_EQ(window->LblKeyring->text(),
              QStringLiteral("Your keyring has no default collection; the password is not kept."));

    KeyringControl("make-default");
    // The same window picks up the new collection, with no restart between the refusal and the
    // stored password.
    window->CheckKeyring();
    ASSERT_TRUE(window->CbRememberPw->isEnabled());
    EXPECT_TRUE(window->LblKeyring->isHidden());
    window->CbRememberPw->click();
    window->EdPw->setText(QStringLiteral("secret"));
    ScriptConnect(server, "+OK\r\n");
    window->BtnConnect->click();
    EXPECT_EQ(KeyringLookup(server.Port()), "secret");
    window->BtnDisconnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(KeyringWindow, NoSecretServiceDisablesTheBoxAndConnectStillWorks) {
    ScriptedServer server;
    const auto window = OpenWindow(server);
    EXPECT_FALSE(window->CbRememberPw->isEnabled());
    EXPECT_EQ(window->CbRememberPw->toolTip(),
              QStringLiteral("No keyring answers on this desktop; the password is not kept."));
    EXPECT_FALSE(window->LblKeyring->isHidden());
    // Without a keyring the typed password still serves this log-in, and the missing service is
    // told by label and tool tip, not through the error display.
    window->EdPw->setText(QStringLiteral("secret"));
    ScriptConnect(server, "+OK\r\n");
    window->BtnConnect->click();
    EXPECT_TRUE(window->IdPOP->IsOpen());
    window->BtnDisconnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace glp

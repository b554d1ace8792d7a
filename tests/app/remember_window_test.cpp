// What the main window remembers, offscreen, with its files in a private
// folder and a recording keyring: the last used account at start, the file
// left alone until a setting changes (then kept as .bak), the password
// stored only after the server accepted it and removed when unticked, the
// box disabled without a Secret Service, and certificates trusted for good
// (accepted by Connect and the timer; a changed one asked about with the
// warning, and logged by the timer).
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "account/AccountsFile.h"
#include "app/DesktopNotification.h"
#include "app/ErrorGuard.h"
#include "app/TrayIcon.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "app/ValueLabel.h"
#include "sasl/SaslBase64.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

using test::CertificateFingerprint;
using test::Certificates;
using test::ScriptedServer;

// A keyring that keeps its passwords in memory and records every call; with
// Broken set, every call fails as a missing Secret Service does.
class RecordingKeyring : public TSecretStore {
public:
    using Key = std::tuple<std::string, int32_t, std::string>;
    // Both containers are references to members of the fixture, because the keyring object goes
    // away with its window while the passwords and the call list have to outlast it. A second
    // window opened in the same test therefore finds what the first one stored.
    std::map<Key, std::string>& stored;
    std::vector<std::string>& calls;
    bool broken = false;
    // What State() says; a store fails unless it is Ready.
    TKeyringState state = TKeyringState::Ready;

    RecordingKeyring(std::map<Key, std::string>& s, std::vector<std::string>& c, bool b)
        : stored(s), calls(c), broken(b) {}

    // A broken keyring reports Unavailable whatever state holds, so broken takes precedence over
    // the other field.
    TKeyringState State() override { return broken ? TKeyringState::Unavailable : state; }
    // The call is recorded before the search, so a miss leaves a trace too. An absent password is
    // an empty optional, not an exception; the exception is kept for a broken keyring. The state
    // is not consulted, so a locked keyring still answers lookups here.
    std::optional<Secret> Lookup(const TSecretKey& key) override {
        Record("lookup", key);
        const auto it = stored.find(KeyOf(key));
        if (it == stored.end()) return std::nullopt;
        return Secret(it->second);
    }
    // The attempt is recorded before the state is looked at: a store that is turned down appears
    // in calls but leaves stored as it was. An accepted one replaces an earlier password under the
    // same key.
    void Store(const TSecretKey& key, const Secret& secret) override {
        Record("store", key);
        if (state != TKeyringState::Ready)
            throw ESecretServiceError("Secret Service: cannot store the password: locked");
        stored[KeyOf(key)] = secret.Reveal();
    }
    // Erasing a key that is not there does nothing, but the call is still recorded. Tests can thus
    // tell that a removal was asked for even when there was nothing to remove.
    void Delete(const TSecretKey& key) override {
        Record("delete", key);
        stored.erase(KeyOf(key));
    }

private:
    // The kind of secret is not part of the key, so a password and a refresh token for the same
    // host, port and user share one entry. Where a test has to tell them apart it looks at the
    // recorded text, which Record ends with " token" for the latter.
    static Key KeyOf(const TSecretKey& key) { return {key.Host, key.Port, key.User}; }
    void Record(const char* what, const TSecretKey& key) {
        if (broken) throw ESecretServiceError("Secret Service: no keyring on the session bus");
        calls.push_back(std::string(what) + " " + key.User + "@" + key.Host + ":" +
                        std::to_string(key.Port) +
                        (key.Kind == TSecretKind::OAuth2RefreshToken ? " token" : ""));
    }
};

// Reads in binary so that comparisons with the original text are byte for byte. A file that cannot
// be opened gives an empty string, so a check that some text is absent also passes when the file
// is missing.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The fixture stands for what lasts between runs of the program: the files in its folder and the
// contents of the keyring. GoogleTest builds a new one for each test, so nothing carries over from
// test to test, while several windows within one test share it. The windows are locals of the test
// bodies and hold callbacks into the fixture, which outlives them.
class WindowMemory : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name over the X characters, hence the modifiable buffer. The two
    // subfolders are not created here, so a test starts with no accounts, trust or state file
    // unless it writes one itself.
    WindowMemory() {
        std::string pattern = ::testing::TempDir() + "glp-window-memory-XXXXXX";
        folder = mkdtemp(pattern.data());
        accounts = folder + "/glimmerpost/accounts.conf";
        trustFile = folder + "/glimmerpost/trusted-certificates";
        stateFile = folder + "/state/window.conf";
        // Errors that would be shown to the user end up in this list. Many tests finish by
        // expecting it to be empty, which proves that a failure was handled in the log or the
        // window and not by an error display.
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
    }
    // The display set in the constructor captures this fixture, so it has to be taken away before
    // the fixture is gone; a later error would otherwise call into a destroyed object.
    ~WindowMemory() override { SetErrorDisplay(nullptr); }

    // Replaces the whole file. The stream is a temporary that is flushed and closed at the end of
    // the statement, so a window opened on the next line reads the complete text.
    void PutAccounts(const std::string& text) const {
        std::filesystem::create_directories(folder + "/glimmerpost");
        std::ofstream(accounts) << text;
    }
    // A window that remembers into this test's folder.
    std::unique_ptr<THaupt> OpenWindow(bool brokenKeyring = false, bool saveAccount = true) {
        // The order matters: the certificate callback is in place before the window can connect,
        // and the keyring has its state before Remember asks it for anything. Opening a second
        // window after the first one was destroyed is how the tests play a new run.
        auto window = std::make_unique<THaupt>();
        // The warning is recorded even when it is empty, so the size of warnings counts the
        // questions asked, and an empty entry means a question without a change warning. The
        // answer is read at the time of the question, so a test may set it after opening the
        // window.
        window->AskAcceptCertificate = [this](const TCertificateQuestion& question) {
            warnings.push_back(question.ChangeWarning);
            return answer;
        };
        auto store = std::make_unique<RecordingKeyring>(keyring, calls, brokenKeyring);
        store->state = keyringState;
        // The plain pointer is taken before std::move empties store. It owns nothing and is good
        // only while the window keeps that keyring; the next call of OpenWindow points it at the
        // new one.
        keyringStore = store.get();
        window->Remember({accounts, trustFile, stateFile, std::move(store), saveAccount,
                          folder + "/state/seen-mail"});
        window->show();
        // Handles the events that showing the window has queued, so that the test does not meet
        // them later in the middle of its own steps.
        QApplication::processEvents();
        return window;
    }
    // One entry for each line of the log, so last() is the newest line, and the size taken before
    // an action marks where the lines written after it begin.
    static QStringList Log(const THaupt& window) {
        return window.Memo1->toPlainText().split(QLatin1Char('\n'));
    }
    static bool Logged(const THaupt& window, const QString& text) {
        return window.Memo1->toPlainText().contains(text);
    }
    static std::string Account(const std::string& name, int port, const std::string& more = "",
                               const std::string& security = "none") {
        return "[account \"" + name + "\"]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
               "\nsecurity = " + security + "\nuser = alice\n" + more;
    }
    // Plain log-in on the loopback address under Automatic: CAPA first.
    static void ScriptConnect(ScriptedServer& server, const char* passReply = "+OK\r\n") {
        // This only queues the server's side of the talk, so it has to come before the click:
        // connecting runs within click(), and the tests look at the result on the following line.
        // The mailbox has one message of 1024 octets.
        server.Send("+OK ready\r\n").Expect("USER alice").Send("+OK\r\n");
        server.Expect("PASS secret").Send(passReply);
        // After a refused password the client does not get as far as STAT, so the script stops
        // there, and the caller adds what follows, such as the QUIT.
        if (std::string(passReply).starts_with("+OK")) {
            server.Expect("STAT")
                .Send("+OK 1 1024\r\n")
                .Expect("LIST")
                .Send("+OK\r\n1 1024\r\n.\r\n");
        }
    }

    std::string folder, accounts, trustFile, stateFile;
    std::map<RecordingKeyring::Key, std::string> keyring;
    std::vector<std::string> calls;
    // The state the next window's keyring starts in, and that keyring.
    TKeyringState keyringState = TKeyringState::Ready;
    RecordingKeyring* keyringStore = nullptr;
    std::vector<std::string> warnings;
    TCertificateAnswer answer = TCertificateAnswer::Decline;
    QStringList errors;
};

// Home stands first in the file, yet Work has to be shown, so the name in the state file outweighs
// the order of the accounts. The password is filed under port 995; finding it also shows that the
// lookup used the settings of Work and not those of Home at 1110.
TEST_F(WindowMemory, StartLoadsTheLastUsedAccountAndItsPasswordFromTheKeyring) {
    PutAccounts(Account("Home", 1110) +
                Account("Work", 995, "check-every = on\ncheck-minutes = 15\n", "tls"));
    std::filesystem::create_directories(folder + "/state");
    std::ofstream(stateFile) << "[window]\nlast-account = Work\n";
    keyring[{"127.0.0.1", 995, "alice"}] = "secret";

    const auto window = OpenWindow();
    EXPECT_EQ(window->EdServer->text(), "127.0.0.1");
    EXPECT_EQ(window->EdPort->text(), "995");
    EXPECT_EQ(window->SelectedSecurity(), TSecurityChoice::ImplicitTLS);
    EXPECT_EQ(window->EdUser->text(), "alice");
    EXPECT_EQ(window->EdPw->text(), "secret");
    EXPECT_TRUE(window->CbRememberPw->isEnabled());
    EXPECT_TRUE(window->CbRememberPw->isChecked());
    EXPECT_TRUE(window->CbCheckEvery->isChecked());
    EXPECT_EQ(window->SeCheckMinutes->value(), 15);
    EXPECT_TRUE(window->CheckTimer->isActive());
    // The interval is in milliseconds: 15 minutes are 900000.
    EXPECT_EQ(window->CheckTimer->interval(), 15 * 60000);
    // Nothing of the password in the log.
    EXPECT_FALSE(window->Memo1->toPlainText().contains(QStringLiteral("secret")));

    // At exit the state names the account; a new start opens it again.
    window->SaveRemembered();
    EXPECT_NE(FileText(stateFile).find("last-account = Work"), std::string::npos);
    // Only the presence of the geometry is checked, as its value depends on the screen the test
    // runs on.
    EXPECT_NE(FileText(stateFile).find("geometry = "), std::string::npos);
}

// The keyring is ready here, so the box can be used but starts unticked: being offered and being
// ticked are separate. SaveRemembered must not create an accounts file out of untouched defaults.
TEST_F(WindowMemory, WithoutAFileTheDefaultsStayAndTheBoxIsOff) {
    const auto window = OpenWindow();
    EXPECT_EQ(window->EdServer->text(), "localhost");
    EXPECT_EQ(window->EdPort->text(), "110");
    EXPECT_TRUE(window->CbRememberPw->isEnabled());
    EXPECT_FALSE(window->CbRememberPw->isChecked());
    window->SaveRemembered();
    EXPECT_FALSE(std::filesystem::exists(accounts));  // nothing was changed
}

TEST_F(WindowMemory, ADamagedFileIsLoggedAndKeptUntilASettingChangesThenBackedUp) {
    ScriptedServer server;
    const std::string text = Account("Home", server.Port(), "port = 0\ncolour = blue\n");
    PutAccounts(text);
    const auto window = OpenWindow();
    EXPECT_TRUE(Logged(
        *window, QString::fromStdString(accounts) + QStringLiteral(":6: 'port' is set twice")))
        << Log(*window).join('|').toStdString();
    EXPECT_TRUE(Logged(
        *window, QString::fromStdString(accounts) + QStringLiteral(":7: unknown key 'colour'")));
    EXPECT_EQ(window->EdPort->text(), QString::number(server.Port()));

    window->EdPw->setText(QStringLiteral("secret"));
    ScriptConnect(server);
    window->BtnConnect->click();
    EXPECT_TRUE(window->IdPOP->IsOpen());
    // A successful Connect and a save have both happened now, the two moments at which settings
    // are written. As no setting differs, the file keeps its damaged lines byte for byte and no
    // backup appears.
    window->SaveRemembered();
    EXPECT_EQ(FileText(accounts), text);
    EXPECT_FALSE(std::filesystem::exists(accounts + ".bak"));

    // A changed setting is saved at the next successful Connect; the
    // user's file is kept first.
    window->SeCheckMinutes->setValue(30);
    // The first session is still open when Connect is clicked again, so the window ends it with
    // QUIT before it opens another. The script therefore needs the QUIT and a new accept ahead of
    // the second log-in.
    server.Expect("QUIT").Send("+OK\r\n").AcceptNext();
    ScriptConnect(server);
    window->BtnConnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(FileText(accounts + ".bak"), text);
    const TAccountsFile saved = ReadAccountsFile(accounts);
    // The rewritten file has no problems left, because it is written from the settings that were
    // understood. The double port and the unknown key survive only in the backup compared above.
    EXPECT_TRUE(saved.Problems.empty());
    ASSERT_EQ(saved.Accounts.size(), 1u);
    EXPECT_EQ(saved.Accounts[0].CheckMinutes, 30);
    EXPECT_EQ(saved.Accounts[0].Port, server.Port());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowMemory, SettingsOfTheCommandLineAreForThatRunOnly) {
    ScriptedServer server;
    const std::string text = Account("Home", server.Port());
    PutAccounts(text);
    // The last argument turns saving of the account off. The user is changed to bob and both
    // moments of saving are passed, a successful Connect and SaveRemembered, so an unchanged file
    // shows that neither one wrote.
    const auto window = OpenWindow(false, false);
    window->EdUser->setText(QStringLiteral("bob"));
    window->EdPw->setText(QStringLiteral("secret"));
    server.Send("+OK ready\r\n").Expect("USER bob").Send("+OK\r\n");
    // The mailbox is empty: STAT reports 0 messages, and the LIST that still follows has nothing
    // but its end line.
    server.Expect("PASS secret").Send("+OK\r\n").Expect("STAT").Send("+OK 0 0\r\n");
    server.Expect("LIST").Send("+OK\r\n.\r\n");
    window->BtnConnect->click();
    EXPECT_TRUE(server.Done());
    window->SaveRemembered();
    EXPECT_EQ(FileText(accounts), text);
}

TEST_F(WindowMemory, PasswordIsStoredOnlyAfterTheServerAcceptedItAndRemovedWhenUnticked) {
    ScriptedServer server;
    PutAccounts(Account("Home", server.Port()));
    const auto window = OpenWindow();
    EXPECT_FALSE(window->CbRememberPw->isChecked());
    // Ticking alone stores nothing; the box is only a wish until a log-in succeeds. It is ticked
    // before the password is typed and stays ticked through the refused log-in, so that the second
    // Connect can store without another click.
    window->CbRememberPw->click();
    window->EdPw->setText(QStringLiteral("secret"));

    ScriptConnect(server, "-ERR wrong password\r\n");
    // The script for a refused log-in ends with the -ERR, so the client's QUIT is added here. The
    // server closes afterwards, which is why the next attempt needs AcceptNext.
    server.Expect("QUIT").Close();
    window->BtnConnect->click();
    EXPECT_TRUE(keyring.empty());

    server.AcceptNext();
    ScriptConnect(server);
    window->BtnConnect->click();
    EXPECT_TRUE(server.Done());
    const RecordingKeyring::Key key{"127.0.0.1", server.Port(), "alice"};
    EXPECT_EQ(keyring[key], "secret");
    EXPECT_TRUE(Logged(*window, QStringLiteral("Password remembered in the keyring.")));
    EXPECT_FALSE(window->Memo1->toPlainText().contains(QStringLiteral("secret")));

    // The second click unticks the box, and the removal is immediate: no Connect and no
    // SaveRemembered stands between the click and the checks. The recorded call also shows that it
    // went to the same host, port and user as the store.
    window->CbRememberPw->click();
    EXPECT_FALSE(keyring.contains(key));
    EXPECT_EQ(calls.back(), "delete alice@127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_TRUE(errors.isEmpty());
}

// With broken set, State() says Unavailable and each lookup, store or delete throws. The window
// has to turn this into a disabled box with an explanation and still log in with a typed password,
// without an error reaching the display.
TEST_F(WindowMemory, WithoutASecretServiceTheBoxIsDisabledWithTheReasonAndConnectWorks) {
    ScriptedServer server;
    PutAccounts(Account("Home", server.Port()));
    const auto window = OpenWindow(true);
    EXPECT_FALSE(window->CbRememberPw->isEnabled());
    EXPECT_FALSE(window->CbRememberPw->isChecked());
    // Said in words; the service's own reason is only logged.
    EXPECT_EQ(window->CbRememberPw->toolTip(),
              QStringLiteral("No keyring answers on this desktop; the password is not kept."));
    EXPECT_EQ(window->LblKeyring->text(), window->CbRememberPw->toolTip());
    // This text comes from the exception thrown in Record, so finding it in the log shows that the
    // service's reason was kept for diagnosis although the box and its label say it differently.
    EXPECT_TRUE(Logged(*window, QStringLiteral("no keyring on the session bus")));
    window->EdPw->setText(QStringLiteral("secret"));
    ScriptConnect(server);
    window->BtnConnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(window->IdPOP->IsOpen());
    EXPECT_TRUE(errors.isEmpty());
}

// What the checks saw is kept between runs: a message that came while the
// program was not running is new at the first check of the next run.
TEST_F(WindowMemory, TheFirstCheckOfARunFindsWhatCameSinceTheLastRun) {
    ScriptedServer server;
    PutAccounts(Account("Home", server.Port(), "check-every = on\n"));
    keyring[{"127.0.0.1", server.Port(), "alice"}] = "secret";
    // Queues a check up to the list of ids; the positions count from 1, so {"aaa", "bbb"} becomes
    // "1 aaa" and "2 bbb". QUIT is left to the caller, because the second run reads a header and a
    // size before it.
    const auto scriptCheck = [&server](const std::vector<std::string>& uids) {
        server.Send("+OK ready\r\n").Expect("USER alice").Send("+OK\r\n");
        server.Expect("PASS secret").Send("+OK\r\n");
        server.Expect("STAT").Send("+OK " + std::to_string(uids.size()) + " 4096\r\n");
        std::string listing = "+OK\r\n";
        for (size_t i = 0; i < uids.size(); ++i)
            listing += std::to_string(i + 1) + " " + uids[i] + "\r\n";
        server.Expect("CAPA").Send("+OK\r\nUIDL\r\n.\r\n").Expect("UIDL").Send(listing + ".\r\n");
    };
    {
        const auto window = OpenWindow();
        scriptCheck({"aaa", "bbb"});
        server.Expect("QUIT").Close();
        // The tick is called directly instead of waiting minutes for the timer; the session has
        // ended by the time it returns.
        window->CheckTimerTick();
        EXPECT_TRUE(Logged(*window, QStringLiteral("Check: 2 messages")))
            << Log(*window).join("|").toStdString();
        // Saving before the block ends stands for leaving the program. The ids go to the seen-mail
        // file named in OpenWindow, and the next window compares against them.
        window->SaveRemembered();
    }
    {
        // "ccc" came meanwhile; the next run's first check says so.
        server.AcceptNext();
        const auto window = OpenWindow();
        scriptCheck({"aaa", "bbb", "ccc"});
        // Only the third message is asked for: "aaa" and "bbb" are known from the first run. TOP
        // with 0 lines fetches the header without the body, and LIST 3 its size.
        server.Expect("TOP 3 0").Send("+OK\r\nSubject: Hello\r\n\r\n.\r\n");
        server.Expect("LIST 3").Send("+OK 3 99\r\n").Expect("QUIT").Close();
        window->CheckTimerTick();
        EXPECT_TRUE(Logged(*window, QStringLiteral("Check: 3 messages, 1 new")))
            << Log(*window).join("|").toStdString();
        EXPECT_EQ(window->NewSinceShown(), 1);
    }
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(errors.isEmpty());
}

// Whatever unticks the box by the person's hand removes the password: a
// click, the space key, a screen reader's Toggle action. The program's own
// unticking (another account shown) removes nothing.
TEST_F(WindowMemory, EveryUntickingByHandRemovesThePasswordAndNoneByTheProgram) {
    ScriptedServer server;
    // Work gets the port after Home's and so has no password under its own key. Showing it makes
    // the program untick the box, which the second half of the test relies on.
    PutAccounts(Account("Home", server.Port()) + Account("Work", server.Port() + 1));
    const RecordingKeyring::Key key{"127.0.0.1", server.Port(), "alice"};
    const auto untickers = std::vector<std::pair<const char*, std::function<void(QCheckBox&)>>>{
        {"click", [](QCheckBox& box) { box.click(); }},
        {"space",
         [](QCheckBox& box) {
             box.setFocus();
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
             // A check box reacts to the space key when it is released, so both events are sent;
             // the press alone would leave the tick as it was.
             QApplication::sendEvent(&box, &press);
             QApplication::sendEvent(&box, &release);
         }},
        {"Toggle", [](QCheckBox& box) {
             QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
             // A failed ASSERT inside a lambda leaves only the lambda. The box would then still be
             // ticked, and the checks after the call would fail with the name of this way.
             ASSERT_NE(reader, nullptr);
             ASSERT_NE(reader->actionInterface(), nullptr);
             reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }}};
    for (const auto& [how, untick] : untickers) {
        // Each round puts the password back and opens its own window, since the round before ended
        // with another account shown. The calls are cleared further down so that the lookups of
        // the start do not count.
        keyring[key] = "secret";
        const auto window = OpenWindow();
        ASSERT_TRUE(window->CbRememberPw->isChecked()) << how;
        calls.clear();
        untick(*window->CbRememberPw);
        QApplication::processEvents();
        EXPECT_FALSE(window->CbRememberPw->isChecked()) << how;
        EXPECT_FALSE(keyring.contains(key)) << how;

        // Ticked by the program (Home shown again), then unticked by it
        // (Work shown): nothing is removed.
        keyring[key] = "secret";
        // The box is unticked at this point although the password is back in the keyring. Going to
        // Work and returning makes the window look it up again, which ticks the box without a hand
        // on it.
        window->CbAccountActivated(1);
        window->CbAccountActivated(0);
        ASSERT_TRUE(window->CbRememberPw->isChecked()) << how;
        calls.clear();
        window->CbAccountActivated(1);
        EXPECT_FALSE(window->CbRememberPw->isChecked()) << how;
        EXPECT_TRUE(keyring.contains(key)) << how;
        // Looking up the password of Work is expected and may be recorded; what must be missing is
        // a delete of either account.
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) {
            return c.starts_with("delete");
        })) << how;
    }
    EXPECT_TRUE(errors.isEmpty());
}

// A keyring that cannot keep the password: said in words under the box, the
// box unticked and not offered, and offered again once the keyring is back
// (the window's activation asks).
TEST_F(WindowMemory, AKeyringThatCannotKeepThePasswordIsSaidInWordsAndOfferedAgain) {
    const struct {
        TKeyringState state;
        const char* words;
    } rows[] = {
        {TKeyringState::Locked, "Your keyring is locked; the password is not kept."},
        {TKeyringState::NoDefaultKeyring,
         "Your keyring has no default collection; the password is not kept."},
    };
    for (const auto& row : rows) {
        ScriptedServer server;
        PutAccounts(Account("Home", server.Port()));
        // The rows share one fixture, so the keyring is emptied to make each of them start with an
        // unticked box.
        keyring.clear();
        const auto window = OpenWindow();
        window->CbRememberPw->click();
        window->EdPw->setText(QStringLiteral("secret"));
        // The state changes only after the box was ticked, so the keyring is ready at the start
        // and the trouble shows at the moment of keeping the password. Had the state been set
        // before opening, the box could not be ticked in the first place.
        keyringStore->state = row.state;
        ScriptConnect(server);
        window->BtnConnect->click();
        // The log-in itself succeeded; failing to keep the password must not cost the user the
        // session.
        ASSERT_TRUE(window->IdPOP->IsOpen());
        EXPECT_TRUE(keyring.empty());
        EXPECT_FALSE(window->CbRememberPw->isChecked());
        EXPECT_FALSE(window->CbRememberPw->isEnabled());
        EXPECT_EQ(window->LblKeyring->text(), QString::fromUtf8(row.words));
        EXPECT_FALSE(window->LblKeyring->isHidden());
        EXPECT_EQ(window->CbRememberPw->accessibleDescription(), QString::fromUtf8(row.words));
        // The final full stop is cut off so that the log line may end differently from the label.
        // Exactly one line may match: the reason is logged once, and not as an exception, as the
        // next check shows.
        EXPECT_EQ(Log(*window).filter(QString::fromUtf8(row.words).chopped(1)).size(), 1);
        EXPECT_FALSE(Logged(*window, QStringLiteral("[EXCEPTION]")));

        // Back: the window, activated, offers the box again.
        keyringStore->state = TKeyringState::Ready;
        // A second window takes the activation away first, as activating a window that is already
        // active changes nothing. Where the platform does not hand the activation back,
        // CheckKeyring is called directly, so the rest of the test is still meaningful.
        QWidget other;
        other.show();
        other.activateWindow();
        QApplication::processEvents();
        window->activateWindow();
        QApplication::processEvents();
        if (!window->isActiveWindow()) window->CheckKeyring();  // no window manager
        EXPECT_TRUE(window->CbRememberPw->isEnabled());
        EXPECT_TRUE(window->LblKeyring->isHidden());
        // The box is offered again but stays unticked: the keyring's return does not renew the
        // user's earlier wish.
        EXPECT_FALSE(window->CbRememberPw->isChecked());
    }
    EXPECT_TRUE(errors.isEmpty());
}

// The tick's session over TLS: log-in, STAT, CAPA with UIDL, the ids, QUIT.
void ScriptTlsCheck(ScriptedServer& server) {
    // The TLS handshake is not part of this script; the caller queues StartTls on the accepted
    // connection first. One message with the id "aaa" is reported.
    server.Send("+OK ready\r\n").Expect("USER alice").Send("+OK\r\n");
    server.Expect("PASS secret").Send("+OK\r\n").Expect("STAT").Send("+OK 1 1024\r\n");
    server.Expect("CAPA").Send("+OK\r\nUIDL\r\n.\r\n").Expect("UIDL").Send("+OK\r\n1 aaa\r\n.\r\n");
    server.Expect("QUIT").Close();
}

TEST_F(WindowMemory, AlwaysTrustIsRememberedSoConnectAndTheTimerNeedNoQuestion) {
    const std::string fingerprint = CertificateFingerprint(Certificates().SelfSignedCert);
    ScriptedServer server;
    PutAccounts(Account("Home", server.Port(), "", "tls"));
    {
        const auto window = OpenWindow();
        window->EdPw->setText(QStringLiteral("secret"));
        answer = TCertificateAnswer::Always;
        // One click takes two connections. In the first the client sees a certificate it cannot
        // verify and closes; after the answer Always it connects anew and logs in. The script must
        // hold both, or the second one would find no server.
        server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey).AwaitClientClose();
        server.AcceptNext().StartTls(Certificates().SelfSignedCert, Certificates().ServerKey);
        ScriptConnect(server);
        window->BtnConnect->click();
        EXPECT_TRUE(window->IdPOP->IsOpen());
        ASSERT_EQ(warnings.size(), 1u);
        // The question came without a warning, as no certificate had been trusted for this host
        // and port before.
        EXPECT_EQ(warnings[0], "");
        EXPECT_TRUE(Logged(
            *window, QStringLiteral("Certificate trusted for 127.0.0.1:%1.").arg(server.Port())));
        // An entry begins with host, port and fingerprint separated by spaces. The space after the
        // fingerprint is part of the search, so a longer value that merely starts the same does
        // not match.
        EXPECT_NE(FileText(trustFile).find("127.0.0.1 " + std::to_string(server.Port()) + " " +
                                           fingerprint + " "),
                  std::string::npos)
            << FileText(trustFile);
        server.Expect("QUIT").Send("+OK\r\n");
        window->BtnDisconnect->click();
    }
    // The next run: Connect and a timed check accept it without a question.
    const auto window = OpenWindow();
    window->EdPw->setText(QStringLiteral("secret"));
    // Now a single connection is enough: the stored fingerprint is accepted in the first
    // handshake. A client that asked again would close it and fail the script.
    server.AcceptNext().StartTls(Certificates().SelfSignedCert, Certificates().ServerKey);
    ScriptConnect(server);
    window->BtnConnect->click();
    EXPECT_TRUE(window->IdPOP->IsOpen());
    server.Expect("QUIT").Send("+OK\r\n");
    window->BtnDisconnect->click();
    // The account was saved without a timed check, so it is switched on here for the tick to have
    // something to visit.
    window->CbCheckEvery->setChecked(true);
    server.AcceptNext().StartTls(Certificates().SelfSignedCert, Certificates().ServerKey);
    ScriptTlsCheck(server);
    window->CheckTimerTick();
    EXPECT_TRUE(server.Done());
    // The count covers the whole test, so it is still the one question of the first run; neither
    // the Connect nor the tick of this run added to it.
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(Log(*window).last(), QStringLiteral("Check: 1 message"))
        << Log(*window).join('|').toStdString();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowMemory, AChangedCertificateIsAskedAboutWithTheWarningAndTheTimerLogsIt) {
    ScriptedServer server;
    PutAccounts(Account("Home", server.Port(), "", "tls"));
    std::filesystem::create_directories(folder + "/glimmerpost");
    // The entry is written by hand with a fixed date, since that date is quoted in the expected
    // warning. It trusts the self-signed certificate, while the server will show a different one
    // on the same port.
    std::ofstream(trustFile) << "127.0.0.1 " << server.Port() << " "
                             << CertificateFingerprint(Certificates().SelfSignedCert)
                             << " 2026-12-01\n";
    const std::string warning =
        "The certificate of 127.0.0.1 changed since you trusted it on 2026-12-01. This can mean "
        "someone is intercepting the connection.";
    const auto window = OpenWindow();
    window->EdPw->setText(QStringLiteral("secret"));
    // Another certificate that cannot be verified (no CA trusts its issuer).
    server.StartTls(Certificates().ServerCert, Certificates().ServerKey).AwaitClientClose();
    window->BtnConnect->click();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], warning);
    EXPECT_FALSE(window->IdPOP->IsOpen());
    // The answer is Decline by default, so the session ends after the handshake. No line reached
    // the server, not even USER, which shows that the password was not sent over the doubtful
    // connection.
    EXPECT_TRUE(server.ReceivedLines().empty());

    window->CbCheckEvery->setChecked(true);
    server.AcceptNext().StartTls(Certificates().ServerCert, Certificates().ServerKey);
    server.AwaitClientClose();
    window->CheckTimerTick();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(warnings.size(), 1u);  // the timer never asks
    // The tick has no one to ask, so the same warning becomes the newest log line and the check
    // ends there.
    EXPECT_EQ(Log(*window).last(), QString::fromStdString(warning));
    EXPECT_TRUE(server.ReceivedLines().empty());
    // The trusted line stays as it was.
    EXPECT_NE(FileText(trustFile).find(CertificateFingerprint(Certificates().SelfSignedCert)),
              std::string::npos);
}

// The account chooser: choosing fills the server fields, the timer and the
// password of that account; an open session is ended first, after asking.
TEST_F(WindowMemory, ChoosingAnAccountShowsItsSettingsAndPassword) {
    ScriptedServer home;
    PutAccounts(Account("Home", home.Port(), "check-every = on\ncheck-minutes = 5\n") +
                Account("Work", 995, "", "tls"));
    keyring[{"127.0.0.1", 995, "alice"}] = "work secret";
    const auto window = OpenWindow();
    QStringList choices;
    // The entry for a new account comes after the saved ones, so its index is count() - 1; other
    // tests use this to choose it.
    for (int i = 0; i < window->CbAccount->count(); ++i) choices << window->CbAccount->itemText(i);
    EXPECT_EQ(choices, (QStringList{"Home", "Work", QStringLiteral("New account\u2026")}));
    EXPECT_EQ(window->CbAccount->currentText(), "Home");
    EXPECT_TRUE(window->EdPw->text().isEmpty());

    // Qt sends activated for a choice made by the user and not for a change made by code, so the
    // signal is emitted by hand. Emitting it does not move the chooser; that Work is current
    // afterwards is the window's own doing.
    emit window->CbAccount->activated(1);
    EXPECT_EQ(window->CbAccount->currentText(), "Work");
    EXPECT_EQ(window->EdPort->text(), "995");
    EXPECT_EQ(window->SelectedSecurity(), TSecurityChoice::ImplicitTLS);
    EXPECT_EQ(window->EdPw->text(), "work secret");
    EXPECT_TRUE(window->CbRememberPw->isChecked());
    EXPECT_FALSE(window->CbCheckEvery->isChecked());

    emit window->CbAccount->activated(0);
    EXPECT_EQ(window->EdPort->text(), QString::number(home.Port()));
    // Home has nothing in the keyring. The field has to be emptied, or the password of Work would
    // stay in it and could be sent to another server.
    EXPECT_TRUE(window->EdPw->text().isEmpty());
    EXPECT_FALSE(window->CbRememberPw->isChecked());
    EXPECT_TRUE(window->CbCheckEvery->isChecked());
    EXPECT_EQ(window->SeCheckMinutes->value(), 5);

    // Connected to Home: another account only after Disconnect, when the
    // user agrees.
    window->EdPw->setText(QStringLiteral("secret"));
    ScriptConnect(home);
    home.Expect("QUIT").Send("+OK\r\n").Close();
    window->BtnConnect->click();
    ASSERT_TRUE(window->IdPOP->IsOpen());
    QStringList questions;
    bool agree = false;
    // The callback refers to agree, so the same function first refuses and later consents.
    window->AskYesNo = [&](const QString&, const QString& text) {
        questions << text;
        return agree;
    };
    emit window->CbAccount->activated(1);
    EXPECT_TRUE(window->IdPOP->IsOpen());
    // After a refusal the chooser has to return to Home. Otherwise it would name Work while the
    // fields and the open session still belong to Home.
    EXPECT_EQ(window->CbAccount->currentText(), "Home");
    EXPECT_EQ(window->EdPort->text(), QString::number(home.Port()));
    agree = true;
    emit window->CbAccount->activated(1);
    EXPECT_FALSE(window->IdPOP->IsOpen());
    EXPECT_TRUE(home.Done());
    EXPECT_EQ(window->CbAccount->currentText(), "Work");
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Disconnect from \"Home\" first?")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

TEST_F(WindowMemory, NewRenameAndRemoveAnAccount) {
    PutAccounts(Account("Home", 1110) + Account("Work", 995, "", "tls"));
    keyring[{"127.0.0.1", 995, "alice"}] = "work secret";
    const auto window = OpenWindow();
    std::vector<QString> answers;
    QStringList labels;
    // Plays the name dialogue: the prepared answers are handed out in order, and when none is left
    // the empty optional stands for Cancel. The labels count how often a name was asked for.
    window->AskName = [&](const QString&, const QString& label,
                          const QString&) -> std::optional<QString> {
        labels << label;
        if (answers.empty()) return std::nullopt;
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    window->AskYesNo = [](const QString&, const QString&) { return true; };

    // A new account starts from the defaults; a taken or unusable name is
    // asked again.
    answers = {"Work", "a]b", "Old"};
    emit window->CbAccount->activated(window->CbAccount->count() - 1);
    EXPECT_EQ(labels.size(), 3);
    EXPECT_EQ(window->CbAccount->currentText(), "Old");
    EXPECT_EQ(window->EdServer->text(), "localhost");
    EXPECT_EQ(window->EdPort->text(), "110");
    window->EdServer->setText(QStringLiteral("pop.example.org"));

    // Cancelled: nothing changes.
    emit window->CbAccount->activated(window->CbAccount->count() - 1);
    EXPECT_EQ(window->CbAccount->currentText(), "Old");

    // Going to Work saves Old; renaming Work renames it in the file.
    emit window->CbAccount->activated(window->CbAccount->findText("Work"));
    EXPECT_NE(FileText(accounts).find("[account \"Old\"]\nhost = pop.example.org"),
              std::string::npos);
    answers = {"Job"};
    window->BtnRenameAccount->click();
    EXPECT_EQ(window->CbAccount->currentText(), "Job");
    // The settings directly under the new heading show that the account was renamed with its
    // contents, not replaced by an empty one of that name.
    EXPECT_NE(FileText(accounts).find("[account \"Job\"]\nhost = 127.0.0.1\nport = 995"),
              std::string::npos);
    EXPECT_EQ(FileText(accounts).find("[account \"Work\"]"), std::string::npos);

    // Removing takes its password from the keyring; the first account left shows.
    window->BtnRemoveAccount->click();
    EXPECT_EQ(FileText(accounts).find("[account \"Job\"]"), std::string::npos);
    EXPECT_EQ(keyring.count({"127.0.0.1", 995, "alice"}), 0u);
    // The refresh token is removed along with the password. The map cannot show this, because both
    // kinds share a key there, so the recorded call is searched for.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "delete alice@127.0.0.1:995 token"),
              calls.end());
    EXPECT_EQ(window->CbAccount->currentText(), "Old");
    EXPECT_EQ(window->EdServer->text(), "pop.example.org");
    EXPECT_EQ(window->CbAccount->findText("Job"), -1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// Another program adds an account while the window runs (glp accounts
// import): the window's saves, renames and removals keep it.
TEST_F(WindowMemory, AnAccountAddedByAnotherProgramSurvivesTheWindowsWrites) {
    PutAccounts(Account("Home", 1110) + Account("Work", 995, "", "tls"));
    const auto window = OpenWindow();
    // Plays the other program by changing the file behind the window's back: the callback gets the
    // list as it is on disk, appends an account with default settings, and returns true to have it
    // written. The window is not told.
    const auto addElsewhere = [this](const char* name) {
        ChangeAccountsFile(accounts, [name](const TAccountsFile&, std::vector<TAccount>& list) {
            TAccount added;
            added.Name = name;
            list.push_back(added);
            return true;
        });
    };
    window->AskYesNo = [](const QString&, const QString&) { return true; };
    window->AskName = [](const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("Renamed"));
    };

    addElsewhere("Imported");
    window->EdPort->setText(QStringLiteral("1111"));
    // The window read the file before Imported was added. Writing back its own list would drop
    // that account, so the save has to bring the changed port into what the file holds now.
    window->SaveRemembered();
    TAccountsFile after = ReadAccountsFile(accounts);
    EXPECT_NE(after.Find("Imported"), nullptr);
    ASSERT_NE(after.Find("Home"), nullptr);
    EXPECT_EQ(after.Find("Home")->Port, 1111);

    addElsewhere("Second");
    window->BtnRenameAccount->click();
    after = ReadAccountsFile(accounts);
    EXPECT_EQ(after.Find("Home"), nullptr);
    ASSERT_NE(after.Find("Renamed"), nullptr);
    // The port edited before the rename has to move to the new name along with the rest.
    EXPECT_EQ(after.Find("Renamed")->Port, 1111);

    addElsewhere("Third");
    window->BtnRemoveAccount->click();
    after = ReadAccountsFile(accounts);
    EXPECT_EQ(after.Find("Renamed"), nullptr);
    for (const char* name : {"Work", "Imported", "Second", "Third"}) {
        EXPECT_NE(after.Find(name), nullptr) << name;
    }
    // The window's choice lists what the file holds now.
    EXPECT_GE(window->CbAccount->findText(QStringLiteral("Third")), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// Keeps the titles of the new-mail notices instead of sending them.
class TitleNotifier : public TDesktopNotifier {
public:
    // Only a reference to the list is kept, so the list has to be declared before the window that
    // owns the notifier.
    explicit TitleNotifier(QStringList& titles)
        : TDesktopNotifier(QDBusConnection(QString())), titles_(titles) {}
    void NotifyNewMail(const std::vector<NewMessage>& messages,
                       const QStringList& accounts) override {
        // A call without messages leaves no title, so the list counts the notices that really
        // announce mail. The title is built by NewMailTitle from the program itself, and the test
        // thus checks its real wording.
        if (!messages.empty()) titles_ << NewMailTitle(messages.size(), accounts);
    }

private:
    QStringList& titles_;
};

// One check session of a saved account: USER/PASS, STAT, CAPA, UIDL, the
// header of the last message when it is new, QUIT.
void ScriptAccountCheck(ScriptedServer& server, const std::vector<std::string>& uids,
                        const std::string& newSubject = "") {
    // The listing is numbered from 1 and the new message is taken to be the last one. With {"w1",
    // "w2"} and a subject, the script expects "TOP 2 0" and "LIST 2"; without a subject it goes
    // from the ids straight to QUIT.
    server.Send("+OK ready\r\n").Expect("USER alice").Send("+OK\r\n");
    server.Expect("PASS secret").Send("+OK\r\n");
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i < uids.size(); ++i)
        listing += std::to_string(i + 1) + " " + uids[i] + "\r\n";
    server.Expect("STAT").Send("+OK " + std::to_string(uids.size()) + " 900\r\n");
    server.Expect("CAPA").Send("+OK\r\nUIDL\r\n.\r\n").Expect("UIDL").Send(listing + ".\r\n");
    if (!newSubject.empty()) {
        const std::string n = std::to_string(uids.size());
        server.Expect("TOP " + n + " 0")
            .Send("+OK\r\nSubject: " + newSubject + "\r\nFrom: kim@example.org\r\n\r\n.\r\n")
            .Expect("LIST " + n)
            .Send("+OK " + n + " 99\r\n");
    }
    // Ending with AcceptNext lets several sessions be queued one after another for later ticks. It
    // also leaves one accept open after the last session, so the tests using this count the QUITs
    // received.
    server.Expect("QUIT").Send("+OK\r\n").Close().AcceptNext();
}

// Several accounts with their checks on, while the user works in a third:
// each tick visits every other account once with a QUIT each, goes on past
// one that is down, and sends one notice naming the accounts with new mail.
TEST_F(WindowMemory, TimedChecksVisitEveryAccountWhileTheUserWorksInAnother) {
    ScriptedServer home, work, old;
    const std::string on = "check-every = on\n";
    PutAccounts(Account("Home", home.Port(), on) + Account("Down", 1, on) +
                Account("Work", work.Port(), on) + Account("Old", old.Port(), on));
    // Home is left out, as its password is typed. Port 1 is spelled as uint16_t so that the three
    // values in the braces have one type. Down has a password too, so its failure comes from the
    // connection and not from a missing password.
    for (const uint16_t port : {uint16_t{1}, work.Port(), old.Port()})
        keyring[{"127.0.0.1", port, "alice"}] = "secret";
    QStringList titles;
    const auto window = OpenWindow();
    window->Notifier = std::make_unique<TitleNotifier>(titles);
    window->TrayIcon = std::make_unique<TTrayIcon>();
    ASSERT_EQ(window->CbAccount->currentText(), "Home");

    window->EdPw->setText(QStringLiteral("secret"));
    ScriptConnect(home);
    window->BtnConnect->click();
    ASSERT_TRUE(window->IdPOP->IsOpen());

    // Two sessions per server for two ticks. The first tick only learns "w1" and "o1", without
    // calling them new; the second finds "w2" and "o2".
    ScriptAccountCheck(work, {"w1"});
    ScriptAccountCheck(old, {"o1"});
    ScriptAccountCheck(work, {"w1", "w2"}, "For work");
    ScriptAccountCheck(old, {"o1", "o2"}, "For old");
    // The size before the ticks is the index of the first line they add, so mid(mark) leaves out
    // the lines of the start and of the Connect.
    const int mark = static_cast<int>(Log(*window).size());
    window->CheckTimerTick();
    window->CheckTimerTick();

    const QStringList lines = Log(*window).mid(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("Checks wait while you are connected.")).size(), 1);
    // Down is tried again at each of the two ticks, which makes two lines. It stands before Work
    // and Old in the file, so their results below show that a failure does not end the round.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^\\[EXCEPTION\\] Down: "))).size(), 2)
        << lines.join('|').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Work: Check: 2 messages, 1 new")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Old: Check: 2 messages, 1 new")).size(), 1);
    // One title for both accounts: the notice waits until the round is over, and the first tick
    // gave none.
    EXPECT_EQ(titles, QStringList{"2 new messages in Work and Old"});
    EXPECT_TRUE(window->IdPOP->IsOpen());  // the user's session is untouched
    EXPECT_EQ(window->LblMailCount->text(), "1");
    for (const ScriptedServer* server : {&work, &old}) {
        const auto sent = server->ReceivedLines();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 2);
    }
    EXPECT_EQ(window->NewSinceShown(), 2);
    // The total of 2 is one new message each for Old and Work; Home's own count stays apart from
    // it.
    EXPECT_EQ(window->TrayIcon->Icon().toolTip(), "2 new, 1 in Home\nOld: 1 new\nWork: 1 new");
    EXPECT_FALSE(window->Memo1->toPlainText().contains(QStringLiteral("secret")));

    // The tray's entry of an account shows the window on it, after the
    // user's session ended.
    home.Expect("QUIT").Send("+OK\r\n").Close();
    window->AskYesNo = [](const QString&, const QString&) { return true; };
    // The index follows the order of the file from 0: Home, Down, Work, so 2 is Work.
    window->ShowAccountInFront(2);
    EXPECT_FALSE(window->IdPOP->IsOpen());
    EXPECT_EQ(window->CbAccount->currentText(), "Work");
    EXPECT_EQ(window->EdPort->text(), QString::number(work.Port()));
    QStringList entries;
    for (QAction* action : window->TrayIcon->Menu().actions()) entries << action->text();
    EXPECT_EQ(entries,
              (QStringList{"Check now", "Show", "Home", "Down", "Work", "Old", "", "Quit"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// A saved OAuth2 account that is not shown is checked with a token from its
// own source (here its token command), never a password; one whose token
// would need the browser fails its check with a line that says what to do.
TEST_F(WindowMemory, TimedChecksReachOAuth2AccountsWithTheirOwnTokens) {
    ScriptedServer mail;
    // Both OAuth2 accounts get these lines but differ in their source of tokens: the command of
    // Mail prints "tok" without a line end, while Fresh has a provider and no token yet.
    const std::string oauth = "check-every = on\nauthentication = oauth2\n";
    PutAccounts(
        Account("Home", 1110) +
        Account("Mail", mail.Port(), oauth + "oauth2-token-command = printf tok\n") +
        Account("Fresh", 1, oauth + "oauth2-provider = google\noauth2-client-id = id.example\n"));
    const auto window = OpenWindow();
    ASSERT_EQ(window->CbAccount->currentText(), "Home");

    // The literal is split before "auth" because a hexadecimal escape takes in as many hex digits
    // as follow it; "\x01auth" in one piece would read the a as part of the number. The rest is
    // the OAUTHBEARER first message with its control characters as separators.
    const std::string initial = EncodeBase64(
        "n,a=alice,\x01"
        "auth=Bearer tok\x01\x01");
    // The client has to learn from CAPA that OAUTHBEARER is offered before it logs in. After the
    // log-in it asks again, this time for UIDL, so the script holds two CAPA replies.
    mail.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL OAUTHBEARER\r\nUIDL\r\n.\r\n");
    mail.Expect("AUTH OAUTHBEARER " + initial).Send("+OK\r\n");
    mail.Expect("STAT").Send("+OK 1 900\r\n");
    mail.Expect("CAPA").Send("+OK\r\nUIDL\r\n.\r\n").Expect("UIDL").Send("+OK\r\n1 m1\r\n.\r\n");
    mail.Expect("QUIT").Send("+OK\r\n").Close();
    const int mark = static_cast<int>(Log(*window).size());
    window->CheckTimerTick();

    EXPECT_TRUE(mail.Done());
    const QStringList lines = Log(*window).mid(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("Mail: Check: 1 message")).size(), 1)
        << lines.join('|').toStdString();
    EXPECT_EQ(lines
                  .filter(QStringLiteral("Fresh: OAuth2: authorization is needed; choose the "
                                         "account \"Fresh\" and connect"))
                  .size(),
              1)
        << lines.join('|').toStdString();
    // The search also matches the word "token", so this holds the log to containing neither the
    // secret nor that word in small letters.
    EXPECT_FALSE(window->Memo1->toPlainText().contains(QStringLiteral("tok")));
    EXPECT_TRUE(calls.empty() || std::none_of(calls.begin(), calls.end(), [](const auto& c) {
                    return c.starts_with("store");
                }));
}

// Each account keeps its own minutes: the timer runs while any check is on,
// at the step all of them share, and an account is visited when its own
// minutes have passed.
TEST_F(WindowMemory, EachAccountIsCheckedAfterItsOwnMinutes) {
    ScriptedServer work, old;
    // Home has no timed check and is the account shown, so the timer can run only on behalf of the
    // other two. The step they share is the greatest number of minutes that divides both 10 and
    // 30, which is 10.
    PutAccounts(Account("Home", 1110) +
                Account("Work", work.Port(), "check-every = on\ncheck-minutes = 10\n") +
                Account("Old", old.Port(), "check-every = on\ncheck-minutes = 30\n"));
    keyring[{"127.0.0.1", work.Port(), "alice"}] = "secret";
    keyring[{"127.0.0.1", old.Port(), "alice"}] = "secret";
    const auto window = OpenWindow();
    ASSERT_FALSE(window->CbCheckEvery->isChecked());  // Home's own check is off
    EXPECT_TRUE(window->CheckTimer->isActive());
    EXPECT_EQ(window->CheckTimer->interval(), 10 * 60000);

    for (int i = 0; i < 3; ++i) ScriptAccountCheck(work, {"w1"});
    ScriptAccountCheck(old, {"o1"});
    // Three ticks of 10 minutes cover 30 minutes: Work is due at each of them, Old once. The
    // scripts queued above match that, three sessions for one and one for the other.
    for (int i = 0; i < 3; ++i) window->CheckTimerTick();
    const auto quits = [](const ScriptedServer& server) {
        const auto sent = server.ReceivedLines();
        return std::count(sent.begin(), sent.end(), "QUIT");
    };
    EXPECT_EQ(quits(work), 3);
    EXPECT_EQ(quits(old), 1);

    // Home's check at 15 minutes: the step becomes 5.
    window->CbCheckEvery->setChecked(true);
    // With 15 beside 10 and 30 the largest common step is 5 minutes, or 300000 milliseconds.
    // Keeping the step at 10 would miss Home's 15. The timer has to follow the changed box and
    // number at once, without a save.
    window->SeCheckMinutes->setValue(15);
    EXPECT_EQ(window->CheckTimer->interval(), 5 * 60000);
}

TEST_F(WindowMemory, TheViewersPageAndPlainTextPreferenceAreRemembered) {
    std::filesystem::create_directories(folder + "/state");
    std::ofstream(stateFile) << "[window]\nviewer-page = readable\nprefer-plain = yes\n";
    THaupt window;
    // The viewer is attached before Remember, because that is where the stored page and preference
    // are applied to it. It is declared after the window and so is destroyed first, while the
    // window it refers to still exists. No keyring is passed, which the window has to cope with.
    TMsgViewer viewer(window);
    window.MsgViewer = &viewer;
    window.Remember({accounts, trustFile, stateFile, nullptr, true});
    EXPECT_EQ(viewer.PageName(), "readable");
    EXPECT_TRUE(viewer.PrefersPlainText());
    // Both values are changed from what was read, so finding the new ones in the file cannot be a
    // leftover of the text written at the start.
    viewer.ShowPage("parts");
    viewer.SetPrefersPlainText(false);
    window.SaveRemembered();
    EXPECT_NE(FileText(stateFile).find("viewer-page = parts"), std::string::npos)
        << FileText(stateFile);
    EXPECT_NE(FileText(stateFile).find("prefer-plain = no"), std::string::npos)
        << FileText(stateFile);

    // A hand-edited value that names no page leaves the page as it is.
    std::ofstream(stateFile) << "[window]\nviewer-page = ../../etc\n";
    THaupt again;
    TMsgViewer second(again);
    again.MsgViewer = &second;
    again.Remember({accounts, trustFile, stateFile, nullptr, true});
    // "parts" is the page a new viewer starts on, since the name in the file is not accepted. The
    // rewritten file has no line for the plain text preference either, so this stays off as well.
    EXPECT_EQ(second.PageName(), "parts");
    EXPECT_FALSE(second.PrefersPlainText());
}

// The notice that closing hides the window in the tray is given once, not
// once per run.
TEST_F(WindowMemory, TheTrayNoticeIsGivenOnceAcrossRuns) {
    QStringList texts;
    class Recorder : public TDesktopNotifier {
    public:
        // Like the notifier above, it keeps a reference to a list that outlives both windows, so
        // the texts of the two runs add up.
        explicit Recorder(QStringList& texts)
            : TDesktopNotifier(QDBusConnection(QString())), texts_(texts) {}
        void NotifyText(const QString& text) override { texts_ << text; }

    private:
        QStringList& texts_;
    };
    // Each turn is a complete run with its own window; only the files in the folder and the list
    // of texts pass from one to the next.
    for (int run = 0; run < 2; ++run) {
        THaupt window;
        window.Notifier = std::make_unique<Recorder>(texts);
        window.Remember({accounts, trustFile, stateFile, nullptr, true});
        window.TrayIcon = std::make_unique<TTrayIcon>();
        // With a check on and a tray icon there, closing hides the window instead of ending the
        // work, and that is the case the notice is for.
        window.CbCheckEvery->setChecked(true);
        window.show();
        window.close();
        // This writes down that the notice was given. Without it the second run would start as if
        // it were the first and add another text to the list.
        window.SaveRemembered();
    }
    EXPECT_EQ(texts, QStringList({"Glimmerpost keeps checking in the panel. Quit from its menu."}));
}

}  // namespace
}  // namespace glp

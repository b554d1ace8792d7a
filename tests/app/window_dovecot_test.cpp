// The main window against a real POP3 server, the private Dovecot of the
// integration tests: Connect under the default security takes STLS and
// counts the mailbox; a certificate that cannot be verified is put to the
// question, "No" leaves the connection closed, and "Always trust" lets the
// next run's Connect and timed check in without a question; SCRAM signs in
// for Connect and the timed check; OAuth2 authorizes in the "browser" (the
// test plays it) and signs in for Connect and the timed check, and
// Disconnect abandons the wait for the browser.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/SecretStore.h"
#include "app/ErrorGuard.h"
#include "app/UHaupt.h"

namespace glp {
namespace {

// Index of SSL/TLS in the "Security:" box.
constexpr int kSslTls = 1;
// Index of SCRAM in the "Authentication:" box.
constexpr int kScram = 3;
// Index of OAuth2 in the "Authentication:" box.
constexpr int kOAuth2 = 6;

// An unset variable gives a null QString, which isEmpty() reports like an empty one. The tests'
// opening ASSERTs rely on this to stop before the window is used without a server.
QString Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

// libcurl may hand over one response in several pieces, so each is appended. The return value must
// equal the bytes received: any other count makes libcurl abort the transfer with a write error.
size_t Append(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The browser: requests url and follows its redirect (to the window's
// listener) by hand; the listener's page.
std::string PlayBrowser(const std::string& url) {
    std::string page;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
    char* location = nullptr;
    // libcurl does not follow redirects unless told to, so the first request ends at the redirect
    // and its target is read from the handle. Without a redirect location stays null, and the
    // first response's body is returned as the page.
    if (curl_easy_perform(curl) == CURLE_OK &&
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        // The string behind location belongs to the curl handle, so it is copied before the handle
        // is used again.
        const std::string next = location;
        // Drops the body of the redirect response; otherwise Append would put the listener's page
        // behind it.
        page.clear();
        curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
        curl_easy_perform(curl);
    }
    curl_easy_cleanup(curl);
    return page;
}

// Each test gets a fresh window whose error messages and certificate questions are collected in
// errors and questions instead of waiting for a person. Tests fill in the boxes, click, and then
// read the log memo and these lists.
class WindowDovecot : public ::testing::Test {
protected:
    WindowDovecot() {
        // The display is set through a free function, not on the window, and the lambda holds this
        // fixture. The destructor therefore has to take it out again.
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        // answer is read when the question comes, so a test may change it at any time before it
        // clicks Connect.
        window.AskAcceptCertificate = [this](const TCertificateQuestion& question) {
            questions.push_back(question.Refusal);
            return answer;
        };
        window.EdUser->setText(Setting("GLP_DOVECOT_USER"));
        window.EdPw->setText(Setting("GLP_DOVECOT_PASSWORD"));
        window.show();
        QApplication::processEvents();
    }
    ~WindowDovecot() override {
        // The destructor's body runs while all members still exist. After it they go in reverse
        // order, errors before window, so the callbacks are cut here, before a closing window
        // could report into a list that is already gone.
        window.IdPOP->OnStatus = nullptr;
        SetErrorDisplay(nullptr);
    }
    // Splitting an empty memo still gives one empty string, so last() is valid on the result even
    // when nothing was logged.
    QStringList Log() const { return window.Memo1->toPlainText().split(QLatin1Char('\n')); }

    THaupt window;
    QStringList errors;
    std::vector<EIdTLSCertificateError> questions;
    // Declining is the default, so a test that expects no question cannot connect by an accidental
    // yes.
    TCertificateAnswer answer = TCertificateAnswer::Decline;
};

TEST_F(WindowDovecot, ConnectUnderAutomaticTakesStlsAndCountsTheMailbox) {
    ASSERT_FALSE(Setting("GLP_DOVECOT_PORT").isEmpty()) << "run through with-dovecot-env.sh";
    window.EdServer->setText(Setting("GLP_DOVECOT_HOST"));
    window.EdPort->setText(Setting("GLP_DOVECOT_PORT"));
    // click() runs the connected slots before it returns, and no event loop is run afterwards: the
    // checks below rely on the whole connect and count being finished here.
    window.BtnConnect->click();
    const QStringList log = Log();
    // The filter text stops before the minor version, so TLS 1.2 and 1.3 both match. Exactly one
    // line is required, which also makes tlsLines[0] valid below.
    const QStringList tlsLines = log.filter(QStringLiteral("[POP] TLS-Verbindung: TLSv1."));
    ASSERT_EQ(tlsLines.size(), 1) << log.join('|').toStdString();
    EXPECT_TRUE(tlsLines[0].endsWith(QStringLiteral(", Zertifikat geprüft für ") +
                                     Setting("GLP_DOVECOT_HOST") + QStringLiteral(".")));
    EXPECT_EQ(log.last(), QStringLiteral("..done."));
    EXPECT_EQ(window.MailCount, Setting("GLP_DOVECOT_MESSAGE_COUNT").toInt());
    // Integer division rounds down: a mailbox of 5000 octets is expected as 4, one of 1023 as 0.
    EXPECT_EQ(window.MailboxKb, Setting("GLP_DOVECOT_MAILBOX_OCTETS").toInt() / 1024);
    EXPECT_TRUE(window.IdPOP->TLSActive());
    EXPECT_TRUE(questions.empty());
    window.BtnDisconnect->click();
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowDovecot, ScramSignsInForConnectAndForTheTimedCheck) {
    ASSERT_FALSE(Setting("GLP_DOVECOT_PORT").isEmpty()) << "run through with-dovecot-env.sh";
    window.EdServer->setText(Setting("GLP_DOVECOT_HOST"));
    window.EdPort->setText(Setting("GLP_DOVECOT_PORT"));
    window.CbAuthentication->setCurrentIndex(kScram);
    std::vector<std::string> sent;
    // The callback refers to the local vector sent, while window belongs to the fixture and
    // outlives the test body. It is therefore reset at the end of the test.
    window.IdPOP->OnCommandSent = [&sent](const std::string& line) { sent.push_back(line); };
    window.BtnConnect->click();
    EXPECT_EQ(window.MailCount, Setting("GLP_DOVECOT_MESSAGE_COUNT").toInt())
        << Log().join('|').toStdString();
    window.BtnDisconnect->click();
    window.CbCheckEvery->setChecked(true);
    // The tick is called directly, so the test does not wait for a timer to fire.
    window.CheckTimerTick();
    const QString summary =
        QStringLiteral("Check: %1 messages").arg(Setting("GLP_DOVECOT_MESSAGE_COUNT"));
    EXPECT_TRUE(Log().contains(summary)) << Log().join('|').toStdString();
    // One AUTH line for Connect and one for the timed check. Whole lines are compared, so a line
    // that showed its argument instead of the asterisks would not be counted.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AUTH SCRAM-SHA-256 ****"), 2);
    EXPECT_TRUE(errors.isEmpty());
    window.IdPOP->OnCommandSent = nullptr;
}

TEST_F(WindowDovecot, OAuth2AuthorizesInTheBrowserForConnectAndTheTimedCheck) {
    ASSERT_FALSE(Setting("GLP_OAUTH_URL").isEmpty()) << "run through with-dovecot-env.sh";
    const std::string server = Setting("GLP_OAUTH_URL").toStdString();
    window.EdServer->setText(Setting("GLP_DOVECOT_HOST"));
    window.EdPort->setText(Setting("GLP_DOVECOT_PORT"));
    // Clears the password the fixture typed in, so the sign-in cannot rest on it.
    window.EdPw->clear();
    window.CbAuthentication->setCurrentIndex(kOAuth2);
    int asked = 0;
    // Stands in for the settings question: fills in the test server's two addresses and agrees.
    // The counter shows later that a single question served the sign-in.
    window.AskOAuth2Settings = [&](TOAuthSettings& settings) {
        ++asked;
        settings.Provider = "other";
        settings.ClientId = "glp-test-client";
        settings.AuthorizationUrl = server + "/authorize";
        settings.TokenUrl = server + "/token";
        return true;
    };
    std::vector<std::string> pages;
    std::thread browser;
    window.OpenBrowser = [&](const std::string& url) {
        // The browser needs its own thread: its redirect leads to the window's listener, while
        // this thread is still inside the Connect click. url is captured by copy because the
        // reference may end with the callback.
        browser = std::thread([&pages, url] { pages.push_back(PlayBrowser(url)); });
    };
    std::vector<std::string> sent;
    window.IdPOP->OnCommandSent = [&sent](const std::string& line) { sent.push_back(line); };
    window.BtnConnect->click();
    // Joining makes it safe to read pages, which the other thread fills. If the browser was never
    // opened there is nothing to join, and the ASSERT below fails with the log.
    if (browser.joinable()) browser.join();
    ASSERT_EQ(pages.size(), 1u) << Log().join('|').toStdString();
    EXPECT_NE(pages[0].find("You can close this tab"), std::string::npos);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.MailCount, Setting("GLP_DOVECOT_MESSAGE_COUNT").toInt())
        << Log().join('|').toStdString();
    window.BtnDisconnect->click();
    // The access token is still good: the timed check asks nobody.
    window.CbCheckEvery->setChecked(true);
    window.CheckTimerTick();
    const QString summary =
        QStringLiteral("Check: %1 messages").arg(Setting("GLP_DOVECOT_MESSAGE_COUNT"));
    EXPECT_TRUE(Log().contains(summary)) << Log().join('|').toStdString();
    EXPECT_EQ(pages.size(), 1u);
    // Two sign-ins but still one page: the second AUTH line came from the timed check, without
    // another trip to the browser.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AUTH OAUTHBEARER ****"), 2);
    EXPECT_FALSE(Log().join('|').contains(QStringLiteral("at-")));
    EXPECT_TRUE(errors.isEmpty());
    window.IdPOP->OnCommandSent = nullptr;
}

TEST_F(WindowDovecot, DisconnectAbandonsTheWaitForTheBrowser) {
    ASSERT_FALSE(Setting("GLP_OAUTH_URL").isEmpty()) << "run through with-dovecot-env.sh";
    window.EdServer->setText(Setting("GLP_DOVECOT_HOST"));
    window.EdPort->setText(Setting("GLP_DOVECOT_PORT"));
    window.CbAuthentication->setCurrentIndex(kOAuth2);
    // The settings are put in place beforehand, as this test installs no AskOAuth2Settings
    // handler.
    window.OAuth2Settings.Provider = "other";
    window.OAuth2Settings.ClientId = "glp-test-client";
    window.OAuth2Settings.AuthorizationUrl = Setting("GLP_OAUTH_URL").toStdString() + "/authorize";
    window.OAuth2Settings.TokenUrl = Setting("GLP_OAUTH_URL").toStdString() + "/token";
    int opened = 0;
    window.OpenBrowser = [&](const std::string&) {
        ++opened;
        // Nothing requests the url, so no redirect reaches the listener. The timer can fire only
        // while events are processed inside the Connect click, which shows that the window still
        // reacts during the wait. With window as context object, the call is dropped if the window
        // is gone.
        QTimer::singleShot(50, &window, [this] { window.BtnDisconnect->click(); });
    };
    window.BtnConnect->click();
    EXPECT_EQ(opened, 1);
    // The person's own cancel is no fault.
    EXPECT_TRUE(Log().contains(QStringLiteral("OAuth2 sign-in cancelled.")))
        << Log().join('|').toStdString();
    EXPECT_FALSE(Log().join('|').contains(QStringLiteral("[EXCEPTION]")));
    EXPECT_FALSE(window.IdPOP->IsOpen());
    // Lets events still in the queue run first, so that an error reported late is also caught by
    // the next check.
    QApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowDovecot, ExpiredCertificateIsAskedAboutAndNoLeavesItClosed) {
    ASSERT_FALSE(Setting("GLP_DOVECOT_TLS_PORT").isEmpty()) << "run through with-dovecot-env.sh";
    window.EdServer->setText(Setting("GLP_DOVECOT_EXPIRED_HOST"));
    window.CbSecurity->setCurrentIndex(kSslTls);
    window.EdPort->setText(Setting("GLP_DOVECOT_TLS_PORT"));
    window.BtnConnect->click();
    // An ASSERT, because questions[0] is read next and must exist.
    ASSERT_EQ(questions.size(), 1u) << Log().join('|').toStdString();
    EXPECT_EQ(QString::fromStdString(questions[0].Host), Setting("GLP_DOVECOT_EXPIRED_HOST"));
    EXPECT_EQ(questions[0].Reason, "certificate has expired");
    // 32 bytes give 64 hex digits and 31 colons between them: 95 characters.
    EXPECT_EQ(questions[0].Fingerprint.size(), 95u);  // 32 bytes as "AB:CD:..."
    EXPECT_EQ(Log().last(),
              QStringLiteral("Certificate not accepted: the connection stays closed."));
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_EQ(window.MailCount, 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowDovecot, AlwaysTrustedExpiredCertificateLetsTheNextRunConnectAndCheckWithoutAsking) {
    ASSERT_FALSE(Setting("GLP_DOVECOT_TLS_PORT").isEmpty()) << "run through with-dovecot-env.sh";
    std::string pattern = ::testing::TempDir() + "glp-dovecot-trust-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern must be writable. The folder is new for each
    // run, so no certificate trusted in an earlier run can be found in it.
    const std::string folder = mkdtemp(pattern.data());
    // Builds the places anew for each window with the same three paths, so the second window reads
    // what the first one wrote. The last member, the keyring, is null here.
    const auto places = [&folder] {
        return THaupt::TRememberedPlaces{folder + "/accounts.conf", folder + "/trusted",
                                         folder + "/window.conf", nullptr};
    };
    // Comes before the boxes are filled in: Remember can fill them from the saved account, as the
    // second window shows below.
    window.Remember(places());
    window.EdServer->setText(Setting("GLP_DOVECOT_EXPIRED_HOST"));
    window.CbSecurity->setCurrentIndex(kSslTls);
    window.EdPort->setText(Setting("GLP_DOVECOT_TLS_PORT"));
    answer = TCertificateAnswer::Always;
    window.BtnConnect->click();
    ASSERT_EQ(questions.size(), 1u) << Log().join('|').toStdString();
    EXPECT_TRUE(window.IdPOP->IsOpen());
    window.BtnDisconnect->click();

    // The next run: the account comes from the file, the certificate from
    // the trusted ones.
    THaupt next;
    // The fixture wired only its own window, so this one needs a handler too. It declines and
    // records: a question here would both keep the connection closed and raise the count checked
    // at the end.
    next.AskAcceptCertificate = [this](const TCertificateQuestion& question) {
        questions.push_back(question.Refusal);
        return TCertificateAnswer::Decline;
    };
    next.Remember(places());
    EXPECT_EQ(next.EdServer->text(), Setting("GLP_DOVECOT_EXPIRED_HOST"));
    EXPECT_EQ(next.EdPort->text(), Setting("GLP_DOVECOT_TLS_PORT"));
    // There is no keyring in this test, so the password has to be typed in again.
    next.EdPw->setText(Setting("GLP_DOVECOT_PASSWORD"));
    next.BtnConnect->click();
    EXPECT_TRUE(next.IdPOP->IsOpen());
    next.BtnDisconnect->click();
    next.CbCheckEvery->setChecked(true);
    next.CheckTimerTick();
    const QStringList log = next.Memo1->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(log.last(),
              QStringLiteral("Check: %1 messages").arg(Setting("GLP_DOVECOT_MESSAGE_COUNT")))
        << log.join('|').toStdString();
    EXPECT_EQ(questions.size(), 1u);
    // next is a local and ends before the fixture's destructor runs, so its status callback is cut
    // here in the same way.
    next.IdPOP->OnStatus = nullptr;
    EXPECT_TRUE(errors.isEmpty());
}

// A keyring that knows one password, for any account.
class OnePasswordKeyring : public TSecretStore {
public:
    explicit OnePasswordKeyring(std::string password) : password_(std::move(password)) {}
    // The key is ignored, so the lookup succeeds whichever account asks.
    std::optional<std::string> Lookup(const TSecretKey&) override { return password_; }
    // Storing and deleting do nothing, so the password given at construction stays the answer
    // throughout.
    void Store(const TSecretKey&, const std::string&) override {}
    void Delete(const TSecretKey&) override {}

private:
    std::string password_;
};

// Dovecot as a saved account not shown in the window: the timed check
// reaches it with its password from the keyring and names it in the log.
TEST_F(WindowDovecot, ASavedAccountNotShownIsCheckedByTheTimer) {
    ASSERT_FALSE(Setting("GLP_DOVECOT_PORT").isEmpty()) << "run through with-dovecot-env.sh";
    std::string pattern = ::testing::TempDir() + "glp-dovecot-accounts-XXXXXX";
    const std::string folder = mkdtemp(pattern.data());
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before Remember reads it. Home stands first and has no check-every line; Dovecot is the one
    // with the timed check on.
    std::ofstream(folder + "/accounts.conf")
        << "[account \"Home\"]\nhost = 127.0.0.1\nport = 1\n"
        << "[account \"Dovecot\"]\nhost = " << Setting("GLP_DOVECOT_HOST").toStdString()
        << "\nport = " << Setting("GLP_DOVECOT_PORT").toStdString()
        << "\nuser = " << Setting("GLP_DOVECOT_USER").toStdString()
        << "\nauthentication = auto\ncheck-every = on\n";
    // The window takes over the keyring through the unique_ptr.
    window.Remember(
        {folder + "/accounts.conf", folder + "/trusted", folder + "/window.conf",
         std::make_unique<OnePasswordKeyring>(Setting("GLP_DOVECOT_PASSWORD").toStdString())});
    // The rest proves something only if the other account is shown. For the shown account, the
    // earlier tests expect the summary without the "Dovecot: " in front.
    ASSERT_EQ(window.ShownAccountName(), "Home");
    window.CheckTimerTick();
    EXPECT_TRUE(Log().contains(
        QStringLiteral("Dovecot: Check: %1 messages").arg(Setting("GLP_DOVECOT_MESSAGE_COUNT"))))
        << Log().join('|').toStdString();
    // The round must have closed its session again by the time the tick returns.
    EXPECT_FALSE(window.CheckRound->SessionOpen());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace glp

// The main window's session protection offscreen: the "Security:" row and
// its port switch, Connect under the default choice against a server that
// offers STLS, the question about a certificate the program cannot verify
// (declined, accepted once, trusted for good, changed since) and the timed
// check, which never asks.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/CertificateQuestion.h"
#include "app/ErrorGuard.h"
#include "app/UHaupt.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

using test::CertificateFingerprint;
using test::Certificates;
using test::ScriptedServer;

// Indexes of the choices as the box lists them.
enum { kAutomatic = 0, kSslTls, kStartTls, kNone };

// Trusts the test CA through OpenSSL's default verify paths (the window has
// no CA file of its own) while it lives.
class TrustTestCa {
public:
    TrustTestCa() {
        // The value is copied into saved_ because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
        // The last argument makes setenv replace a value that is already there; with 0, a variable
        // set in the calling shell would win and the test CA would not be used.
        setenv("SSL_CERT_FILE", Certificates().CAFile.c_str(), 1);
    }
    // Puts the environment back as it was found. A variable that was not set is removed rather
    // than set to "", because getenv tells the two apart.
    ~TrustTestCa() {
        if (saved_) {
            setenv("SSL_CERT_FILE", saved_->c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
    }

private:
    // No value means that the variable was not set at all, which differs from a variable set to an
    // empty string.
    std::optional<std::string> saved_;
};

class WindowSecurity : public ::testing::Test {
protected:
    // Replaces both places where the window would stop and wait for a person: error texts go to
    // errors, and certificate questions are recorded and answered from answer. Both handlers
    // capture this fixture, so they must not be called once it is gone.
    WindowSecurity() {
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        // The handler reads answer at the moment of the call, so a test can change it between two
        // connects. Refusal and ChangeWarning of one question end up at the same index in their
        // two lists.
        window.AskAcceptCertificate = [this](const TCertificateQuestion& question) {
            questions.push_back(question.Refusal);
            warnings.push_back(question.ChangeWarning);
            return answer;
        };
        window.show();
        // Lets the shown window handle its pending events, layout among them, before a test
        // compares positions or visibility.
        QApplication::processEvents();
    }
    ~WindowSecurity() override {
        // This body runs before the members are destroyed. Without OnStatus, IdPOP has no handler
        // to call into a window that is already being taken down.
        window.IdPOP->OnStatus = nullptr;
        // The installed handler holds a pointer to this fixture, and it would dangle in the next
        // test that reports an error.
        SetErrorDisplay(nullptr);
    }

    // Fills the four session edits and leaves the "Security:" and "Authentication:" boxes alone. A
    // test can choose the security afterwards, because that choice rewrites only the ports 110 and
    // 995.
    void TypeSession(const ScriptedServer& server) {
        window.EdServer->setText(QString::fromLatin1(ScriptedServer::Host()));
        window.EdPort->setText(QString::number(server.Port()));
        window.EdUser->setText(QStringLiteral("alice"));
        window.EdPw->setText(QStringLiteral("secret"));
    }
    // Appends the USER/PASS dialogue for the name and password of TypeSession, then the count. Two
    // messages of 1024 bytes give the 2048 in the STAT reply, which the window shows as "2" and "2
    // kb". The greeting and any CAPA or TLS steps must be scripted before this call.
    static void ScriptLogInAndCount(ScriptedServer& server) {
        server.Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
        server.Expect("STAT").Send("+OK 2 2048\r\n");
        server.Expect("LIST").Send("+OK\r\n1 1024\r\n2 1024\r\n.\r\n");
    }
    // An empty memo gives a list with one empty string, not an empty list, so last() on the result
    // is valid even before anything was logged.
    QStringList Log() const { return window.Memo1->toPlainText().split(QLatin1Char('\n')); }
    // Compares whole lines: a line that merely contains the text does not count.
    bool Logged(const QString& line) const { return Log().contains(line); }
    // The one log line that starts with prefix, or "" when none or several do.
    QString LineStartingWith(const QString& prefix) const {
        // filter() finds the prefix anywhere in a line, hence the extra startsWith. A second line
        // that has the text in its middle also makes the result "".
        const QStringList found = Log().filter(prefix);
        return found.size() == 1 && found[0].startsWith(prefix) ? found[0] : QString();
    }

    // Declared before window, so SSL_CERT_FILE is set before the window is constructed and is
    // restored only after the window is destroyed.
    TrustTestCa trust;
    THaupt window;
    QStringList errors;
    std::vector<EIdTLSCertificateError> questions;
    std::vector<std::string> warnings;
    // Declining is the default, so a test that expects no question cannot get connected by an
    // unexpected one.
    TCertificateAnswer answer = TCertificateAnswer::Decline;
};

TEST_F(WindowSecurity, RowSitsUnderThePortWithItsChoicesAndAutomaticFirst) {
    EXPECT_EQ(window.LblSecurity->text(), QStringLiteral("Security:"));
    EXPECT_EQ(window.LblSecurity->buddy(), window.CbSecurity);
    EXPECT_EQ(window.CbSecurity->accessibleName(), QStringLiteral("Security:"));
    QStringList items;
    for (int i = 0; i < window.CbSecurity->count(); ++i) items << window.CbSecurity->itemText(i);
    EXPECT_EQ(items, QStringList({"Automatic", "SSL/TLS", "STARTTLS", "None (unencrypted)"}));
    EXPECT_EQ(window.CbSecurity->currentIndex(), kAutomatic);
    // Only the order from top to bottom is checked, so changes of spacing or font do not break the
    // test.
    EXPECT_LT(window.EdPort->y(), window.CbSecurity->y());
    EXPECT_LT(window.CbSecurity->y(), window.EdUser->y());

    // The position in this array is the index in the box, so a new choice has to be added here, in
    // the enum and in the list of texts above.
    const TSecurityChoice chosen[] = {TSecurityChoice::Automatic, TSecurityChoice::ImplicitTLS,
                                      TSecurityChoice::STARTTLS, TSecurityChoice::None};
    for (int index = kAutomatic; index <= kNone; ++index) {
        window.CbSecurity->setCurrentIndex(index);
        EXPECT_EQ(window.SelectedSecurity(), chosen[index]) << index;
    }
}

TEST_F(WindowSecurity, AuthenticationRowSitsUnderSecurityWithAutomaticFirst) {
    EXPECT_EQ(window.LblAuthentication->text(), QStringLiteral("Authentication:"));
    EXPECT_EQ(window.LblAuthentication->buddy(), window.CbAuthentication);
    EXPECT_EQ(window.CbAuthentication->accessibleName(), QStringLiteral("Authentication:"));
    EXPECT_LT(window.CbSecurity->y(), window.CbAuthentication->y());
    EXPECT_LT(window.CbAuthentication->y(), window.EdUser->y());
    const std::pair<QString, TSignInChoice> items[] = {
        {"Automatic", TSignInChoice::Automatic}, {"Password (USER/PASS)", TSignInChoice::Password},
        {"APOP", TSignInChoice::APOP},           {"SCRAM", TSignInChoice::SCRAM},
        {"CRAM-MD5", TSignInChoice::CramMD5},    {"PLAIN", TSignInChoice::Plain},
        {"OAuth2", TSignInChoice::OAuth2}};
    // Has to be an ASSERT: the loop below runs to the count of the box, and a longer box would
    // read past the end of items.
    ASSERT_EQ(window.CbAuthentication->count(), static_cast<int>(std::size(items)));
    // Checked before the loop changes the index, so this is the choice a new window starts with.
    EXPECT_EQ(window.SelectedSignIn(), TSignInChoice::Automatic);
    for (int index = 0; index < window.CbAuthentication->count(); ++index) {
        EXPECT_EQ(window.CbAuthentication->itemText(index), items[index].first);
        window.CbAuthentication->setCurrentIndex(index);
        EXPECT_EQ(window.SelectedSignIn(), items[index].second) << index;
    }
}

TEST_F(WindowSecurity, ConnectSignsInTheChosenWayAndLogsARefusalWithItsCode) {
    ScriptedServer server;
    TypeSession(server);
    window.CbSecurity->setCurrentIndex(kNone);
    window.CbAuthentication->setCurrentIndex(5);  // PLAIN
    // Under "None" the session stays in plain text: CAPA follows the greeting directly, and no
    // STLS is expected.
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL PLAIN\r\n.\r\n");
    // The credentials travel in the AUTH line itself, so the script has no "+" prompt in between.
    // After the refusal the client must say QUIT and close, and must not try another way to sign
    // in.
    server.Expect("AUTH PLAIN AGFsaWNlAHNlY3JldA==")
        .Send("-ERR [AUTH] Authentication failed.\r\n")
        .Expect("QUIT")
        .AwaitClientClose();
    // The whole attempt runs inside the click, so the checks below read the window without running
    // the event loop.
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_FALSE(window.IdPOP->IsOpen());
    // Logged compares the whole line, including the two blanks after "[EXCEPTION]". The "-ERR" is
    // gone from the server's reply, while the code in brackets is kept.
    EXPECT_TRUE(Logged(QStringLiteral("[EXCEPTION]  [AUTH] Authentication failed.")))
        << Log().join('|').toStdString();
}

// Each case moves the box from one choice to another with a given text in the port edit. The port
// changes only when it is the usual one of the side being left: 110 becomes 995 on the way to
// SSL/TLS, and 995 becomes 110 on the way from it. 1110, 1995 and "pop" stay as typed.
TEST_F(WindowSecurity, ChoosingSslTlsSwitchesTheWellKnownPortsOnly) {
    const struct {
        const char* name;
        int from;
        // Kept as text, not as a number, so that the cases can hold blanks and a word.
        const char* port;
        int to;
        const char* portAfter;
    } cases[] = {
        {"SSL/TLS on 110", kAutomatic, "110", kSslTls, "995"},
        {"SSL/TLS on 110 with blanks", kNone, " 110 ", kSslTls, "995"},
        {"back to Automatic", kSslTls, "995", kAutomatic, "110"},
        {"STARTTLS on 995", kSslTls, "995", kStartTls, "110"},
        {"None on 995", kAutomatic, "995", kNone, "110"},
        {"SSL/TLS on 995 stays", kAutomatic, "995", kSslTls, "995"},
        {"STARTTLS on 110 stays", kAutomatic, "110", kStartTls, "110"},
        {"SSL/TLS on another port", kAutomatic, "1110", kSslTls, "1110"},
        {"away from SSL/TLS on another port", kSslTls, "1995", kNone, "1995"},
        {"SSL/TLS on no number", kAutomatic, "pop", kSslTls, "pop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.CbSecurity->setCurrentIndex(c.from);
        // The port is typed after the starting choice is set, because that choice may itself
        // switch the port left by the case before. Only the second change of index is under test.
        window.EdPort->setText(QString::fromLatin1(c.port));
        window.CbSecurity->setCurrentIndex(c.to);
        EXPECT_EQ(window.EdPort->text(), QString::fromLatin1(c.portAfter));
    }
    // Text that is no number, such as "pop", is left alone without an error message.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowSecurity, ConnectUnderAutomaticUsesStlsLogsTheSessionAndCounts) {
    ScriptedServer server;
    TypeSession(server);
    // The greeting and the first CAPA are in plain text, and STLS in the reply is what makes
    // Automatic switch to TLS.
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
    server.Expect("STLS").Send("+OK Begin TLS\r\n");
    server.StartTls(Certificates().ServerCert, Certificates().ServerKey);
    // CAPA is expected a second time, now inside TLS: the list received before the handshake was
    // unprotected and is not relied on afterwards.
    server.Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n");
    ScriptLogInAndCount(server);
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(window.IdPOP->TLSActive());
    // The prefix stops after "TLSv1.", so the test does not depend on which minor version the two
    // sides agree on. The ending shows that the certificate was verified for the host, not
    // accepted by fingerprint.
    const QString tlsLine = LineStartingWith(QStringLiteral("[POP] TLS-Verbindung: TLSv1."));
    EXPECT_TRUE(tlsLine.endsWith(QStringLiteral(", Zertifikat geprüft für 127.0.0.1.")))
        << Log().join('|').toStdString();
    EXPECT_FALSE(Logged(QStringLiteral("[POP] Verbindung nicht verschlüsselt.")));
    // Takes the last three lines only, as the lines of the session come before them.
    EXPECT_EQ(Log().mid(Log().size() - 3),
              QStringList({"connected.", "checking messages...", "..done."}));
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("2"));
    EXPECT_EQ(window.LblSize->text(), QStringLiteral("2 kb"));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowSecurity, UnverifiableCertificateAsksAndNoLeavesTheConnectionClosed) {
    ScriptedServer server;
    TypeSession(server);
    window.CbSecurity->setCurrentIndex(kSslTls);
    // The script starts with the handshake and sends no greeting before it, because SSL/TLS
    // encrypts from the first byte. It then waits for the client to hang up.
    server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey).AwaitClientClose();
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(server.ReceivedLines().empty());  // not even the user name
    // Stops the test when no question was asked, since the lines below read questions[0].
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].Host, "127.0.0.1");
    // The fingerprint put to the person is compared with one taken from the certificate itself, as
    // it is the only thing they can check by other means.
    EXPECT_EQ(questions[0].Fingerprint, CertificateFingerprint(Certificates().SelfSignedCert));
    EXPECT_FALSE(questions[0].Reason.empty());
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_FALSE(window.ImgConnected->isVisible());
    // LineStartingWith gives "" for no match and for several, so a size above 0 means that the
    // refusal was logged exactly once.
    EXPECT_TRUE(LineStartingWith(QStringLiteral("[EXCEPTION] Das Zertifikat von 127.0.0.1 kann "
                                                "nicht geprüft werden: "))
                    .size() > 0)
        << Log().join('|').toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("SHA-256-Fingerabdruck: ") +
                       QString::fromStdString(questions[0].Fingerprint)));
    EXPECT_EQ(Log().last(),
              QStringLiteral("Certificate not accepted: the connection stays closed."));
    EXPECT_FALSE(Logged(QStringLiteral("connected.")));
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("0"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowSecurity, YesConnectsOnceWithThatCertificateAndTheNextConnectAsksAgain) {
    const std::string fingerprint = CertificateFingerprint(Certificates().SelfSignedCert);
    ScriptedServer server;
    TypeSession(server);
    window.CbSecurity->setCurrentIndex(kSslTls);
    answer = TCertificateAnswer::Once;
    // Accepting takes two connections. The first ends when the certificate cannot be verified,
    // then the question is asked, and the second connection is made with that fingerprint
    // accepted. The server therefore has to script the handshake twice.
    server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey).AwaitClientClose();
    server.AcceptNext().StartTls(Certificates().SelfSignedCert, Certificates().ServerKey);
    // Automatic sign-in asks what the server offers; without CAPA it is
    // USER/PASS.
    server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR unknown\r\n");
    ScriptLogInAndCount(server);
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    // One question for two connections: the second one must recognise the accepted fingerprint and
    // not ask again.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(window.IdPOP->IsOpen());
    EXPECT_TRUE(Logged(QStringLiteral("Certificate accepted for this connection only.")));
    const QString tlsLine = LineStartingWith(QStringLiteral("[POP] TLS-Verbindung: "));
    EXPECT_TRUE(tlsLine.endsWith(
        QStringLiteral(", Zertifikat von 127.0.0.1 nach Fingerabdruck angenommen (SHA-256 ") +
        QString::fromStdString(fingerprint) + QStringLiteral(").")))
        << Log().join('|').toStdString();
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("2"));
    // The fingerprint is cleared once the connection stands; left in place, it would let the next
    // Connect through without a question.
    EXPECT_TRUE(window.IdPOP->TLSOptions.AcceptedFingerprint.empty());

    // Nothing is remembered: Connect again meets the same certificate and
    // asks again; declined, the old session is gone and no new one opens.
    answer = TCertificateAnswer::Decline;
    // The second click first ends the open session with QUIT, and only then does the server see a
    // new connection.
    server.Expect("QUIT").AcceptNext();
    server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey).AwaitClientClose();
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowSecurity, TimedCheckReportsAnUnverifiableCertificateWithoutAsking) {
    ScriptedServer server;
    TypeSession(server);
    window.CbSecurity->setCurrentIndex(kSslTls);
    window.CbCheckEvery->setChecked(true);
    answer = TCertificateAnswer::Once;  // were it asked, it would connect
    server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey).AwaitClientClose();
    // Calls the tick directly instead of waiting for the timer, so the test does not depend on the
    // interval.
    window.CheckTimerTick();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(server.ReceivedLines().empty());
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_TRUE(LineStartingWith(QStringLiteral("[EXCEPTION] Das Zertifikat von 127.0.0.1 kann "
                                                "nicht geprüft werden: "))
                    .size() > 0)
        << Log().join('|').toStdString();
    // This line belongs to a declined question, so it must be missing when nobody was asked.
    EXPECT_FALSE(Logged(QStringLiteral("Certificate not accepted: the connection stays closed.")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST(CertificateQuestion, NamesHostReasonFingerprintAndTheChoicesAsPlainText) {
    // The reason contains "%2" and "<b>" on purpose. Filling the text with one arg() after another
    // could replace the "%2", and both have to reach the person unchanged.
    TCertificateQuestion question{
        EIdTLSCertificateError("mail.example.org", "certificate has expired <b>%2</b>", "AB:CD:EF"),
        995, ""};
    const QString text = CertificateQuestionText(question);
    for (const char* fact : {"The certificate of mail.example.org cannot be verified:",
                             "certificate has expired <b>%2</b>", "SHA-256 fingerprint:\nAB:CD:EF",
                             "Connect to mail.example.org this once",
                             "\"Always trust for mail.example.org:995\" remembers it"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(fact))) << fact << "\n" << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The certificate of mail.example.org cannot")));

    question.ChangeWarning =
        "The certificate of mail.example.org changed since you trusted it on "
        "2026-12-01. This can mean someone is intercepting the connection.";
    // A change warning goes before everything else, with a blank line after it; with an empty
    // warning the text starts at the certificate sentence, as checked above.
    EXPECT_TRUE(CertificateQuestionText(question).startsWith(
        QString::fromStdString(question.ChangeWarning) + QStringLiteral("\n\n")));
}

TEST(CertificateQuestion, BoxDefaultsToNoEscapeDeclinesAndTheThirdChoiceTrustsForGood) {
    const TCertificateQuestion question{
        EIdTLSCertificateError("mail.example.org", "self-signed certificate", "AB:CD"), 995,
        "The certificate of mail.example.org changed since you trusted it on 2026-12-01."};
    const struct {
        const char* name;
        const char* button;  // nullptr: Escape
        TCertificateAnswer answer;
    } cases[] = {{"Escape", nullptr, TCertificateAnswer::Decline},
                 {"No", "No", TCertificateAnswer::Decline},
                 {"Yes", "Yes", TCertificateAnswer::Once},
                 {"Always", "Always trust for mail.example.org:995", TCertificateAnswer::Always}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool defaultIsNo = false;
        QString shown;
        // AskCertificate returns only when its box is closed, so the answer is queued beforehand
        // and runs inside the event loop of the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            shown = box->text();
            if (c.button == nullptr) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
                return;
            }
            for (QAbstractButton* button : box->buttons()) {
                // Button texts may hold "&" as a shortcut mark, even one added by the style.
                // text() returns a copy, so removing it does not alter the button.
                if (button->text().remove(QLatin1Char('&')) == QString::fromLatin1(c.button)) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << c.button;
            // Closes the box when no button matched; otherwise AskCertificate would wait forever
            // and the failure would never be reported.
            box->reject();
        });
        EXPECT_EQ(AskCertificate(nullptr, question), c.answer);
        EXPECT_TRUE(defaultIsNo);
        EXPECT_EQ(shown, CertificateQuestionText(question));
    }
}

}  // namespace
}  // namespace glp

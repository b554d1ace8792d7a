// TLS in the socket handler: certificate checks with a test CA, fingerprint
// acceptance, switching an open connection (STLS), the waits of the
// handshake, and data through the session however the records are cut.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/IdExceptions.h"
#include "net/IdIOHandlerTLS.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestCertificates.h"

namespace glp::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// A client with implicit TLS to a scripted server that starts TLS with cert.
struct TlsConnection : ServerConnection {
    // Makes the handshake the first step of the server's script; what a test adds to c.server
    // afterwards travels inside the session. The client settings may still be changed until
    // Connect() is called.
    explicit TlsConnection(const std::string& cert) {
        client.Host = "localhost";
        client.TLSMode = tlsImplicit;
        client.TLSOptions.CAFile = Certificates().CAFile;
        server.StartTls(cert, Certificates().ServerKey);
    }
    // Ends each status with a newline, so that a test can search for ".\n" and thereby match the
    // end of a status, not just a part of it.
    std::string StatusLines() const {
        std::string all;
        for (const StatusRecord& each : statuses) all += each.text + "\n";
        return all;
    }
};

// The same certificate has to serve both a DNS name and an IP address, which are checked against
// different kinds of entries in it.
TEST(TlsCertificate, ATrustedCertificateForTheHostGivesASessionAndSaysWhatProtectsIt) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        TlsConnection c(Certificates().ServerCert);
        c.client.Host = host;
        c.server.Send("+OK hello\r\n").Expect("NOOP").Send("+OK\r\n");
        c.Connect();
        EXPECT_TRUE(c.client.TLSActive());
        EXPECT_EQ(c.client.ReceiveLine(), "+OK hello");
        c.client.SendLine("NOOP");
        EXPECT_EQ(c.client.ReceiveLine(), "+OK");
        EXPECT_TRUE(c.server.Done());
        EXPECT_THAT(c.StatusLines(),
                    HasSubstr(std::string(", Zertifikat geprüft für ") + host + ".\n"));
        // Pins the protocol version but leaves the cipher suite open after "TLS_", as both sides
        // negotiate it.
        EXPECT_THAT(c.StatusLines(), HasSubstr("TLS-Verbindung: TLSv1.3, TLS_"));
    }
}

// The first three cases change the certificate and keep the right CA file; the last two keep the
// good certificate and take away the CA that signed it.
TEST(TlsCertificate, AnUnverifiableCertificateIsRefusedWithReasonHostAndFingerprint) {
    const TestCertificates& pki = Certificates();
    struct Case {
        const char* name;
        std::string cert;
        std::string caFile;
        const char* reason;
    };
    for (const Case& each : {
             Case{"wrong name", pki.WrongNameCert, pki.CAFile, "hostname mismatch"},
             Case{"expired", pki.ExpiredCert, pki.CAFile, "certificate has expired"},
             Case{"self-signed", pki.SelfSignedCert, pki.CAFile, "self-signed certificate"},
             Case{"unknown CA", pki.ServerCert, pki.OtherCAFile,
                  "unable to get local issuer certificate"},
             Case{"no CA file", pki.ServerCert, "", "unable to get local issuer certificate"},
         }) {
        SCOPED_TRACE(each.name);
        TlsConnection c(each.cert);
        // Replaces the CA file set by the constructor, which has to happen before Connect() reads
        // the options.
        c.client.TLSOptions.CAFile = each.caFile;
        try {
            c.Connect();
            FAIL() << "connected";
        } catch (const EIdTLSCertificateError& e) {
            EXPECT_EQ(e.Host, "localhost");
            // The reasons are the verification texts of OpenSSL, compared word for word, so a
            // library that phrases them differently makes these cases fail.
            EXPECT_EQ(e.Reason, each.reason);
            // The exception carries the fingerprint of the refused certificate, so a caller can
            // show it and, if the user agrees, put it into AcceptedFingerprint for another try.
            EXPECT_EQ(e.Fingerprint, CertificateFingerprint(each.cert));
            EXPECT_EQ(e.Message(), "Das Zertifikat von localhost kann nicht geprüft werden: " +
                                       std::string(each.reason) +
                                       "\nSHA-256-Fingerabdruck: " + e.Fingerprint);
        }
        EXPECT_FALSE(c.client.IsOpen());
        EXPECT_TRUE(c.server.Done());
        // Nothing went to a server that could not be verified.
        c.server.AwaitClientClose();
        EXPECT_TRUE(c.server.Done());
        EXPECT_TRUE(c.server.ReceivedLines().empty());
    }
}

TEST(TlsCertificate, ExactlyTheAcceptedFingerprintLetsAnUnverifiableCertificateThrough) {
    const std::string fingerprint = CertificateFingerprint(Certificates().SelfSignedCert);
    // Written the way a user might type it, to show that the comparison uses the normalised form
    // on both sides.
    std::string typed;  // lower case, without colons
    // The cast to unsigned char is required by std::tolower, which is undefined for negative
    // values of a plain char.
    for (char ch : fingerprint)
        if (ch != ':') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

    TlsConnection accepted(Certificates().SelfSignedCert);
    accepted.client.TLSOptions.AcceptedFingerprint = typed;
    accepted.Connect();
    EXPECT_TRUE(accepted.client.TLSActive());
    // The status shows the fingerprint in upper case with colons, not as it was typed, and says
    // that the certificate was accepted by fingerprint rather than verified.
    EXPECT_THAT(accepted.StatusLines(),
                HasSubstr(", Zertifikat von localhost nach Fingerabdruck angenommen (SHA-256 " +
                          fingerprint + ").\n"));

    // A well-formed fingerprint of a different certificate must not help: an accepted fingerprint
    // stands for one certificate and does not switch the check off.
    TlsConnection other(Certificates().SelfSignedCert);
    other.client.TLSOptions.AcceptedFingerprint =
        CertificateFingerprint(Certificates().ExpiredCert);
    EXPECT_THROW(other.Connect(), EIdTLSCertificateError);
}

// A CA file that cannot be read stops the connect with an error of its own instead of continuing
// without it, which would blame the server's certificate. The system's reason after the colon is
// left unchecked.
TEST(TlsCertificate, AnUnreadableCAFileIsATlsErrorNamingTheFile) {
    TlsConnection c(Certificates().ServerCert);
    c.client.TLSOptions.CAFile = Certificates().Directory + "/missing.pem";
    try {
        c.Connect();
        FAIL();
    } catch (const EIdTLSError& e) {
        EXPECT_THAT(e.Message(),
                    StartsWith("TLS-Fehler mit localhost: CA-Datei " + c.client.TLSOptions.CAFile +
                               " kann nicht gelesen werden: "));
    }
}

// A SHA-256 value has 32 bytes, so exactly 64 hex digits must remain once colons and blanks are
// gone. The normal form is upper case with a colon between bytes.
TEST(Fingerprints, ColonsBlanksAndCaseDoNotMatterButLengthAndDigitsDo) {
    const std::string normal =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:"
        "23:45:67:89";
    for (const char* same :
         {"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789",
          "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:"
          "23:45:67:89",
          "ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 "
          "45 67 89"})
        EXPECT_EQ(NormalFingerprint(same), normal) << same;
    // After the empty text come 63 digits, 65 digits, and 64 characters starting with a "g". Each
    // gives an empty string rather than an exception.
    for (const char* invalid :
         {"", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef012345678",
          "abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567890",
          "gbcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"})
        EXPECT_EQ(NormalFingerprint(invalid), "") << invalid;
}

TEST(TlsSession, RecordsCutIntoSingleBytesAndALargeReplyReadTheSame) {
    TlsConnection c(Certificates().ServerCert);
    // A TLS record holds at most 16384 bytes of plain text, so this reply needs at least seven
    // records and has to be joined from several reads.
    const std::string large(100000, 'x');
    c.server.Drip("+OK dripped\r\n").Send(large + "\r\n").Close();
    c.Connect();
    EXPECT_EQ(c.client.ReceiveLine(), "+OK dripped");
    // The 0 lifts the default line limit of 16384 bytes, which this line would exceed.
    EXPECT_EQ(c.client.ReceiveLine(0), large);
    EXPECT_THROW(c.client.ReceiveLine(), EIdConnClosedGracefully);
}

TEST(TlsSession, StartTlsDropsWhatArrivedBeforeTheHandshake) {
    ServerConnection c;
    c.client.Host = "localhost";
    c.client.TLSMode = tlsExplicit;
    c.client.TLSOptions.CAFile = Certificates().CAFile;
    // A reply forged into the same packet as the go-ahead.
    c.server.Send("+OK begin TLS\r\n+OK forged\r\n")
        .StartTls(Certificates().ServerCert, Certificates().ServerKey)
        .Send("+OK real\r\n");
    c.Connect();
    // With tlsExplicit the connection starts in plain text, and stays so until StartTLS() is
    // called.
    EXPECT_FALSE(c.client.TLSActive());
    EXPECT_EQ(c.client.ReceiveLine(), "+OK begin TLS");
    // The forged line already waits in the input buffer at this point. If it were kept, the next
    // ReceiveLine() would return plain text from outside the session as if the verified server had
    // sent it.
    c.client.StartTLS();
    EXPECT_TRUE(c.client.TLSActive());
    EXPECT_EQ(c.client.ReceiveLine(), "+OK real");
    EXPECT_TRUE(c.server.Done());
}

// A zone id says which interface leads to an IPv6 address; the
// certificate names the address alone.
TEST(TlsCertificate, AZoneIdIsNoPartOfTheCheckedAddress) {
    for (const char* host : {"[::1%lo]", "::1%1", "[::1%1]"}) {
        SCOPED_TRACE(host);
        ServerConnection c;
        // Explicit mode separates the two steps: the connect uses the host set by
        // ServerConnection, and the name to be checked can be changed before the handshake.
        c.client.TLSMode = tlsExplicit;
        c.client.TLSOptions.CAFile = Certificates().CAFile;
        c.server.StartTls(Certificates().ServerCert, Certificates().ServerKey)
            .Send("+OK hello\r\n");
        c.Connect();
        // The socket reaches the test server on 127.0.0.1; the name checked
        // is the IPv6 literal, which the test certificate lists as ::1.
        c.client.Host = host;
        c.client.StartTLS();
        EXPECT_TRUE(c.client.TLSActive());
        EXPECT_EQ(c.client.ReceiveLine(), "+OK hello");
        EXPECT_TRUE(c.server.Done());
    }
}

// StartTLS() on a handler without TLS raises and also closes the connection, so a caller who
// ignores the error cannot go on in plain text.
TEST(TlsSession, APlainSocketHandlerCannotStartTls) {
    ServerConnection c;
    c.Connect();
    EXPECT_THROW(c.client.StartTLS(), EIdTLSError);
    EXPECT_FALSE(c.client.IsOpen());
}

TEST(TlsHandshake, AServerThatDoesNotSpeakTlsIsATlsErrorForTheHost) {
    ServerConnection c;
    c.client.Host = "localhost";
    c.client.TLSMode = tlsImplicit;
    // The script has no StartTls step, so the client's handshake meets a server that only knows
    // plain lines.
    c.server.Expect("never").Send("+OK plain text\r\n");
    try {
        c.Connect();
        FAIL();
    } catch (const EIdTLSError& e) {
        // Only the start is compared; what follows is the detail of the failed handshake.
        EXPECT_THAT(e.Message(), StartsWith("TLS-Fehler mit localhost: "));
        EXPECT_EQ(e.Host, "localhost");
    }
    EXPECT_FALSE(c.client.IsOpen());
}

// The TCP connect succeeds in both halves and the handshake then gets no answer, so the limit and
// the abandon request have to work in that second wait as well.
TEST(TlsHandshake, ASilentServerRunsIntoTheLimitOrIsAbandoned) {
    {
        ServerConnection c;
        c.client.TLSMode = tlsImplicit;
        c.server.Stall();
        // The 200 ms cover the handshake too, and running out of them counts as a connect timeout,
        // not a TLS error.
        EXPECT_THROW(c.client.StartConnection(200), EIdConnectTimeout);
        EXPECT_FALSE(c.client.IsOpen());
        // Lets the stalled script finish before the connection object is destroyed.
        c.server.Release();
    }
    {
        CountingAntiFreeze antiFreeze;
        ServerConnection c;
        c.client.TLSMode = tlsImplicit;
        c.server.Stall();
        antiFreeze.onPass = [&](int pass) {
            if (pass == 3) c.client.RequestAbandon();
        };
        EXPECT_THROW(c.Connect(), EIdOperationAbandoned);
        // The count ends with the pass that made the request, just as for an abandoned TCP
        // connect.
        EXPECT_EQ(antiFreeze.passes, 3);
        EXPECT_FALSE(c.client.IsOpen());
        c.server.Release();
    }
}

}  // namespace
}  // namespace glp::test

// Certificates for the TLS tests, made with OpenSSL once per process in a
// private temporary directory: a test CA, server certificates it issued
// (good, for another name, expired), a self-signed one and a second CA
// nobody trusts. All server certificates share one key.
#pragma once

#include <string>

namespace glp::test {

struct TestCertificates {
    std::string Directory;
    std::string CAFile;          // the test CA (PEM), to be trusted
    std::string OtherCAFile;     // a CA that issued nothing here
    std::string ServerKey;       // key of every server certificate
    std::string ServerCert;      // "localhost", 127.0.0.1 and ::1, by the test CA
    std::string WrongNameCert;   // "mail.wrong.example", by the test CA
    std::string ExpiredCert;     // "localhost", expired yesterday, by the test CA
    std::string SelfSignedCert;  // "localhost", signed by its own key
};

// Made on first use; the directory is removed at process exit.
const TestCertificates& Certificates();

// SHA-256 of a PEM certificate file as "AB:CD:...".
std::string CertificateFingerprint(const std::string& pemFile);

}  // namespace glp::test

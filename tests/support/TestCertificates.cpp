/*
 * Creates the keys and certificates that TLS tests need as PEM files in a temporary folder.
 * Certificates() runs Make on the first call, shares the result for the rest of the process and
 * removes the folder at exit. The server certificates all use one key and differ in a single
 * respect each, so a test can swap the certificate file alone to provoke one kind of rejection.
 * CertificateFingerprint reads such a file back. Failures to create or write throw.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace glp::test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kDay = 24 * 60 * 60;

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("EVP_EC_gen failed");
    return key;
}

// value is in the text syntax of OpenSSL configuration files. The context names issuer and subject
// because "hash" and "keyid" are worked out from those certificates, so the public key must be set
// before this is called.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension == nullptr) throw std::runtime_error("bad certificate extension");
    // X509_add_ext stores a copy (-1 appends it), so the original is freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for name, valid from notBefore to notAfter seconds from now,
// signed by issuerKey (issuer nullptr: self-signed).
CertPtr NewCertificate(const char* name, const char* altNames, EVP_PKEY* key, X509* issuer,
                       EVP_PKEY* issuerKey, bool isCA, long notBefore, long notAfter) {
    // Gives certificates of one issuer different serial numbers. The plain counter needs no lock
    // because Make runs only within the initialiser of a static in Certificates().
    static long serial = 1;
    CertPtr cert(X509_new(), X509_free);
    // The field counts from zero: 2 stands for version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // The subject must be filled in by now, as a self-signed certificate copies it as its issuer.
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    AddExtension(cert.get(), signer, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "CA:FALSE");
    // Comes before the authority identifier, which copies the signer's key identifier; for a
    // self-signed certificate the signer is this same object.
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // altNames is used only in the other branch, so a CA may pass nullptr.
    if (isCA) {
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields above; a later change would
    // invalidate it.
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        throw std::runtime_error("X509_sign failed");
    return cert;
}

void WriteCert(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || PEM_write_X509(file, cert) != 1)
        throw std::runtime_error("cannot write " + path);
    std::fclose(file);
}

// Without a cipher the key is written unencrypted, so a server can load it without a passphrase.
void WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr ||
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write " + path);
    std::fclose(file);
}

TestCertificates Make() {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/glp-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    TestCertificates made;
    made.Directory = pattern;
    const std::string dir = made.Directory + "/";
    made.CAFile = dir + "ca.pem";
    made.OtherCAFile = dir + "other-ca.pem";
    made.ServerKey = dir + "server-key.pem";
    made.ServerCert = dir + "server.pem";
    made.WrongNameCert = dir + "wrong-name.pem";
    made.ExpiredCert = dir + "expired.pem";
    made.SelfSignedCert = dir + "self-signed.pem";

    const KeyPtr caKey = NewKey();
    const CertPtr ca = NewCertificate("Glimmerpost Test CA", nullptr, caKey.get(), nullptr, nullptr,
                                      true, -kDay, 30 * kDay);
    // This CA signs none of the server certificates, so a client that trusts it alone must reject
    // them.
    const KeyPtr otherKey = NewKey();
    const CertPtr other = NewCertificate("Glimmerpost Other CA", nullptr, otherKey.get(), nullptr,
                                         nullptr, true, -kDay, 30 * kDay);
    const KeyPtr key = NewKey();
    // Covers the host name and both loopback addresses; the last entry is "IP:" followed by "::1".
    const char* local = "DNS:localhost,IP:127.0.0.1,IP:::1";
    WriteCert(made.CAFile, ca.get());
    WriteCert(made.OtherCAFile, other.get());
    WriteKey(made.ServerKey, key.get());
    // The temporary certificate lives until the end of the whole statement, so the raw pointer
    // stays valid while WriteCert uses it.
    WriteCert(made.ServerCert, NewCertificate("localhost", local, key.get(), ca.get(), caKey.get(),
                                              false, -kDay, 30 * kDay)
                                   .get());
    // Signed by the right CA and in date; the name alone is wrong.
    WriteCert(made.WrongNameCert,
              NewCertificate("mail.wrong.example", "DNS:mail.wrong.example", key.get(), ca.get(),
                             caKey.get(), false, -kDay, 30 * kDay)
                  .get());
    // Valid from ten days ago until one day ago (-864000 to -86400 seconds), with the right name
    // and CA.
    WriteCert(made.ExpiredCert, NewCertificate("localhost", local, key.get(), ca.get(), caKey.get(),
                                               false, -10 * kDay, -kDay)
                                    .get());
    // No issuer is given, so its own key signs it and no CA vouches for it.
    WriteCert(made.SelfSignedCert, NewCertificate("localhost", local, key.get(), nullptr, nullptr,
                                                  false, -kDay, 30 * kDay)
                                       .get());
    return made;
}

}  // namespace

const TestCertificates& Certificates() {
    static const TestCertificates made = [] {
        TestCertificates m = Make();
        // The exit handler cannot capture, and made is destroyed before it runs. This copy is
        // constructed before the handler is registered, so it is destroyed after it.
        static const std::string directory = m.Directory;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        return m;
    }();
    return made;
}

std::string CertificateFingerprint(const std::string& pemFile) {
    FILE* file = std::fopen(pemFile.c_str(), "r");
    if (file == nullptr) throw std::runtime_error("cannot read " + pemFile);
    CertPtr cert(PEM_read_X509(file, nullptr, nullptr, nullptr), X509_free);
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert.get(), EVP_sha256(), digest, &length);
    std::string text;
    // Room for a colon, two digits and the terminating null.
    char hex[4];
    for (unsigned int i = 0; i < length; ++i) {
        // The bytes 0A and FF become "0A:FF"; the 32 bytes of SHA-256 give 95 characters.
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += hex;
    }
    return text;
}

}  // namespace glp::test

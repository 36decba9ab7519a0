#include "support/certs/TestCertificates.h"

#include <QFile>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include "support/certs/KitFailure.h"

namespace Tarnwick::Testing {
namespace {

struct KeyDeleter { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertDeleter { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw KitFailure(QStringLiteral("Making a test certificate failed at %1.").arg(QString::fromUtf8(what)));
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Issuer null means self-signed. The serial is distinct per certificate so that
// clients caching by issuer and serial never confuse two of them.
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, const char* subjectAltName, bool isAuthority,
                     X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    Cert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tarnwick Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer)
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (isAuthority) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyAgreement");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
    }
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

QByteArray ReadBio(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray result(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return result;
}

TestCertificate ToPem(X509* cert, EVP_PKEY* key)
{
    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return TestCertificate{ReadBio(certBio), ReadBio(keyBio)};
}

QString WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(), "writing a PEM file");
    return path;
}

} // namespace

TestCertificates::TestCertificates()
{
    Key authorityKey = NewKey();
    Cert authority = MakeCertificate(authorityKey.get(), "Tarnwick Test Authority", nullptr, true, nullptr, nullptr, 1);
    authority_ = ToPem(authority.get(), authorityKey.get());

    Key serverKey = NewKey();
    Cert server = MakeCertificate(serverKey.get(), "localhost", "DNS:localhost,IP:127.0.0.1", false, authority.get(),
                                  authorityKey.get(), 2);
    server_ = ToPem(server.get(), serverKey.get());

    Key wrongKey = NewKey();
    Cert wrong = MakeCertificate(wrongKey.get(), "wrong.example.invalid", "DNS:wrong.example.invalid", false,
                                 authority.get(), authorityKey.get(), 3);
    wrongName_ = ToPem(wrong.get(), wrongKey.get());

    Key selfKey = NewKey();
    Cert self = MakeCertificate(selfKey.get(), "localhost", "DNS:localhost,IP:127.0.0.1", false, nullptr, nullptr, 4);
    selfSigned_ = ToPem(self.get(), selfKey.get());

    folder_ = std::make_unique<QTemporaryDir>();
    Check(folder_->isValid(), "making a temporary folder");
    authorityFile_ = WriteFile(folder_->filePath(QStringLiteral("test-authority.pem")), authority_.CertificatePem);
    selfSignedFile_ = WriteFile(folder_->filePath(QStringLiteral("self-signed.pem")), selfSigned_.CertificatePem);
}

const TestCertificates& TestCertificates::Shared()
{
    static const TestCertificates instance;
    return instance;
}

} // namespace Tarnwick::Testing

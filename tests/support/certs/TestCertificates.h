#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace Tarnwick::Testing {

// A certificate with its private key, both PEM.
struct TestCertificate {
    QByteArray CertificatePem;
    QByteArray PrivateKeyPem;
};

// A throw-away certificate authority and the server certificates that TLS tests need,
// made with OpenSSL when first asked for (EC P-256, valid from yesterday for ten years).
// Nothing here is a secret worth keeping: the keys live only in this process and the
// temporary folder, which is removed at exit.
class TestCertificates {
public:
    // The one set of this test process; made once, since key generation under the
    // sanitizers is slow enough to notice.
    static const TestCertificates& Shared();

    // The authority that issued Server and WrongName.
    const TestCertificate& Authority() const { return authority_; }
    // Issued by Authority for DNS "localhost" and IP 127.0.0.1 (both as SANs).
    const TestCertificate& Server() const { return server_; }
    // Issued by Authority for "wrong.example.invalid" only, so host-name checks fail.
    const TestCertificate& WrongName() const { return wrongName_; }
    // Self-signed for "localhost"/127.0.0.1: right name, untrusted issuer.
    const TestCertificate& SelfSigned() const { return selfSigned_; }

    // Absolute path of a PEM file holding Authority's certificate, for clients that
    // are told to trust it.
    QString AuthorityFile() const { return authorityFile_; }
    // Absolute path of a PEM file holding SelfSigned's certificate.
    QString SelfSignedFile() const { return selfSignedFile_; }

private:
    TestCertificates();

    TestCertificate authority_;
    TestCertificate server_;
    TestCertificate wrongName_;
    TestCertificate selfSigned_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString authorityFile_;
    QString selfSignedFile_;
};

} // namespace Tarnwick::Testing

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Tarnwick::Testing {

// A real MIT Kerberos realm, TARNWICK.TEST, in a temporary folder: its own krb5.conf and
// kdc.conf, a database, a KDC on 127.0.0.1 at a free port (UDP and TCP), and a ticket
// cache. KRB5_CONFIG, KRB5_KDC_PROFILE and KRB5CCNAME are pointed into the folder, so
// this process must make no Kerberos call before the realm exists; the machine's own
// Kerberos files are never touched. Passwords are random per realm and reach the tools
// on their standard input, never on a command line. A missing tool throws a sentence
// naming the package.
class KerberosRealm {
public:
    static inline const QString Name = QStringLiteral("TARNWICK.TEST");
    // A second realm the settings know of, with no trust between it and this one: the test
    // KDC holds no cross-realm key for it.
    static inline const QString OtherRealm = QStringLiteral("OTHER.TEST");

    KerberosRealm();
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    QString Folder() const { return folder_.path(); }
    quint16 KdcPort() const { return kdcPort_; }

    // A user principal with a random password (kept here for Kinit).
    void AddUser(const QString& name);
    // A service principal with a random key, written to a keytab in the folder; returns the
    // keytab's path. Calling it again gives the principal a new key version.
    QString AddService(const QString& principal);
    // Gets a ticket-granting ticket for a user added before, into the realm's cache.
    void Kinit(const QString& user);
    // Empties the ticket cache.
    void DestroyTickets();
    // Starts the KDC (after closing the sockets of SilenceKdc, if any).
    void StartKdc();
    void StopKdc();
    // Stops the KDC and holds its UDP and TCP port with sockets that never answer: a KDC
    // that is there but does not reply. StartKdc ends it.
    void SilenceKdc();
    // The realm the settings name as default, where a service principal without a realm
    // lives; this realm's name unless set. Waits until the Kerberos library reads the
    // settings afresh (it looks at the file at most once a second).
    void SetDefaultRealm(const QString& realm);

private:
    QString Run(const QString& program, const QStringList& arguments, const QByteArray& input = {});
    void WriteSettings(const QString& defaultRealm);
    void CloseSilentSockets();

    QTemporaryDir folder_;
    quint16 kdcPort_ = 0;
    std::unique_ptr<QProcess> kdc_;
    int silentUdp_ = -1;
    int silentTcp_ = -1;
    QMap<QString, QString> passwords_;
};

} // namespace Tarnwick::Testing

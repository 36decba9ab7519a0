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
    void StartKdc();
    void StopKdc();

private:
    QString Run(const QString& program, const QStringList& arguments, const QByteArray& input = {});

    QTemporaryDir folder_;
    quint16 kdcPort_ = 0;
    std::unique_ptr<QProcess> kdc_;
    QMap<QString, QString> passwords_;
};

} // namespace Tarnwick::Testing

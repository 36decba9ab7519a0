#include "support/tds/KerberosRealm.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Tarnwick::Testing {

namespace {

QString RandomPassword()
{
    QString password;
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[QRandomGenerator::system()->bounded(57)]);
    return password;
}

// A port free for both UDP and TCP on 127.0.0.1 at this moment.
quint16 FreePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &size);
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool udpFree = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(udp);
        ::close(tcp);
        if (udpFree)
            return ntohs(address.sin_port);
    }
    throw std::runtime_error("No free port on 127.0.0.1 for the test KDC.");
}

bool Accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

QString Tool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (path.isEmpty())
        throw std::runtime_error(("The Kerberos tool " + name + " is missing; install krb5-kdc, krb5-admin-server "
                                  "and krb5-user (scripts/install-deps.sh does).").toStdString());
    return path;
}

void Write(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error(("Could not write " + path).toStdString());
}

} // namespace

KerberosRealm::KerberosRealm()
{
    if (!folder_.isValid())
        throw std::runtime_error("No temporary folder for the test realm.");
    kdcPort_ = FreePort();
    const QString dir = folder_.path();
    WriteSettings(Name);
    Write(dir + QStringLiteral("/kdc.conf"), QStringLiteral(
        "[kdcdefaults]\n"
        "  kdc_listen = 127.0.0.1:%2\n"
        "  kdc_tcp_listen = 127.0.0.1:%2\n"
        "[realms]\n"
        "  %1 = {\n"
        "    database_name = %3/principal\n"
        "    key_stash_file = %3/stash\n"
        "    acl_file = %3/kadm5.acl\n"
        "  }\n"
        "[logging]\n"
        "  kdc = FILE:%3/kdc.log\n").arg(Name).arg(kdcPort_).arg(dir));
    setenv("KRB5_CONFIG", (dir + QStringLiteral("/krb5.conf")).toLocal8Bit().constData(), 1);
    setenv("KRB5_KDC_PROFILE", (dir + QStringLiteral("/kdc.conf")).toLocal8Bit().constData(), 1);
    setenv("KRB5CCNAME", ("FILE:" + dir + QStringLiteral("/ccache")).toLocal8Bit().constData(), 1);

    const QByteArray master = RandomPassword().toUtf8();
    Run(Tool(QStringLiteral("kdb5_util")), {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), Name},
        master + '\n' + master + '\n');
    StartKdc();
}

KerberosRealm::~KerberosRealm()
{
    StopKdc();
    CloseSilentSockets();
}

void KerberosRealm::WriteSettings(const QString& defaultRealm)
{
    Write(folder_.path() + QStringLiteral("/krb5.conf"), QStringLiteral(
        "[libdefaults]\n"
        "  default_realm = %3\n"
        "  dns_lookup_realm = false\n"
        "  dns_lookup_kdc = false\n"
        "  rdns = false\n"
        "  dns_canonicalize_hostname = false\n"
        "  ignore_acceptor_hostname = false\n"
        "[realms]\n"
        "  %1 = {\n"
        "    kdc = 127.0.0.1:%2\n"
        "  }\n"
        "  %4 = {\n"
        "    kdc = 127.0.0.1:%2\n"
        "  }\n"
        "[domain_realm]\n"
        "  localhost = %1\n").arg(Name).arg(kdcPort_).arg(defaultRealm, OtherRealm));
}

void KerberosRealm::SetDefaultRealm(const QString& realm)
{
    WriteSettings(realm);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

QString KerberosRealm::Run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error(("Could not start " + program).toStdString());
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + " failed: " + QString::fromLocal8Bit(process.readAll())).toStdString());
    return QString::fromLocal8Bit(process.readAll());
}

void KerberosRealm::CloseSilentSockets()
{
    for (int* fd : {&silentUdp_, &silentTcp_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void KerberosRealm::SilenceKdc()
{
    StopKdc();
    CloseSilentSockets();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kdcPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    silentUdp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    silentTcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(silentTcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The TCP socket listens but never accepts: the kernel completes the handshake, and no
    // answer ever follows.
    if (::bind(silentUdp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::bind(silentTcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(silentTcp_, 16) != 0)
        throw std::runtime_error("Could not hold the test KDC's port with a silent socket.");
}

void KerberosRealm::StartKdc()
{
    CloseSilentSockets();
    if (kdc_)
        return;
    kdc_ = std::make_unique<QProcess>();
    kdc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kdc_->setStandardOutputFile(QProcess::nullDevice());
    kdc_->start(Tool(QStringLiteral("krb5kdc")), {QStringLiteral("-n"), QStringLiteral("-r"), Name});
    if (!kdc_->waitForStarted(10000))
        throw std::runtime_error("The test KDC did not start.");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(kdcPort_)) {
        if (kdc_->state() != QProcess::Running || std::chrono::steady_clock::now() > until)
            throw std::runtime_error("The test KDC did not come up on its port.");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void KerberosRealm::StopKdc()
{
    if (!kdc_)
        return;
    kdc_->terminate(); // SIGTERM to the KDC's own pid
    if (!kdc_->waitForFinished(5000)) {
        kdc_->kill();
        kdc_->waitForFinished(5000);
    }
    kdc_.reset();
}

void KerberosRealm::AddUser(const QString& name)
{
    const QString password = RandomPassword();
    Run(Tool(QStringLiteral("kadmin.local")), {}, QStringLiteral("addprinc -pw %1 %2\n").arg(password, name).toUtf8());
    passwords_[name] = password;
}

QString KerberosRealm::AddService(const QString& principal)
{
    QString safe = principal;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('_'));
    const QString keytab = folder_.path() + QLatin1Char('/') + safe + QStringLiteral(".keytab");
    const QString add = passwords_.contains(principal) ? QString() : QStringLiteral("addprinc -randkey %1\n").arg(principal);
    passwords_[principal] = QString();
    QFile::remove(keytab);
    // ktadd gives the principal a fresh random key (a new key version) and writes it out.
    Run(Tool(QStringLiteral("kadmin.local")), {}, (add + QStringLiteral("ktadd -k %1 %2\n").arg(keytab, principal)).toUtf8());
    return keytab;
}

void KerberosRealm::Kinit(const QString& user)
{
    Run(Tool(QStringLiteral("kinit")), {user}, passwords_.value(user).toUtf8() + '\n');
}

void KerberosRealm::DestroyTickets()
{
    QFile::remove(folder_.path() + QStringLiteral("/ccache"));
}

} // namespace Tarnwick::Testing

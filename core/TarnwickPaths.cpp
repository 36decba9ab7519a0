#include "core/TarnwickPaths.h"

#include "core/Exception.h"
#include "core/Text.h"

#include <QDir>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Tarnwick::Core {

namespace {

bool IsAbsolute(const QString& path)
{
    return path.startsWith(u'/');
}

QString HomeFromPasswordDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return QString();
    return QString::fromLocal8Bit(found->pw_dir);
}

} // namespace

QString TarnwickPaths::AppDataFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (IsAbsolute(xdg))
        return QDir::cleanPath(xdg + QStringLiteral("/Tarnwick"));

    QString home = qEnvironmentVariable("HOME");
    if (!IsAbsolute(home))
        home = HomeFromPasswordDatabase();
    if (!IsAbsolute(home))
        throw Exception(QStringLiteral("The data folder cannot be found because this account has no home folder. "
                                       "Set HOME or XDG_DATA_HOME to an absolute path."));
    return QDir::cleanPath(home + QStringLiteral("/.local/share/Tarnwick"));
}

QString TarnwickLinks::SupportAddress()
{
    return QStringLiteral("support@tarnwick.example");
}

QString TarnwickLinks::SupportMail(const std::optional<QString>& subject)
{
    const QString mail = QStringLiteral("mailto:") + SupportAddress();
    if (IsNullOrWhiteSpace(subject))
        return mail;
    // Everything but the unreserved characters is encoded, as URI data.
    const QByteArray encoded = subject->trimmed().toUtf8().toPercentEncoding();
    return mail + QStringLiteral("?subject=") + QString::fromLatin1(encoded);
}

} // namespace Tarnwick::Core

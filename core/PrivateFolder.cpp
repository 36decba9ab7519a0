#include "core/PrivateFolder.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarnwick::Core::PrivateFolder {

namespace {

[[noreturn]] void Fail(const QString& folder, const QString& reason)
{
    throw IOException(
        QStringLiteral("Could not create the folder %1: %2.").arg(QDir::toNativeSeparators(folder), reason));
}

} // namespace

void Make(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // The missing folders, outermost first.
    QStringList missing;
    for (QString at = path; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& at : missing) {
        // Another process may make the same folder meanwhile; the check below sees it.
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST)
            Fail(at, QString::fromLocal8Bit(std::strerror(errno)));
    }

    struct stat made {};
    if (::stat(QFile::encodeName(path).constData(), &made) != 0)
        Fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(made.st_mode))
        Fail(path, QStringLiteral("a file of that name is in the way"));
    if ((made.st_mode & 077) != 0 && made.st_uid == ::geteuid())
        ::chmod(QFile::encodeName(path).constData(), made.st_mode & 0700);
}

} // namespace Tarnwick::Core::PrivateFolder

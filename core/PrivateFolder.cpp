#include "core/PrivateFolder.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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

namespace {

// Folders below the data folder are few and shallow; a deeper tree is not the
// application's and is left as it is.
constexpr int MaxDepth = 8;

// Takes group and others' rights away from the entries of an open folder and, one level
// at a time, from its folders' entries; counts what was open. The entries are looked at
// without following links and opened without following them either, so a link that
// someone slipped in while the folder was open changes nothing outside it.
int TightenEntries(int folder, int depth)
{
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        return 0;
    int opened = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat seen {};
        if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || seen.st_uid != ::geteuid())
            continue;
        const bool isFolder = S_ISDIR(seen.st_mode);
        if (!isFolder && !S_ISREG(seen.st_mode))
            continue;
        const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
        if (fd < 0)
            continue;
        struct stat held {};
        if (::fstat(fd, &held) == 0 && held.st_dev == seen.st_dev && held.st_ino == seen.st_ino) {
            const mode_t wanted = isFolder ? (held.st_mode & 0700) : (held.st_mode & 0600);
            if ((held.st_mode & 07777) != wanted) {
                if ((held.st_mode & 077) != 0)
                    ++opened;
                ::fchmod(fd, wanted);
            }
            if (isFolder && depth < MaxDepth)
                opened += TightenEntries(fd, depth + 1);
        }
        ::close(fd);
    }
    ::closedir(listing);
    return opened;
}

} // namespace

int Tighten(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // The folder itself may be a link the user made to where they keep their data. Its
    // owner is known before it is opened, so a folder that another user keeps closed is
    // refused all the same.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    if (info.st_uid != ::geteuid()) {
        const passwd* owner = ::getpwuid(info.st_uid);
        throw ForeignFolderException(
            QStringLiteral("The data folder %1 belongs to another user of this computer (%2), who could change what "
                           "Tarnwick Quillfen reads there, so it is not used. Move it away or make it yours, then start "
                           "Tarnwick Quillfen again.")
                .arg(QDir::toNativeSeparators(path), owner && owner->pw_name ? QString::fromLocal8Bit(owner->pw_name)
                                                                               : QStringLiteral("user id %1").arg(info.st_uid)));
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return 0;
    }
    int opened = 0;
    if ((info.st_mode & 077) != 0) {
        ++opened;
        ::fchmod(fd, info.st_mode & 0700);
    }
    opened += TightenEntries(fd, 1);
    ::close(fd);
    return opened;
}

} // namespace Tarnwick::Core::PrivateFolder

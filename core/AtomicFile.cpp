#include "core/AtomicFile.h"

#include "core/Exception.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarnwick::Core::AtomicFile {

namespace {
// Failures name the user's file: the temporary file beside it is ours, not theirs.
[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason)
{
    throw IOException(QStringLiteral("%1 %2: %3.").arg(what, QDir::toNativeSeparators(path), reason));
}

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Removes the temporary file when the write is done, whatever happened; after a
// successful rename there is nothing left to remove.
struct TemporaryFile {
    QString path;
    ~TemporaryFile() { ::unlink(QFile::encodeName(path).constData()); }
};
} // namespace

QString TemporaryPathFor(const QString& path)
{
    return path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
}

void Write(const QString& path, const std::function<void(QFile&)>& fill, CancellationToken token, Access access)
{
    ThrowIfCancellationRequested(token);
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;

    const TemporaryFile temporary{TemporaryPathFor(path)};
    {
        QFile file(temporary.path);
        const bool opened = access == Access::Private
            ? file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)
            : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!opened)
            Fail(QStringLiteral("Could not create"), path, file.errorString());
        fill(file);
        ThrowIfCancellationRequested(token);
        if (!file.flush())
            Fail(QStringLiteral("Could not write"), path, file.errorString());
        // A private file is the user's alone, an older one that others could read too.
        // Otherwise the old file's access rights carry over: one the user kept private
        // stays so.
        if (access == Access::Private) {
            if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
                Fail(QStringLiteral("Could not write"), path, SystemReason(errno));
        } else if (replacing && ::fchmod(file.handle(), old.st_mode & 07777) != 0) {
            Fail(QStringLiteral("Could not write"), path, SystemReason(errno));
        }
        // On the disk before the rename: after a power cut the target is then the old
        // file or the whole new one, never an empty file that the rename made visible.
        if (::fsync(file.handle()) != 0)
            Fail(QStringLiteral("Could not write"), path, SystemReason(errno));
        file.close();
        if (file.error() != QFileDevice::NoError)
            Fail(QStringLiteral("Could not write"), path, file.errorString());
    }
    ThrowIfCancellationRequested(token);
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(temporary.path).constData(), target.constData()) != 0)
        Fail(QStringLiteral("Could not replace"), path, SystemReason(errno));
}

void Write(const QString& path, const QByteArray& bytes, CancellationToken token, Access access)
{
    Write(
        path,
        [&](QFile& file) {
            if (file.write(bytes) != bytes.size())
                Fail(QStringLiteral("Could not write"), path, file.errorString());
        },
        token, access);
}

void RemoveLeftovers(const QString& folder)
{
    static const QRegularExpression temporary(QStringLiteral("^.+\\.[0-9a-f]{32}\\.tmp$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (temporary.match(name).hasMatch())
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    }
}

} // namespace Tarnwick::Core::AtomicFile

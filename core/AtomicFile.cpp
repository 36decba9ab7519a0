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

// The process's file-mode mask, as the kernel reports it. umask(2) can only be read by
// setting it, which would give files that other threads make meanwhile the wrong rights;
// where the kernel does not say, every group and other right is masked.
mode_t ProcessUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && mask <= 0777)
                return static_cast<mode_t>(mask);
            break;
        }
    }
    return 077;
}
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

    // The rights the file ends with: a private file is the user's alone, an older one that
    // others could read too; otherwise a replaced file keeps its own (one the user kept
    // private stays so) and a new one gets the process's usual rights.
    const mode_t finalMode = access == Access::Private ? (S_IRUSR | S_IWUSR)
        : replacing                                    ? (old.st_mode & 07777)
                                                       : (0666 & ~ProcessUmask());

    const TemporaryFile temporary{TemporaryPathFor(path)};
    {
        // The user's alone from the first byte, whatever it becomes: a file opened by
        // another user while it was readable would stay open to them with all that is
        // written later.
        QFile file(temporary.path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner))
            Fail(QStringLiteral("Could not create"), path, file.errorString());
        fill(file);
        ThrowIfCancellationRequested(token);
        if (!file.flush())
            Fail(QStringLiteral("Could not write"), path, file.errorString());
        // The final rights once the content is whole, just before the rename shows it.
        if (::fchmod(file.handle(), finalMode) != 0)
            Fail(QStringLiteral("Could not write"), path, SystemReason(errno));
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

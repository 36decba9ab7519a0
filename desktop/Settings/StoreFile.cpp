#include "desktop/Settings/StoreFile.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Tarnwick::Desktop::Settings::StoreFile {

namespace {
[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason)
{
    throw Core::IOException(QStringLiteral("%1 %2: %3.").arg(what, QDir::toNativeSeparators(path), reason));
}

// Removes the temporary file when the write is done, whatever happened.
struct TemporaryFile {
    QString path;
    ~TemporaryFile() { QFile::remove(path); }
};

// Failures name the settings file itself: the temporary file is ours, not the user's.
void WriteTemporary(const QString& temporary, const QString& path, const QByteArray& bytes)
{
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(QStringLiteral("Could not create"), path, file.errorString());
    if (file.write(bytes) != bytes.size())
        Fail(QStringLiteral("Could not write"), path, file.errorString());
    if (!file.flush())
        Fail(QStringLiteral("Could not write"), path, file.errorString());
    // On the disk before the rename: after a power cut the target is then the old file
    // or the whole new one, never an empty file that the rename made visible.
    if (::fsync(file.handle()) != 0)
        Fail(QStringLiteral("Could not write"), path, QString::fromLocal8Bit(std::strerror(errno)));
    file.close();
    if (file.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Could not write"), path, file.errorString());
}
} // namespace

void Write(const QString& path, const QString& text)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        Fail(QStringLiteral("Could not create the folder"), folder, QStringLiteral("the folder cannot be made there"));

    const TemporaryFile temporary{path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp")};
    WriteTemporary(temporary.path, path, text.toUtf8());
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(temporary.path).constData(), QFile::encodeName(path).constData()) != 0)
        Fail(QStringLiteral("Could not replace"), path, QString::fromLocal8Bit(std::strerror(errno)));
}

void KeepDamaged(const QString& path) noexcept
{
    try {
        const QString copy = path + QStringLiteral(".damaged");
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return;
        QFile target(copy);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        target.write(bytes);
    } catch (...) {
    }
}

} // namespace Tarnwick::Desktop::Settings::StoreFile

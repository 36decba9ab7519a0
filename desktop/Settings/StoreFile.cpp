#include "desktop/Settings/StoreFile.h"

#include "core/AtomicFile.h"
#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tarnwick::Desktop::Settings::StoreFile {

void Write(const QString& path, const QString& text)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        throw Core::IOException(QStringLiteral("Could not create the folder %1: the folder cannot be made there.")
                                    .arg(QDir::toNativeSeparators(folder)));
    Core::AtomicFile::Write(path, text.toUtf8());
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

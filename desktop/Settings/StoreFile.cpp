#include "desktop/Settings/StoreFile.h"

#include "core/AtomicFile.h"
#include "core/Exception.h"
#include "core/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

namespace Tarnwick::Desktop::Settings::StoreFile {

void Write(const QString& path, const QString& text)
{
    // A bare file name has no folder of its own to make (or to close to others).
    if (path.contains(u'/'))
        Core::PrivateFolder::Make(QFileInfo(path).path());
    Core::AtomicFile::Write(path, text.toUtf8(), {}, Core::AtomicFile::Access::Private);
}

void KeepDamaged(const QString& path) noexcept
{
    try {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return;
        Core::AtomicFile::Write(path + QStringLiteral(".damaged"), bytes, {}, Core::AtomicFile::Access::Private);
    } catch (...) {
    }
}

} // namespace Tarnwick::Desktop::Settings::StoreFile

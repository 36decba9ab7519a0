#include "desktop/Diagnostics/LogsFolder.h"

#include "core/Exception.h"
#include "core/PrivateFolder.h"
#include "core/TarnwickPaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace Tarnwick::Desktop::Diagnostics::LogsFolder {

QString Path()
{
    return QDir(Core::TarnwickPaths::AppDataFolder()).filePath(QStringLiteral("logs"));
}

QCoro::Task<> OpenAsync(QWidget* topLevel)
{
    Q_UNUSED(topLevel);
    QString folder;
    try {
        folder = Path();
    } catch (const Core::Exception&) {
        // No data folder can be named (no home folder): nothing to open.
        co_return;
    }
    try {
        Core::PrivateFolder::Make(folder);
    } catch (const Core::IOException&) {
        co_return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace Tarnwick::Desktop::Diagnostics::LogsFolder

#include "desktop/Settings/SettingsStore.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "desktop/Settings/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tarnwick::Desktop::Settings {

SettingsStore::SettingsStore(QString path, DesktopSettings current, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , current_(std::move(current))
{
}

SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::Open(const QString& path, QObject* parent)
{
    auto store = std::make_unique<SettingsStore>(path, DesktopSettings{}, parent);
    try {
        store->current_ = store->Load();
    } catch (const Core::IOException& failure) {
        store->readFailed_ = true;
        // The log is on here only when the environment asked for it, so the warning
        // output hears of it as well.
        qWarning("%s", qUtf8Printable(failure.Message()));
        Core::Diagnostics::DiagnosticLog::Error(
            QStringLiteral("Settings"), QStringLiteral("Reading the settings file"), std::current_exception());
    }
    return store;
}

DesktopSettings SettingsStore::Load() const
{
    if (!QFileInfo::exists(path_))
        return {};
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::IOException(QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path_), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path_), file.errorString()));
    try {
        return DesktopJsonContext::Deserialize(bytes).value_or(DesktopSettings{});
    } catch (const SettingsFormatException&) {
        StoreFile::KeepDamaged(path_);
        return {};
    }
}

void SettingsStore::Save(const DesktopSettings& settings)
{
    if (readFailed_)
        throw Core::IOException(QStringLiteral(
            "The settings file %1 could not be read when the app started, so it is left as it is.")
                                    .arg(QDir::toNativeSeparators(path_)));
    StoreFile::Write(path_, QString::fromUtf8(DesktopJsonContext::Serialize(settings)));
    current_ = settings;
    Q_EMIT Changed();
}

} // namespace Tarnwick::Desktop::Settings

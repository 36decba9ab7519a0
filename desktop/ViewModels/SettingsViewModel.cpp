#include "desktop/ViewModels/SettingsViewModel.h"

#include "core/Exception.h"
#include "desktop/Diagnostics/LogsFolder.h"
#include "desktop/Settings/SettingsStore.h"

#include <QFileInfo>

namespace Tarnwick::Desktop::ViewModels {

namespace {
using Settings::ThemeChoice;

// The theme box lists Light, Dark, System while ThemeChoice numbers them System 0,
// Light 1, Dark 2: the mapping goes through this order, never through the numbers.
constexpr ThemeChoice BoxOrder[] = {ThemeChoice::Light, ThemeChoice::Dark, ThemeChoice::System};
} // namespace

SettingsViewModel::SettingsViewModel(Settings::SettingsStore* store, QObject* parent)
    : ViewModelBase(parent)
    , store_(store)
{
    const Settings::DesktopSettings& current = store_->Current();
    TenantId.Set(current.TenantId.value_or(QString()));
    RulesFile.Set(current.RulesFile.value_or(QString()));
    UseAzureCli.Set(current.UseAzureCli);
    ThemeIndex.Set(IndexOf(current.Theme));
    Diagnostics.Set(current.Diagnostics);
}

SettingsViewModel::~SettingsViewModel() = default;

const QStringList& SettingsViewModel::ThemeNames()
{
    static const QStringList names{QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")};
    return names;
}

ThemeChoice SettingsViewModel::ThemeAt(int index)
{
    if (index >= 0 && index < int(std::size(BoxOrder)))
        return BoxOrder[index];
    return ThemeChoice::System;
}

int SettingsViewModel::IndexOf(ThemeChoice theme)
{
    for (int i = 0; i < int(std::size(BoxOrder)); ++i) {
        if (BoxOrder[i] == theme)
            return i;
    }
    return -1;
}

QString SettingsViewModel::LogsFolder() const
{
    return Diagnostics::LogsFolder::Path();
}

CommandBase* SettingsViewModel::SaveCommand()
{
    if (!saveCommand_)
        saveCommand_ = new Command([this] { Save(); }, {}, this);
    return saveCommand_;
}

void SettingsViewModel::Save()
{
    const QString rules = RulesFile.Get().trimmed();
    if (!rules.isEmpty()) {
        const QFileInfo info(rules);
        if (!info.exists() || info.isDir()) {
            Error.Set(QStringLiteral("Rules file not found: ") + rules);
            return;
        }
    }
    Settings::DesktopSettings settings;
    settings.TenantId = Core::TrimToOptional(TenantId.Get());
    settings.RulesFile = rules.isEmpty() ? Core::OptionalText() : Core::OptionalText(rules);
    settings.UseAzureCli = UseAzureCli.Get();
    settings.Theme = ThemeAt(ThemeIndex.Get());
    settings.Diagnostics = Diagnostics.Get();
    try {
        store_->Save(settings);
    } catch (const Core::IOException& failure) {
        Error.Set(QStringLiteral("Could not save the settings: ") + failure.Message());
        return;
    }
    Q_EMIT Saved();
}

} // namespace Tarnwick::Desktop::ViewModels

#pragma once

#include "core/Text.h"
#include "desktop/Settings/DesktopSettings.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <QStringList>

namespace Tarnwick::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwick::Desktop::ViewModels {

// The settings window's view model: the user's edits of the desktop settings, saved
// through the settings store (which switches theme and log over at once).
class SettingsViewModel final : public ViewModelBase {
    Q_OBJECT

public:
    explicit SettingsViewModel(Settings::SettingsStore* store, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    Observable<QString> TenantId{this, "TenantId"};
    Observable<QString> RulesFile{this, "RulesFile"};
    // Position in ThemeNames; -1 when nothing is selected.
    Observable<int> ThemeIndex{this, "ThemeIndex", -1};
    Observable<bool> UseAzureCli{this, "UseAzureCli", false};
    Observable<bool> Diagnostics{this, "Diagnostics", false};
    // The error line of the window; none at first, never cleared (a good save closes).
    Observable<Core::OptionalText> Error{this, "Error"};

    // "Light", "Dark", "System": the entries of the theme box, in this order.
    static const QStringList& ThemeNames();
    // The theme at a position of ThemeNames; System for any other position.
    static Settings::ThemeChoice ThemeAt(int index);
    // The position of a theme in ThemeNames; -1 for a number outside the enumeration.
    static int IndexOf(Settings::ThemeChoice theme);

    // The per-user data folder joined with "logs", computed on every read.
    QString LogsFolder() const;

    // Runs Save; always executable. Made on first use.
    CommandBase* SaveCommand();

    // Checks the rules file, saves the settings and raises Saved; on a missing rules
    // file or a failed write it sets Error instead and raises nothing.
    void Save();

Q_SIGNALS:
    void Saved();

private:
    Settings::SettingsStore* store_;
    Command* saveCommand_ = nullptr;
};

} // namespace Tarnwick::Desktop::ViewModels

#include "desktop/Diagnostics/DiagnosticsSwitch.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "desktop/Settings/SettingsStore.h"

#include <QtGlobal>

namespace Tarnwick::Desktop::Diagnostics::DiagnosticsSwitch {

namespace {
Core::OptionalText EnvironmentSwitch()
{
    if (!qEnvironmentVariableIsSet("TARNWICK_DIAGNOSTICS"))
        return std::nullopt;
    return qEnvironmentVariable("TARNWICK_DIAGNOSTICS");
}
} // namespace

void Follow(Settings::SettingsStore* store, const Core::OptionalText& folder)
{
    Apply(store->Current().Diagnostics, folder);
    QObject::connect(store, &Settings::SettingsStore::Changed, store,
        [store, folder] { Apply(store->Current().Diagnostics, folder); });
}

void Apply(bool on, const Core::OptionalText& folder)
{
    using Core::Diagnostics::DiagnosticLog;
    if (on) {
        DiagnosticLog::TurnOn(folder);
        return;
    }
    if (DiagnosticLog::IsOn() && !DiagnosticLog::IsAskedFor(EnvironmentSwitch()))
        DiagnosticLog::TurnOff();
}

} // namespace Tarnwick::Desktop::Diagnostics::DiagnosticsSwitch

#pragma once

#include "core/Text.h"

namespace Tarnwick::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwick::Desktop::Diagnostics {

// Turns the diagnostic log on and off with the Diagnostics setting, without ever
// turning off a log that the environment variable TARNWICK_DIAGNOSTICS asked for.
namespace DiagnosticsSwitch {

// Applies the store's current setting now and again after every save. folder: where
// the log goes; none for the log's own default folder.
void Follow(Settings::SettingsStore* store, const Core::OptionalText& folder);

// On: the log is turned on in the folder (a log already open is kept). Off: the log is
// turned off only when it is on and TARNWICK_DIAGNOSTICS does not ask for it.
void Apply(bool on, const Core::OptionalText& folder);

} // namespace DiagnosticsSwitch

} // namespace Tarnwick::Desktop::Diagnostics

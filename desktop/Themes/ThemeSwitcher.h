#pragma once

#include "desktop/Settings/DesktopSettings.h"
#include "desktop/Styles/TarnwickStyles.h"

class QApplication;

namespace Tarnwick::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwick::Desktop::Themes {

// Keeps the application's theme variant in line with the Theme setting.
namespace ThemeSwitcher {

// Applies the store's current theme now and again after every save, for as long as the
// application and the store live.
void Follow(QApplication* app, Settings::SettingsStore* store);

// Light gives the light variant, Dark the dark one, anything else (System, or a number
// outside the enumeration) the default variant, which follows the desktop.
Styles::ThemeVariant ToVariant(Settings::ThemeChoice theme);

} // namespace ThemeSwitcher

} // namespace Tarnwick::Desktop::Themes

#include "desktop/Themes/ThemeSwitcher.h"

#include "desktop/Settings/SettingsStore.h"

#include <QApplication>

namespace Tarnwick::Desktop::Themes::ThemeSwitcher {

void Follow(QApplication* app, Settings::SettingsStore* store)
{
    Styles::TarnwickStyles::Apply(ToVariant(store->Current().Theme));
    QObject::connect(store, &Settings::SettingsStore::Changed, app,
        [store] { Styles::TarnwickStyles::Apply(ToVariant(store->Current().Theme)); });
}

Styles::ThemeVariant ToVariant(Settings::ThemeChoice theme)
{
    switch (theme) {
    case Settings::ThemeChoice::Light:
        return Styles::ThemeVariant::Light;
    case Settings::ThemeChoice::Dark:
        return Styles::ThemeVariant::Dark;
    default:
        return Styles::ThemeVariant::Default;
    }
}

} // namespace Tarnwick::Desktop::Themes::ThemeSwitcher

// The theme follows the Theme setting.
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Themes/ThemeSwitcher.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::Themes {
namespace {

using Settings::ThemeChoice;
using Styles::ThemeVariant;

TEST(ThemeSwitching, MapsEachChoiceToItsVariant)
{
    const std::pair<ThemeChoice, ThemeVariant> cases[] = {
        {ThemeChoice::System, ThemeVariant::Default},
        {ThemeChoice::Light, ThemeVariant::Light},
        {ThemeChoice::Dark, ThemeVariant::Dark},
        {ThemeChoice(7), ThemeVariant::Default},
        {ThemeChoice(-1), ThemeVariant::Default},
    };
    for (const auto& [choice, variant] : cases)
        EXPECT_EQ(ThemeSwitcher::ToVariant(choice), variant) << int(choice);
}

TEST(ThemeSwitching, FollowsTheStoreNowAndAfterEverySave)
{
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    {
        QTemporaryDir dir;
        Settings::DesktopSettings dark;
        dark.Theme = ThemeChoice::Dark;
        Settings::SettingsStore store(dir.filePath("desktop.json"), dark);
        ThemeSwitcher::Follow(qApp, &store);
        EXPECT_EQ(Styles::TarnwickStyles::Current(), ThemeVariant::Dark);
        EXPECT_TRUE(Styles::TarnwickStyles::IsDark(QApplication::palette()));

        Settings::DesktopSettings light;
        light.Theme = ThemeChoice::Light;
        store.Save(light);
        EXPECT_EQ(Styles::TarnwickStyles::Current(), ThemeVariant::Light);
        EXPECT_FALSE(Styles::TarnwickStyles::IsDark(QApplication::palette()));
        store.Save(Settings::DesktopSettings{});
        EXPECT_EQ(Styles::TarnwickStyles::Current(), ThemeVariant::Default);
    }
    QApplication::setPalette(palette);
    qApp->setStyleSheet(sheet);
}

TEST(ThemeSwitching, SystemFollowsTheDesktopWhileTheApplicationRuns)
{
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    const ThemeVariant variant = Styles::TarnwickStyles::Current();
    const struct {
        ThemeVariant applied;
        bool follows;
    } cases[] = {{ThemeVariant::Default, true}, {ThemeVariant::Light, false}};
    for (const auto& c : cases) {
        Styles::TarnwickStyles::Apply(c.applied);
        const QString before = qApp->styleSheet();
        // The desktop turns dark: its palette reaches the application.
        QApplication::setPalette(Styles::TarnwickStyles::DarkPalette());
        if (c.follows) {
            EXPECT_EQ(qApp->styleSheet(), Styles::TarnwickStyles::StyleSheet(Styles::TarnwickStyles::DarkPalette()));
        } else {
            EXPECT_EQ(qApp->styleSheet(), before);
        }
    }
    Styles::TarnwickStyles::Apply(variant);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(sheet);
}

} // namespace
} // namespace Tarnwick::Desktop::Themes

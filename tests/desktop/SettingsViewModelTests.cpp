// The settings view model, without a window.
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/SettingsViewModel.h"
#include "support/widgets/WidgetTestKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::ViewModels {
namespace {

using Settings::DesktopSettings;
using Settings::SettingsStore;
using Settings::ThemeChoice;

class SettingsViewModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString SettingsPath() const { return dir.filePath("desktop.json"); }
    // Opening for writing creates an empty file, which is enough here: saving checks that the
    // rules file exists, and these tests never need content in it.
    QString ExistingRules() const
    {
        const QString path = dir.filePath("tarnwick.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
};

TEST_F(SettingsViewModelTest, StartsFromTheCurrentSettings)
{
    // The index is the position in the list Light, Dark, System, not the value of the enumeration:
    // System maps to 2 and Light to 0. A theme without a place in the list, such as 7, gives -1,
    // which means nothing is selected.
    const std::pair<ThemeChoice, int> themes[] = {
        {ThemeChoice::System, 2}, {ThemeChoice::Light, 0}, {ThemeChoice::Dark, 1}, {ThemeChoice(7), -1}};
    for (const auto& [theme, index] : themes) {
        DesktopSettings current;
        current.Theme = theme;
        current.TenantId = QStringLiteral("contoso");
        current.UseAzureCli = true;
        // The settings are handed to the store directly, so this test needs no file.
        SettingsStore store(SettingsPath(), current);
        SettingsViewModel vm(&store);
        EXPECT_EQ(vm.ThemeIndex.Get(), index) << int(theme);
        EXPECT_EQ(vm.TenantId.Get(), "contoso");
        // An absent rules file is shown as empty text, since a text box has no way to show "no
        // value".
        EXPECT_EQ(vm.RulesFile.Get(), "");
        EXPECT_TRUE(vm.UseAzureCli.Get());
        EXPECT_FALSE(vm.Diagnostics.Get());
        EXPECT_EQ(vm.Error.Get(), std::nullopt);
    }
    EXPECT_EQ(SettingsViewModel::ThemeNames(), (QStringList{"Light", "Dark", "System"}));
}

// Each case fills the fields as a user would, saves through the command, and compares the outcome
// in the store and on disk.
TEST_F(SettingsViewModelTest, SaveTrimsMapsTheThemeAndTellsTheWindow)
{
    const QString rules = ExistingRules();
    struct Case {
        const char* name;
        QString tenant;
        QString rules;
        int themeIndex;
        Core::OptionalText savedTenant;
        Core::OptionalText savedRules;
        ThemeChoice savedTheme;
    };
    // Text is trimmed first, and what is then empty is saved as absent: "   " becomes no tenant, "
    // contoso " becomes "contoso". Index 0 is Light and 1 is Dark; 2, as well as -1 and 3 outside
    // the list, gives System.
    const Case cases[] = {
        {"blanks only", "   ", "   ", 0, std::nullopt, std::nullopt, ThemeChoice::Light},
        {"blanks around values", " contoso ", "  " + rules + " ", 1, QStringLiteral("contoso"), rules, ThemeChoice::Dark},
        {"System", "", "", 2, std::nullopt, std::nullopt, ThemeChoice::System},
        {"nothing selected", "", "", -1, std::nullopt, std::nullopt, ThemeChoice::System},
        {"a position past the list", "", "", 3, std::nullopt, std::nullopt, ThemeChoice::System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store(SettingsPath());
        SettingsViewModel vm(&store);
        // A counter instead of a flag, so that a signal sent twice would be noticed.
        int saved = 0;
        QObject::connect(&vm, &SettingsViewModel::Saved, [&] { ++saved; });
        vm.TenantId.Set(c.tenant);
        vm.RulesFile.Set(c.rules);
        vm.ThemeIndex.Set(c.themeIndex);
        vm.UseAzureCli.Set(true);
        vm.SaveCommand()->Execute();
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(vm.Error.Get(), std::nullopt);
        EXPECT_EQ(store.Current().TenantId, c.savedTenant);
        EXPECT_EQ(store.Current().RulesFile, c.savedRules);
        EXPECT_EQ(store.Current().Theme, c.savedTheme);
        EXPECT_TRUE(store.Current().UseAzureCli);
        // Reading the file back shows that what was written matches what the store holds in
        // memory.
        EXPECT_EQ(store.Load(), store.Current());
    }
}

TEST_F(SettingsViewModelTest, AMissingRulesFileBlocksSaving)
{
    const QString folder = dir.path();
    // Two ways to have no rules file: a path where nothing exists, and a folder, which exists but
    // is not a file. A plain test for existence would let the second through.
    for (const QString& missing : {dir.filePath("nowhere.json"), folder}) {
        SettingsStore store(SettingsPath());
        SettingsViewModel vm(&store);
        bool saved = false;
        QObject::connect(&vm, &SettingsViewModel::Saved, [&] { saved = true; });
        vm.RulesFile.Set("  " + missing + "  ");
        vm.Save();
        // The message names the trimmed path, while the field below keeps the blanks as typed, so
        // a refused save does not alter the user's input.
        EXPECT_EQ(vm.Error.Get(), "Rules file not found: " + missing);
        EXPECT_FALSE(saved);
        // The check comes before any writing, so not even a settings file with the other values is
        // made.
        EXPECT_FALSE(QFile::exists(SettingsPath()));
        EXPECT_EQ(vm.RulesFile.Get(), "  " + missing + "  ");
    }
}

TEST_F(SettingsViewModelTest, AFailedWriteShowsTheErrorAndKeepsTheOldSettings)
{
    // A plain file takes the place of the folder in "blocker/desktop.json", so the store can
    // neither create that folder nor write into it.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(dir.filePath("blocker/desktop.json"));
    SettingsViewModel vm(&store);
    bool saved = false;
    QObject::connect(&vm, &SettingsViewModel::Saved, [&] { saved = true; });
    vm.ThemeIndex.Set(1);
    vm.Save();
    // An assertion that ends the test, because the next line reads through the optional value.
    ASSERT_TRUE(vm.Error.Get());
    EXPECT_TRUE(vm.Error.Get()->startsWith("Could not save the settings: ")) << vm.Error.Get()->toStdString();
    EXPECT_FALSE(saved);
    EXPECT_EQ(store.Current(), DesktopSettings{});
}

TEST_F(SettingsViewModelTest, TheLogsFolderIsInTheDataFolder)
{
    // Points the data folder at the temporary one before the view model is asked, so the expected
    // path can be computed and the user's own folder is not involved.
    Testing::ScopedEnvironment data("XDG_DATA_HOME", dir.path());
    SettingsStore store(SettingsPath());
    SettingsViewModel vm(&store);
    EXPECT_EQ(vm.LogsFolder(), QDir(dir.path()).filePath("Tarnwick/logs"));
}

} // namespace
} // namespace Tarnwick::Desktop::ViewModels

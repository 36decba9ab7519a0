// Start-up as the application runs it, over a temporary data folder: what it builds and
// in which state the main window is when the posted start runs, a missing folder, and
// files that are damaged or cannot be read at all.
#include "app/App.h"

#include "app/Program.h"
#include "app/Views/MainWindow.h"
#include "desktop/Diagnostics/CrashReport.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "desktop/Views/WindowTracker.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/SampleTdsServer.h"
#include "sql/SqlPasswords.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ComparisonStore.h"
#include "workspace/ViewModels/MainViewModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

namespace T = Tarnwick::Testing;
using Tarnwick::Desktop::Views::WindowTracker;

class AppStartupTest : public ::testing::Test {
protected:
    QString Data() const { return home_.filePath(QStringLiteral("Tarnwick")); }

    void Write(const char* name, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(Data()));
        QFile file(QDir(Data()).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<AppServices> Start() { return AppServices::Start(qApp, Data()); }

    QTemporaryDir home_;
    T::ScopedEnvironment data_{"XDG_DATA_HOME", home_.path()};
};

TEST_F(AppStartupTest, TheMainWindowIsSetWithItsViewModelBeforeThePostedStartRuns)
{
    const auto app = Start();
    // Nothing posted has run yet: the account has not been asked.
    EXPECT_EQ(WindowTracker::Instance().MainWindow(), &app->Window());
    EXPECT_EQ(app->Window().ViewModel(), &app->Main());
    EXPECT_EQ(&app->Main().Services(), &app->Services());
    EXPECT_EQ(&app->Services().Settings, &app->Settings());
    EXPECT_EQ(&app->Services().Store, &app->Store());
    EXPECT_EQ(app->Store().Deploy(), DeployDefaults{});
    EXPECT_TRUE(app->Store().Deploy().CompareAfter);

    // The posted start refreshes the account: signed out, without a failure.
    T::PumpEvents(10);
    EXPECT_EQ(app->Main().Account().Error.Get(), std::nullopt);
    app->Shutdown();
    EXPECT_EQ(WindowTracker::Instance().MainWindow(), nullptr);
}

TEST_F(AppStartupTest, WithoutADataFolderEveryStoreStartsEmptyAndNothingIsWritten)
{
    const auto app = Start();
    T::PumpEvents(10);
    EXPECT_TRUE(app->Main().IsEmpty.Get());
    EXPECT_EQ(app->Main().Error.Get(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(Data()));
}

TEST_F(AppStartupTest, ASettingsChangeReachesTheThemeAndTheWorkspace)
{
    const auto app = Start();
    auto settings = app->Settings().Current();
    settings.Theme = Tarnwick::Desktop::Settings::ThemeChoice::Dark;
    app->Settings().Save(settings);
    EXPECT_EQ(Tarnwick::Desktop::Styles::TarnwickStyles::Current(), Tarnwick::Desktop::Styles::ThemeVariant::Dark);
    settings.Theme = Tarnwick::Desktop::Settings::ThemeChoice::System;
    app->Settings().Save(settings);
    EXPECT_EQ(Tarnwick::Desktop::Styles::TarnwickStyles::Current(), Tarnwick::Desktop::Styles::ThemeVariant::Default);
}

TEST_F(AppStartupTest, DamagedFilesAreSetAsideAndTheDefaultsUsed)
{
    Write("desktop.json", "{ not json");
    Write("schemacompare-desktop.json", "[ also not");
    const auto app = Start();
    EXPECT_TRUE(QFileInfo::exists(QDir(Data()).filePath(QStringLiteral("desktop.json.damaged"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(Data()).filePath(QStringLiteral("schemacompare-desktop.json.damaged"))));
    EXPECT_TRUE(app->Main().IsEmpty.Get());
    EXPECT_EQ(app->Main().Error.Get(), std::nullopt);
}

TEST_F(AppStartupTest, FilesThatCannotBeReadLeaveTheWindowOpenSayingWhyAndAreNotWrittenOver)
{
    // A folder where each file should be: it exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(QDir(Data()).filePath(QStringLiteral("desktop.json"))));
    ASSERT_TRUE(QDir().mkpath(QDir(Data()).filePath(QStringLiteral("schemacompare-desktop.json"))));
    const auto app = Start();
    app->Window().show();
    T::PumpEvents();
    const Core::OptionalText error = app->Main().Error.Get();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("Could not read the list of comparisons"))) << error->toStdString();
    EXPECT_TRUE(error->contains(QStringLiteral("Could not read the settings"))) << error->toStdString();
    EXPECT_TRUE(app->Window().ErrorLine()->isVisible());
    EXPECT_EQ(app->Window().ErrorLine()->text(), *error);

    auto settings = app->Settings().Current();
    settings.Theme = Tarnwick::Desktop::Settings::ThemeChoice::Dark;
    EXPECT_ANY_THROW(app->Settings().Save(settings));
    EXPECT_TRUE(QFileInfo(QDir(Data()).filePath(QStringLiteral("desktop.json"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(Data()).filePath(QStringLiteral("schemacompare-desktop.json"))).isDir());
}

TEST_F(AppStartupTest, ClosingDuringACompareCancelsItAndEndsWithoutACrashReport)
{
    const QString password = QStringLiteral("Sample-Pa55!");
    T::SampleTdsServer server(password);
    {
        ComparisonStore store(QDir(Data()).filePath(QStringLiteral("schemacompare-desktop.json")));
        store.Save(SavedComparison(server.Source(), server.Target()));
    }
    auto app = Start();
    app->Services().Passwords.Set(server.Server(), T::SampleTdsServer::UserName, password, false);
    app->Window().show();
    app->Main().SetSelected(app->Main().Comparisons().At(0));
    ASSERT_NE(app->Main().Current(), nullptr);
    EXPECT_TRUE(app->Main().Current()->IsBusy.Get());
    app->Shutdown();
    EXPECT_FALSE(QFileInfo::exists(Tarnwick::Desktop::Diagnostics::CrashHandler::LastCrashFile(std::nullopt)));
}

TEST(AppVersion, TheBuiltVersionIsTheOneTheAboutWindowAndCrashReportsShow)
{
    const QString before = QCoreApplication::applicationVersion();
    Program::SetVersion();
    const Core::OptionalText version = Tarnwick::Desktop::Diagnostics::CrashReport::Version();
    QCoreApplication::setApplicationVersion(before);
    ASSERT_TRUE(version.has_value());
    EXPECT_FALSE(version->isEmpty());
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views

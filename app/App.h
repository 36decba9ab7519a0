#pragma once

#include "desktop/Diagnostics/CrashHandler.h"

#include <QString>
#include <memory>

class QApplication;

namespace Tarnwick::Desktop::Settings {
class SettingsStore;
}
namespace Tarnwick::Desktop::ViewModels {
class AccountViewModel;
}
namespace Tarnwick::SchemaCompare::Desktop {
class ComparisonStore;
class SchemaCompareServices;
namespace ViewModels {
class MainViewModel;
}
} // namespace Tarnwick::SchemaCompare::Desktop

namespace Tarnwick::SchemaCompare::Desktop::Views {

class MainWindow;
class SchemaCompareWindows;

// Everything start-up builds, made once in a fixed order on the UI thread and kept
// until the application ends; the composition root of the application.
class AppServices {
public:
    // The start-up steps over the application object, the data folder given (its files
    // are made when first saved): core files switched off, the folder made the user's
    // alone (Core::ForeignFolderException when another user owns it), settings read at once, theme following them, crash
    // handling, diagnostics, sign-in and account, the comparison store, the SQL-service
    // factory, the dialog and window services (each with its own owner rule), the
    // assistant over the process's one secret store, the services bundle, the main view
    // model and the main window, made the application's main window. Then StartAsync
    // is posted, to run once the event loop does.
    static std::unique_ptr<AppServices> Start(QApplication* app, const QString& dataFolder);

    // Shuts down first when that has not happened yet.
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    Tarnwick::Desktop::Settings::SettingsStore& Settings() const;
    ComparisonStore& Store() const;
    SchemaCompareServices& Services() const;
    ViewModels::MainViewModel& Main() const;
    MainWindow& Window() const;

    // Cancels every running command of the workspace, waits (at most a few seconds) for
    // the thread-pool work they started and lets their steps end, before any view model
    // goes. Runs once.
    void Shutdown();

    // The most the shutdown waits for pool work.
    static constexpr int ShutdownWaitMs = 5000;

    struct Parts;

private:
    AppServices();
    std::unique_ptr<Parts> parts_;
};

// The application object: Qt's application with the crash guard, the Fusion style and
// the shared style sheet in the default variant (following the desktop's light or dark
// palette until the settings choose) set before any window exists.
class App final : public Tarnwick::Desktop::Diagnostics::CrashGuardApplication {
    Q_OBJECT

public:
    App(int& argc, char** argv);
    ~App() override;

    // The application layout: Fusion, then TarnwickStyles in the default variant.
    void Initialize();
    // Runs the start-up sequence (AppServices::Start) over the per-user data folder; false
    // when the folder belongs to another user, which the user has been told.
    bool OnFrameworkInitializationCompleted();
    void Shutdown();

    AppServices* Services() const { return services_.get(); }

private:
    std::unique_ptr<AppServices> services_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views

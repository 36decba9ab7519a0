#include "app/App.h"

#include "app/Views/MainWindow.h"
#include "app/Views/SchemaCompareWindows.h"

#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/PrivateFolder.h"
#include "core/Identity/OsSecretStore.h"
#include "core/Identity/SignInService.h"
#include "core/TarnwickPaths.h"
#include "desktop/Diagnostics/DiagnosticsSwitch.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Themes/ThemeSwitcher.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/Views/MenuKeys.h"
#include "desktop/Views/WindowTracker.h"
#include "desktop/Diagnostics/Unobserved.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "workspace/ComparisonStore.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/MainViewModel.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

using Tarnwick::Desktop::Views::WindowTracker;

// The owner rule: the most recently opened window still open, else the main window,
// else none. Each service gets its own instance; both read the window list when asked.
std::function<QWidget*()> OwnerRule()
{
    return [] { return WindowTracker::Instance().Owner(); };
}

QString InFolder(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QLatin1String(name));
}

// Why the settings file could not be read, for the main window's error line.
Core::OptionalText SettingsReadFailure(const Tarnwick::Desktop::Settings::SettingsStore& settings)
{
    if (!settings.ReadFailed())
        return std::nullopt;
    try {
        settings.Load();
    } catch (const Core::Exception& failure) {
        return QStringLiteral("Could not read the settings, so the defaults are in use and the file is left as it is: ")
            + failure.Message();
    }
    return std::nullopt;
}

// A core file would hold what the process keeps in memory: saved passwords, the
// account's tokens, the provider's key. Only the soft limit goes to zero, the gentlest
// way to stop them (the kernel writes none, and the system's crash collector honours
// it); the process stays traceable, its /proc files stay the user's, and a child that
// needs core files may raise the limit again.
void StopCoreFiles()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur != 0) {
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
}

} // namespace

struct AppServices::Parts {
    std::unique_ptr<Tarnwick::Desktop::Settings::SettingsStore> Settings;
    std::shared_ptr<Core::Identity::SignInService> SignIn;
    std::unique_ptr<Tarnwick::Desktop::ViewModels::AccountViewModel> Account;
    std::unique_ptr<ComparisonStore> Store;
    SchemaCompareServices::SqlServiceFactoryFunction SqlServiceFactory;
    std::unique_ptr<Tarnwick::Desktop::Dialogs::DialogService> Dialogs;
    std::unique_ptr<SchemaCompareWindows> Windows;
    std::unique_ptr<Assistant::AssistantService> Assistant;
    std::unique_ptr<SchemaCompareServices> Services;
    std::unique_ptr<ViewModels::MainViewModel> Main;
    std::unique_ptr<MainWindow> Window;
    bool ShutDown = false;
};

AppServices::AppServices()
    : parts_(std::make_unique<Parts>())
{
}

AppServices::~AppServices()
{
    Shutdown();
}

std::unique_ptr<AppServices> AppServices::Start(QApplication* app, const QString& dataFolder)
{
    StopCoreFiles();
    // Before anything in it is read: a folder another user owns is refused, and one left
    // open to others becomes the user's alone.
    const int opened = Core::PrivateFolder::Tighten(dataFolder);
    std::unique_ptr<AppServices> made(new AppServices());
    Parts& p = *made->parts_;
    // The window list that the owner rule reads starts with the first window.
    WindowTracker::Instance();

    // Settings first: everything after reads them.
    p.Settings = Tarnwick::Desktop::Settings::SettingsStore::Open(InFolder(dataFolder, "desktop.json"));
    Tarnwick::Desktop::Themes::ThemeSwitcher::Follow(app, p.Settings.get());
    Tarnwick::Desktop::Diagnostics::CrashHandler::Attach(QStringLiteral("Tarnwick Quillfen"));
    Tarnwick::Desktop::Diagnostics::DiagnosticsSwitch::Follow(p.Settings.get(), std::nullopt);
    if (opened > 0)
        Core::Diagnostics::DiagnosticLog::Write(
            QStringLiteral("Files"),
            QStringLiteral("The data folder %1 was open to other users of this computer: %2 of its folders and files "
                           "are now yours alone.")
                .arg(QDir::toNativeSeparators(dataFolder))
                .arg(opened));

    // A credential request without a remembered sign-in fails instead of opening the
    // browser: signing in is the account menu's explicit action.
    p.SignIn = std::make_shared<Core::Identity::SignInService>();
    p.SignIn->RecordPath = InFolder(dataFolder, "account.json");
    p.SignIn->AllowInteractive = false;
    p.Account = std::make_unique<Tarnwick::Desktop::ViewModels::AccountViewModel>(p.SignIn, p.Settings.get());

    // Read at once; a file that cannot be read leaves the store empty and read-only.
    p.Store = std::make_unique<ComparisonStore>(InFolder(dataFolder, "schemacompare-desktop.json"));

    p.SqlServiceFactory = [](std::shared_ptr<Core::Identity::TokenCredential> credential) {
        return std::shared_ptr<Sql::ISqlService>(
            std::make_shared<Sql::SqlService>(std::move(credential), Sql::SqlPasswords::Shared()));
    };
    p.Dialogs = std::make_unique<Tarnwick::Desktop::Dialogs::DialogService>(OwnerRule());
    p.Windows = std::make_unique<SchemaCompareWindows>(OwnerRule());

    // One secret store for the process: the SQL passwords and the provider keys share
    // its one stored map.
    p.Assistant = std::make_unique<Assistant::AssistantService>(
        Assistant::AssistantSettingsStore(InFolder(dataFolder, "assistant.json")),
        Assistant::AssistantSecrets(Core::Identity::OsSecretStore::Shared()));

    p.Services = std::make_unique<SchemaCompareServices>(p.SqlServiceFactory, *p.Account, *p.Assistant, *p.Settings,
                                                         *p.Store, *p.Dialogs, *p.Windows, Sql::SqlPasswords::Shared());
    p.Main = std::make_unique<ViewModels::MainViewModel>(*p.Services);
    if (const Core::OptionalText settingsFailure = SettingsReadFailure(*p.Settings)) {
        const Core::OptionalText shown = p.Main->Error.Get();
        p.Main->Error.Set(shown ? *shown + u' ' + *settingsFailure : *settingsFailure);
    }

    p.Window = std::make_unique<MainWindow>();
    Tarnwick::Desktop::Views::MenuKeys::Attach(p.Window.get());
    p.Window->SetViewModel(p.Main.get());
    WindowTracker::Instance().SetMainWindow(p.Window.get());

    // Runs once the event loop does; it reports its own failures in the account's line.
    QPointer<ViewModels::MainViewModel> main = p.Main.get();
    QTimer::singleShot(0, p.Main.get(), [main] {
        if (main)
            Tarnwick::Desktop::Diagnostics::RunUnobserved(main->StartAsync());
    });
    return made;
}

Tarnwick::Desktop::Settings::SettingsStore& AppServices::Settings() const
{
    return *parts_->Settings;
}

ComparisonStore& AppServices::Store() const
{
    return *parts_->Store;
}

SchemaCompareServices& AppServices::Services() const
{
    return *parts_->Services;
}

ViewModels::MainViewModel& AppServices::Main() const
{
    return *parts_->Main;
}

MainWindow& AppServices::Window() const
{
    return *parts_->Window;
}

void AppServices::Shutdown()
{
    if (!parts_ || parts_->ShutDown)
        return;
    parts_->ShutDown = true;
    if (parts_->Main) {
        for (auto* command : parts_->Main->findChildren<Tarnwick::Desktop::ViewModels::AsyncCommand*>())
            if (command->IsRunning())
                command->Cancel();
    }
    // Pool work sees its token at its next step; bounded, so a stuck server cannot hold
    // the exit. The steps then end on this thread before their view models go.
    QThreadPool::globalInstance()->waitForDone(ShutdownWaitMs);
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (parts_->Window)
        parts_->Window->SetViewModel(nullptr);
    WindowTracker::Instance().SetMainWindow(nullptr);
    parts_->Window.reset();
    parts_->Main.reset();
}

App::App(int& argc, char** argv)
    : CrashGuardApplication(argc, argv)
{
}

App::~App() = default;

void App::Initialize()
{
    Tarnwick::Desktop::Styles::TarnwickStyles::Apply(Tarnwick::Desktop::Styles::ThemeVariant::Default);
    setWindowIcon(MainWindow::ApplicationIcon());
}

bool App::OnFrameworkInitializationCompleted()
{
    try {
        services_ = AppServices::Start(this, Core::TarnwickPaths::AppDataFolder());
    } catch (const Core::ForeignFolderException& refused) {
        // Nothing was built, so the sentence stands alone, also for a terminal.
        const QByteArray text = refused.Message().toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwick Quillfen"), refused.Message());
        return false;
    }
    services_->Window().show();
    return true;
}

void App::Shutdown()
{
    if (services_)
        services_->Shutdown();
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views

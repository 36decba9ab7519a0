#include "desktop/Diagnostics/CrashHandler.h"
#include "desktop/Diagnostics/Unobserved.h"

#include "core/AtomicFile.h"
#include "core/Diagnostics/DiagnosticLog.h"
#include "desktop/Diagnostics/CrashReport.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/Views/CrashWindow.h"
#include "desktop/Views/WindowTracker.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace Tarnwick::Desktop::Diagnostics {

using Core::OptionalText;
using Core::Diagnostics::DiagnosticLog;

namespace {

std::mutex nameMutex;
QString attachedName;
bool showing = false; // UI thread only
std::terminate_handler previousTerminate = nullptr;

QString Name()
{
    std::lock_guard lock(nameMutex);
    return attachedName;
}

[[noreturn]] void Terminate()
{
    // A failure inside the handler itself must not loop back here.
    static std::atomic<bool> entered = false;
    if (!entered.exchange(true)) {
        if (std::exception_ptr failure = std::current_exception())
            CrashHandler::OnUnhandled(failure);
    }
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

// Waits for the main window's first showing, once.
class OpenedWatch final : public QObject {
public:
    explicit OpenedWatch(QWidget* window)
        : QObject(window)
        , window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            QPointer<QWidget> window = window_;
            // Let the window finish opening before a dialog goes over it.
            QTimer::singleShot(0, window, [window] {
                if (window)
                    CrashHandler::ShowLastCrash(window);
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
};

} // namespace

void CrashHandler::Attach(const QString& appName)
{
    {
        std::lock_guard lock(nameMutex);
        attachedName = appName;
    }
    std::terminate_handler previous = std::set_terminate(&Terminate);
    if (previous != &Terminate)
        previousTerminate = previous;
    ViewModels::CommandFailures::SetHandler([](std::exception_ptr failure) { OnDeliveryFailure(failure); });
    QTimer::singleShot(0, qApp, [] { ShowLastCrashWhenOpen(); });
}

QString CrashHandler::Save(const QString& appName, std::exception_ptr failure, bool kept, const OptionalText& folder)
{
    QString report;
    try {
        report = CrashReport::Build(appName, failure, QDateTime::currentDateTime(), kept);
        const OptionalText path = DiagnosticLog::SaveCrash(report, folder);
        if (!kept && path) {
            // The marker brings the report back at the next start; failing to leave it
            // only loses that.
            Core::AtomicFile::Write(LastCrashFile(folder), path->toUtf8(), {}, Core::AtomicFile::Access::Private);
        }
    } catch (...) {
        // The crash path never throws.
    }
    return report;
}

QString CrashHandler::LastCrashFile(const OptionalText& folder)
{
    const QString logs = folder ? *folder : DiagnosticLog::DefaultFolder();
    return QDir(logs).filePath(QStringLiteral("last-crash-") + DiagnosticLog::AppName() + QStringLiteral(".txt"));
}

OptionalText CrashHandler::TakeLastCrash(const OptionalText& folder)
{
    try {
        return TakeLastCrashOrThrow(folder);
    } catch (...) {
        // No data folder: there is no marker to take either.
        return std::nullopt;
    }
}

OptionalText CrashHandler::TakeLastCrashOrThrow(const OptionalText& folder)
{
    const QString markerPath = LastCrashFile(folder);
    QFile marker(markerPath);
    if (!marker.exists() || !marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString reportPath = QString::fromUtf8(marker.readAll()).trimmed();
    marker.close();
    QFile::remove(markerPath);
    if (reportPath.isEmpty())
        return std::nullopt;
    QFile report(reportPath);
    if (!report.exists() || !report.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(report.readAll());
}

QWidget* CrashHandler::Owner()
{
    return Views::WindowTracker::Instance().LastVisibleOrMain();
}

bool CrashHandler::IsShowing()
{
    return showing;
}

QCoro::Task<> CrashHandler::ShowAsync(QWidget* owner, QString report, bool lastTime)
{
    if (showing)
        co_return;
    showing = true;
    try {
        QPointer<Views::CrashWindow> window = new Views::CrashWindow(owner, Name(), report, lastTime);
        co_await window->ShowModalAsync();
        delete window.data();
    } catch (...) {
        DiagnosticLog::Error(QStringLiteral("Crash"), QStringLiteral("Showing the crash window"), std::current_exception());
    }
    showing = false;
}

void CrashHandler::OnUnhandled(std::exception_ptr failure) noexcept
{
    if (failure)
        Save(Name(), failure, false, std::nullopt);
}

void CrashHandler::OnUnobserved(std::exception_ptr failure) noexcept
{
    try {
        DiagnosticLog::Error(QStringLiteral("Task"), QStringLiteral("A background task"), failure);
    } catch (...) {
    }
}

bool CrashHandler::OnScreenError(std::exception_ptr failure) noexcept
{
    QWidget* owner = nullptr;
    try {
        owner = Owner();
    } catch (...) {
    }
    const QString report = Save(Name(), failure, owner != nullptr, std::nullopt);
    if (!owner)
        return false;
    try {
        // Not waited for: the crash window runs on while the event loop goes on.
        RunUnobserved(ShowAsync(owner, report, false));
    } catch (...) {
    }
    return true;
}

void CrashHandler::OnDeliveryFailure(std::exception_ptr failure) noexcept
{
    if (!OnScreenError(failure))
        std::abort();
}

void CrashHandler::ShowLastCrashWhenOpen()
{
    QWidget* main = Views::WindowTracker::Instance().MainWindow();
    if (!main)
        return; // the marker stays for the next start
    if (main->isVisible())
        ShowLastCrash(main);
    else
        new OpenedWatch(main);
}

void CrashHandler::ShowLastCrash(QWidget* window)
{
    if (const OptionalText report = TakeLastCrash(std::nullopt))
        RunUnobserved(ShowAsync(window, *report, true));
}

CrashGuardApplication::CrashGuardApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool CrashGuardApplication::notify(QObject* receiver, QEvent* event)
{
    return CrashHandler::Deliver([&] { return QApplication::notify(receiver, event); });
}

} // namespace Tarnwick::Desktop::Diagnostics

#pragma once

#include "core/Text.h"

#include <QApplication>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

class QWidget;

namespace Tarnwick::Desktop::Diagnostics {

// Every failure that nothing else handled becomes a crash report that the user sees:
// at once in the crash window when the application can go on, or at the next start
// when the process had to end (through the last-crash marker in the logs folder).
//
// The sources: a failure thrown out of an event handler on the screen's thread (caught
// in CrashGuardApplication::notify), a failure of a command's work (the commands'
// failure handler), and a failure that ends the process (std::terminate, which an
// uncaught exception on any thread reaches).
class CrashHandler {
public:
    // Remembers the name, hooks the three sources and posts the check for a crash of
    // the previous run, which shows once the main window is visible.
    static void Attach(const QString& appName);

    // Builds and saves the report, leaves the marker when the process is about to end
    // (kept false) and a report file came out; returns the report text. Never throws.
    static QString Save(const QString& appName, std::exception_ptr failure, bool kept, const Core::OptionalText& folder);
    // The previous run's report, taking (deleting) the marker; none without one.
    static Core::OptionalText TakeLastCrash(const Core::OptionalText& folder);
    // The marker's path: "last-crash-<app name>.txt" in the logs folder.
    static QString LastCrashFile(const Core::OptionalText& folder);
    // The window that should own a crash window: the last visible open window, else
    // the main window, else none.
    static QWidget* Owner();
    // Shows the crash window over the owner unless one is open already. Never throws.
    static QCoro::Task<> ShowAsync(QWidget* owner, QString report, bool lastTime);
    static bool IsShowing();

    // A failure that ends the process: saved with the marker. Any thread.
    static void OnUnhandled(std::exception_ptr failure) noexcept;
    // A background operation's failure that nobody waited for: logged only. Any thread.
    static void OnUnobserved(std::exception_ptr failure) noexcept;
    // A failure on the screen's thread: saved, and shown when a window can own the
    // crash window (returns true: handled, the application goes on). Without a window
    // the marker is left and false comes back: the caller ends the process.
    static bool OnScreenError(std::exception_ptr failure) noexcept;

    // Runs an event delivery, turning a failure that escapes it into OnScreenError;
    // the process ends when that cannot be shown. A template: it wraps every event of
    // the application, so it must cost no more than the try block.
    template <typename Delivery>
    static bool Deliver(Delivery&& delivery)
    {
        try {
            return delivery();
        } catch (...) {
            OnDeliveryFailure(std::current_exception());
            return false;
        }
    }

    static void ShowLastCrashWhenOpen();
    static void ShowLastCrash(QWidget* window);

private:
    static void OnDeliveryFailure(std::exception_ptr failure) noexcept;
    static Core::OptionalText TakeLastCrashOrThrow(const Core::OptionalText& folder);
};

// The application object that lets no failure escape an event handler unreported.
class CrashGuardApplication : public QApplication {
    Q_OBJECT

public:
    CrashGuardApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Tarnwick::Desktop::Diagnostics

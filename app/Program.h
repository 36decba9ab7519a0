#pragma once

#include <QString>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop::Views {

class App;

// The process entry and the configuration of the toolkit. The arguments go to Qt as
// they are: the application reads no options of its own.
class Program {
public:
    Program() = delete;

    // Builds the application, runs start-up and the event loop, and shuts down; the
    // loop's exit code is the process's.
    static int Main(int argc, char** argv);

    // The application object, configured: the platform Qt picks for the session
    // (QT_QPA_PLATFORM honoured; X11 on Linux desktops), Inter as the default font, and
    // Qt's own messages at warning and above on standard error.
    static std::unique_ptr<App> BuildApp(int& argc, char** argv);

    // Ends the process with the code once the application has shut down. A Kerberos
    // call that a cancel or a time-out left waiting for its KDC may still run: it gets
    // QuitWaitMs to end, and if it does not, the process ends at once, without the exit
    // clean-up of its libraries, which would free what that call still uses.
    [[noreturn]] static void End(int code);
    static constexpr int QuitWaitMs = 2000;

    // The application's version as built, for the about window and crash reports.
    static void SetVersion();

    // The embedded Inter faces made known to Qt; the family name, or empty when none
    // loaded.
    static QString LoadInterFont();
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views

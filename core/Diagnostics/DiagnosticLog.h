#pragma once

#include "core/Text.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace Tarnwick::Core::Diagnostics {

// The process-wide diagnostic log, off by default, written by area from any thread,
// and the writer of crash reports (written whether the log is on or off). Every
// message passes SecretScrubber::Scrub before it reaches a file.
//
// At first use the environment variable TARNWICK_DIAGNOSTICS is read; when it asks for
// diagnostics the log is turned on in the default folder.
class DiagnosticLog {
public:
    static bool IsOn();
    // Opens a log file and returns its path; when already on, returns the current path
    // and ignores the folder. None when the file could not be opened.
    static std::optional<QString> TurnOn(const std::optional<QString>& folder = std::nullopt);
    // Writes "Diagnostics turned off." in area "Log", then closes the file.
    static void TurnOff();
    // One entry, when the log is on. Never throws for a failed write.
    static void Write(const QString& area, const QString& message);
    // what + " failed: " + Describe(failure), when the log is on; nothing is computed
    // when it is off.
    static void Error(const QString& area, const QString& what, const std::exception_ptr& failure);
    // The scrubbed description of a failure: type and message, each inner failure on a
    // line of its own beginning "  Inner: ", then the stack trace.
    static QString Describe(const std::exception_ptr& failure);
    // Writes a crash report file and returns its path; none when it could not be written.
    static std::optional<QString> SaveCrash(const QString& text, const std::optional<QString>& folder = std::nullopt);
    // Whether a switch value ("1", "true", "yes", "on", trimmed, any case) asks for diagnostics.
    static bool IsAskedFor(const std::optional<QString>& value);
    // The application name used in file names.
    static QString AppName();

    // The default folder of logs and crash reports: AppDataFolder + "/logs".
    static QString DefaultFolder();
    // The four header lines of a new log file.
    static QStringList Header();
    // Deletes all but the `keep` newest files named prefix + "*.log" directly in the folder.
    static void Prune(const QString& folder, const QString& prefix, int keep);
};

} // namespace Tarnwick::Core::Diagnostics

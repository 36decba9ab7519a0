#pragma once

#include "core/Text.h"

#include <QDateTime>
#include <QString>
#include <exception>

namespace Tarnwick::Desktop::Diagnostics {

// The plain-text crash report: who, when, where, what the log and support are, then
// the failure's description. The whole text passes the secret scrubber.
class CrashReport {
public:
    // kept: the failure came on the screen's thread while a window could show it, so
    // the application goes on.
    static QString Build(const QString& appName, std::exception_ptr failure, const QDateTime& time, bool kept);

    // The application's version as "major.minor.build", or none when it cannot be read.
    static Core::OptionalText Version();
    // "yyyy-MM-dd HH:mm:ss" and the offset from UTC as "+hh:mm".
    static QString TimeText(const QDateTime& time);
};

} // namespace Tarnwick::Desktop::Diagnostics

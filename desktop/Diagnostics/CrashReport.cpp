#include "desktop/Diagnostics/CrashReport.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Diagnostics/SecretScrubber.h"
#include "core/TarnwickPaths.h"

#include <QCoreApplication>
#include <QVersionNumber>

namespace Tarnwick::Desktop::Diagnostics {

using Core::Diagnostics::DiagnosticLog;

Core::OptionalText CrashReport::Version()
{
    const QString text = QCoreApplication::applicationVersion().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QVersionNumber version = QVersionNumber::fromString(text);
    if (version.isNull())
        return std::nullopt;
    return QStringLiteral("%1.%2.%3").arg(version.majorVersion()).arg(version.minorVersion()).arg(version.microVersion());
}

QString CrashReport::TimeText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CrashReport::Build(const QString& appName, std::exception_ptr failure, const QDateTime& time, bool kept)
{
    QString text;
    text += appName + u' ' + Core::ValueOr(Version(), QStringLiteral("unknown")) + u'\n';
    text += QStringLiteral("When: ") + TimeText(time) + u'\n';
    // The same system line as the diagnostic log's header.
    text += DiagnosticLog::Header().value(2) + u'\n';
    text += QStringLiteral("Where: ")
        + (kept ? QStringLiteral("the screen's thread; the app kept going") : QStringLiteral("a background thread; the app had to close")) + u'\n';
    // While the log is on, TurnOn only names the open file.
    const Core::OptionalText log = DiagnosticLog::IsOn() ? DiagnosticLog::TurnOn() : std::nullopt;
    text += QStringLiteral("Diagnostics log: ") + Core::ValueOr(log, QStringLiteral("off")) + u'\n';
    text += QStringLiteral("Support: ") + Core::TarnwickLinks::SupportAddress() + u'\n';
    text += u'\n';
    text += DiagnosticLog::Describe(failure) + u'\n';
    return Core::Diagnostics::SecretScrubber::Scrub(text);
}

} // namespace Tarnwick::Desktop::Diagnostics

#include "LogCapture.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "support/certs/KitFailure.h"

#include <QFile>
#include <QRegularExpression>

namespace Tarnwick::Testing {

using Core::Diagnostics::DiagnosticLog;

LogCapture::LogCapture()
{
    DiagnosticLog::TurnOff();
    const auto path = DiagnosticLog::TurnOn(folder_.path());
    if (!path)
        throw KitFailure(QStringLiteral("The diagnostic log could not be turned on for a test."));
    path_ = *path;
}

LogCapture::~LogCapture()
{
    DiagnosticLog::TurnOff();
}

QString LogCapture::Text() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList LogCapture::Entries() const
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
    QStringList entries;
    for (const QString& line : Text().split(QLatin1Char('\n'))) {
        const auto match = stamp.match(line);
        if (match.hasMatch())
            entries.append(line.mid(match.capturedLength()));
        else if (!entries.isEmpty() && !line.isEmpty())
            entries.last() += QLatin1Char('\n') + line;
    }
    return entries;
}

QStringList LogCapture::Entries(const QString& area) const
{
    const QString prefix = QLatin1Char('[') + area + QStringLiteral("] ");
    QStringList found;
    for (const QString& entry : Entries())
        if (entry.startsWith(prefix))
            found.append(entry.mid(prefix.size()));
    return found;
}

} // namespace Tarnwick::Testing

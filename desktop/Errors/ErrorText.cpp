#include "desktop/Errors/ErrorText.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/RequestFailedException.h"
#include "core/PeerText.h"

#include <QStringList>

namespace Tarnwick::Desktop::Errors::ErrorText {

namespace {
const QString FirewallMarker = QStringLiteral("ForbiddenByFirewall");
const QString ClientAddressPrefix = QStringLiteral("Client address:");
// A service's one line may be megabytes long; the screen shows its start.
constexpr qsizetype MaxLineCharacters = 400;

QString ShortRequestFailure(const QString& message)
{
    QStringList lines = Core::ShowableText(message).split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    if (message.contains(FirewallMarker)) {
        for (const QString& line : lines) {
            if (line.startsWith(ClientAddressPrefix)) {
                const QString address = line.mid(ClientAddressPrefix.size()).trimmed();
                return QStringLiteral("The vault's firewall blocks your address ") + address
                    + QStringLiteral(". Add it under the vault's Networking, or use an allowed network.");
            }
        }
        return QStringLiteral(
            "The vault's firewall blocks your network. Add your address under the vault's Networking, or use an allowed network.");
    }
    return Core::CutText(lines.first(), MaxLineCharacters);
}
} // namespace

QString Short(const std::exception_ptr& failure) noexcept
{
    if (!failure)
        return QString();
    try {
        try {
            Core::Diagnostics::DiagnosticLog::Error(QStringLiteral("Screen"), QStringLiteral("What the screen shows"), failure);
        } catch (...) {
            // The log never decides what the screen shows.
        }
        try {
            std::rethrow_exception(failure);
        } catch (const Core::RequestFailedException& requestFailure) {
            return ShortRequestFailure(requestFailure.Message());
        } catch (...) {
            return Core::ShowableText(Core::DescribeException(failure).Message);
        }
    } catch (...) {
        return QString();
    }
}

} // namespace Tarnwick::Desktop::Errors::ErrorText

#include "core/Diagnostics/DiagnosticCredential.h"

#include "core/Diagnostics/DiagnosticLog.h"

#include <QElapsedTimer>
#include <QStringList>

namespace Tarnwick::Core::Diagnostics {

DiagnosticCredential::DiagnosticCredential(std::shared_ptr<Identity::TokenCredential> inner, QString how)
    : inner_(std::move(inner))
    , how_(std::move(how))
{
}

QString DiagnosticCredential::Describe(const Identity::TokenRequestContext& request)
{
    const QString tenant = IsNullOrWhiteSpace(request.TenantId) ? QStringLiteral("the home tenant")
                                                                 : QStringLiteral("tenant ") + *request.TenantId;
    return request.Scopes.List().join(QLatin1Char(' ')) + QStringLiteral(" in ") + tenant;
}

Identity::AccessToken DiagnosticCredential::GetToken(const Identity::TokenRequestContext& request, CancellationToken token)
{
    QElapsedTimer clock;
    clock.start();
    try {
        Identity::AccessToken got = inner_->GetToken(request, token);
        const qint64 elapsed = (clock.nsecsElapsed() + 500'000) / 1'000'000;
        DiagnosticLog::Write(QStringLiteral("Token"), QStringLiteral("Got a token for ") + Describe(request) + QStringLiteral(" with ")
            + how_ + QStringLiteral(" in ") + QString::number(elapsed) + QStringLiteral(" ms, good until ")
            + got.ExpiresOn.toUTC().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC"));
        return got;
    } catch (const OperationCanceled&) {
        throw;
    } catch (...) {
        DiagnosticLog::Error(QStringLiteral("Token"), QStringLiteral("A token for ") + Describe(request) + QStringLiteral(" with ") + how_,
            std::current_exception());
        throw;
    }
}

} // namespace Tarnwick::Core::Diagnostics

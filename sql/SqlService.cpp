#include "sql/SqlService.h"

#include "core/Exception.h"
#include "core/Text.h"

namespace Tarnwick::Sql {

Tds::TdsConnectionString SqlService::BuildConnectionString(const SqlTarget& target)
{
    if (Core::IsNullOrWhiteSpace(QStringView(target.Server)))
        throw Core::ArgumentException(QStringLiteral("Target.Server"), QStringLiteral("The server name is empty."));
    if (Core::IsNullOrWhiteSpace(QStringView(target.Database)))
        throw Core::ArgumentException(QStringLiteral("Target.Database"),
                                      QStringLiteral("The database name is empty."));

    const auto flag = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    using Keys = Tds::TdsConnectionString;
    Tds::TdsConnectionString builder;
    builder.Set(Keys::DataSourceKey, target.Server.trimmed());
    builder.Set(Keys::InitialCatalogKey, target.Database.trimmed());
    // Always encrypted; only the certificate check is the user's choice.
    builder.Set(Keys::EncryptKey, QStringLiteral("True"));
    builder.Set(Keys::TrustServerCertificateKey, flag(target.TrustServerCertificate));
    builder.Set(Keys::IntegratedSecurityKey, flag(target.SignIn == SqlSignIn::Windows));
    builder.Set(Keys::ApplicationNameKey, QStringLiteral("Tarnwick"));
    builder.Set(Keys::ConnectTimeoutKey, QStringLiteral("60"));
    return builder;
}

QString SqlService::Describe(const SqlTarget& target)
{
    QString signIn;
    switch (target.SignIn) {
    case SqlSignIn::SqlLogin:
        signIn = QStringLiteral("a SQL login");
        break;
    case SqlSignIn::Windows:
        signIn = QStringLiteral("Windows sign-in");
        break;
    default:
        signIn = QStringLiteral("Entra");
        break;
    }
    return target.Database + QStringLiteral(" on ") + target.Server + QStringLiteral(" with ") + signIn
        + (target.TrustServerCertificate ? QStringLiteral(", trusting its certificate") : QString());
}

} // namespace Tarnwick::Sql

#include "workspace/SchemaCompareServices.h"

#include "core/Exception.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"

#include <QStringList>
#include <algorithm>

namespace Tarnwick::SchemaCompare::Desktop {

using Sql::SqlSignIn;
using Sql::SqlTarget;

SchemaCompareServices::SchemaCompareServices(SqlServiceFactoryFunction sqlServiceFactory,
                                             Tarnwick::Desktop::ViewModels::AccountViewModel& account,
                                             Assistant::AssistantService& assistant,
                                             Tarnwick::Desktop::Settings::SettingsStore& settings, ComparisonStore& store,
                                             Tarnwick::Desktop::Dialogs::IDialogService& dialogs,
                                             ISchemaCompareWindows& windows, Sql::SqlPasswords& passwords)
    : SqlServiceFactory(std::move(sqlServiceFactory))
    , Account(account)
    , Assistant(assistant)
    , Settings(settings)
    , Store(store)
    , Dialogs(dialogs)
    , Windows(windows)
    , Passwords(passwords)
{
}

Core::OptionalText SchemaCompareServices::TenantId() const
{
    return Settings.Current().TenantId;
}

QCoro::Task<std::shared_ptr<Sql::ISqlService>> SchemaCompareServices::GetSqlServiceAsync(QList<SqlTarget> targets,
                                                                                         Core::CancellationToken token)
{
    const bool needsCredential = std::any_of(targets.cbegin(), targets.cend(),
                                             [](const SqlTarget& target) { return target.SignIn == SqlSignIn::Entra; });
    return GetSqlServiceAsync(needsCredential, std::move(token));
}

QCoro::Task<std::shared_ptr<Sql::ISqlService>> SchemaCompareServices::GetSqlServiceAsync(bool needsCredential,
                                                                                         Core::CancellationToken token)
{
    if (!needsCredential)
        co_return SqlServiceFactory(nullptr);
    std::shared_ptr<Core::Identity::TokenCredential> credential = co_await Account.GetCredentialAsync(token);
    co_return SqlServiceFactory(std::move(credential));
}

QCoro::Task<SchemaCompareService> SchemaCompareServices::CreateComparerAsync(SavedComparison comparison,
                                                                          Core::CancellationToken token)
{
    QList<SqlTarget> sides;
    sides << comparison.Source << comparison.Target;
    std::shared_ptr<Sql::ISqlService> sql = co_await GetSqlServiceAsync(std::move(sides), std::move(token));
    co_return SchemaCompareService(std::move(sql));
}

QCoro::Task<EnsuredPasswords> SchemaCompareServices::EnsurePasswordsAsync(QList<SqlTarget> targets,
                                                                          Core::OptionalText reason)
{
    struct Login {
        QString server;
        QString userName;
    };
    QList<Login> logins;
    QStringList seen;
    for (const SqlTarget& target : targets) {
        if (target.SignIn != SqlSignIn::SqlLogin || Core::IsNullOrWhiteSpace(target.UserName))
            continue;
        Login login{target.Server.trimmed(), target.UserName->trimmed()};
        // The pair lower-cased is one key: one server and login in two spellings ask once.
        const QString key = login.server.toLower() + QChar(u'\n') + login.userName.toLower();
        if (seen.contains(key))
            continue;
        seen.append(key);
        logins.append(std::move(login));
    }

    EnsuredPasswords result;
    for (const Login& login : logins) {
        if (Passwords.Get(login.server, login.userName))
            continue;
        const std::optional<SqlPasswordAnswer> answer =
            co_await Windows.AskPasswordAsync(login.server, login.userName, reason);
        if (!answer)
            co_return result;
        const Core::OptionalText message = RememberPassword(login.server, login.userName, answer->Password,
                                                            answer->Remember);
        if (message && !result.StoreMessage)
            result.StoreMessage = message;
    }
    result.Known = true;
    co_return result;
}

Core::OptionalText SchemaCompareServices::RememberPassword(const QString& server, const QString& userName,
                                                           const QString& password, bool remember)
{
    try {
        Passwords.Set(server, userName, password, remember);
        return std::nullopt;
    } catch (const Core::InvalidOperationException& failure) {
        return failure.Message();
    }
}

QString SchemaCompareServices::Describe(const SqlTarget& target)
{
    QStringList parts{target.Server};
    if (target.SignIn == SqlSignIn::Windows)
        parts.append(QStringLiteral("Windows sign-in"));
    else if (target.SignIn == SqlSignIn::SqlLogin)
        parts.append(QStringLiteral("SQL login ") + target.UserName.value_or(QString()));
    if (target.TrustServerCertificate)
        parts.append(QStringLiteral("trusts its certificate"));
    return parts.join(QStringLiteral(", "));
}

} // namespace Tarnwick::SchemaCompare::Desktop

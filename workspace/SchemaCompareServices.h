#pragma once

#include "workspace/ComparisonStore.h"
#include "workspace/ISchemaCompareWindows.h"

#include "core/Cancellation.h"
#include "core/Identity/TokenCredential.h"
#include "core/Text.h"
#include "schema_compare/SchemaCompareService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlTarget.h"
#include "workspace/SavedComparison.h"

#include <QList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Sql {
class ISqlService;
}
namespace Tarnwick::Assistant {
class AssistantService;
}
namespace Tarnwick::Desktop::Dialogs {
class IDialogService;
}
namespace Tarnwick::Desktop::Settings {
class SettingsStore;
}
namespace Tarnwick::Desktop::ViewModels {
class AccountViewModel;
}

namespace Tarnwick::SchemaCompare::Desktop {

// What asking for the missing SQL-login passwords came to: whether every one is known
// now, and the secure store's own sentence when it could not keep a password the user
// asked to remember (the password is still held for this run).
struct EnsuredPasswords {
    bool Known = false;
    Core::OptionalText StoreMessage;

    friend bool operator==(const EnsuredPasswords&, const EnsuredPasswords&) = default;
};

// The services every workspace view model works through, built once at start-up. It
// owns none of them: they live as long as the application.
class SchemaCompareServices final {
public:
    // Makes a SQL service over a cloud credential, or over none.
    using SqlServiceFactoryFunction =
        std::function<std::shared_ptr<Sql::ISqlService>(std::shared_ptr<Core::Identity::TokenCredential>)>;

    SchemaCompareServices(SqlServiceFactoryFunction sqlServiceFactory, Tarnwick::Desktop::ViewModels::AccountViewModel& account,
                          Assistant::AssistantService& assistant, Tarnwick::Desktop::Settings::SettingsStore& settings,
                          ComparisonStore& store, Tarnwick::Desktop::Dialogs::IDialogService& dialogs,
                          ISchemaCompareWindows& windows, Sql::SqlPasswords& passwords);

    const SqlServiceFactoryFunction SqlServiceFactory;
    Tarnwick::Desktop::ViewModels::AccountViewModel& Account;
    Assistant::AssistantService& Assistant;
    Tarnwick::Desktop::Settings::SettingsStore& Settings;
    ComparisonStore& Store;
    Tarnwick::Desktop::Dialogs::IDialogService& Dialogs;
    ISchemaCompareWindows& Windows;
    Sql::SqlPasswords& Passwords;

    // The tenant of the current desktop settings, read afresh each time.
    Core::OptionalText TenantId() const;

    // A SQL service with the account's credential when some target signs in with Entra,
    // else without one, never touching the account. The account's failures pass.
    QCoro::Task<std::shared_ptr<Sql::ISqlService>> GetSqlServiceAsync(QList<Sql::SqlTarget> targets,
                                                                      Core::CancellationToken token);
    QCoro::Task<std::shared_ptr<Sql::ISqlService>> GetSqlServiceAsync(bool needsCredential,
                                                                      Core::CancellationToken token);

    // A new comparison service over a SQL service for the comparison's two sides, source
    // then target; nothing is cached, so every call gets its own.
    QCoro::Task<SchemaCompareService> CreateComparerAsync(SavedComparison comparison, Core::CancellationToken token);

    // Asks, one at a time, for each SQL-login password the targets need and nobody
    // knows yet; a source and a target under one login on one server ask once. Stops
    // with Known false at the first request the user cancels.
    QCoro::Task<EnsuredPasswords> EnsurePasswordsAsync(QList<Sql::SqlTarget> targets, Core::OptionalText reason);

    // Keeps the password; none when that worked, or the secure store's sentence when
    // it could keep it for this run only. Other failures pass.
    Core::OptionalText RememberPassword(const QString& server, const QString& userName, const QString& password,
                                        bool remember);

    // "server, note, note": tells a database side apart in lists and cards.
    static QString Describe(const Sql::SqlTarget& target);
};

} // namespace Tarnwick::SchemaCompare::Desktop

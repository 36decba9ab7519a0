#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "workspace/SchemaCompareServices.h"

#include "core/CountText.h"
#include "core/Exception.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Errors/ErrorText.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "sql/CloudSqlHosts.h"
#include "sql/ISqlService.h"
#include "sql/SqlErrors.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlService.h"

#include <QPointer>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

using Sql::SqlSignIn;
using Sql::SqlTarget;
using Tarnwick::Desktop::ViewModels::AsyncCommand;
using Tarnwick::Desktop::ViewModels::CommandBase;

namespace {

// Where a listed cloud database lives: host, subscription, resource group, size.
// (Kept out of the coroutines: GCC 12 cannot build a braced list inside one.)
QString AzureDetail(const Sql::SqlDatabaseInfo& database)
{
    return QStringList{database.Server, database.SubscriptionName, database.ResourceGroup, database.ServiceObjective}
        .join(QStringLiteral(", "));
}

} // namespace

DatabaseChoiceViewModel::DatabaseChoiceViewModel(SqlTarget target, QString detail, QObject* parent)
    : ViewModelBase(parent)
    , Target(std::move(target))
    , Label(Target.Database)
    , Detail(std::move(detail))
{
}

PickDatabaseViewModel::PickDatabaseViewModel(SchemaCompareServices& services, QString title,
                                             std::optional<SqlTarget> initial, QObject* parent)
    : ViewModelBase(parent)
    , Title(std::move(title))
    , services_(services)
    , choices_(this)
{
    // One sign-in choice at a time; turning one off leaves the others as they are.
    UseWindows.OnChanged(this, [this] {
        if (UseWindows.Get()) {
            UseEntra.Set(false);
            UseSqlLogin.Set(false);
        }
    });
    UseEntra.OnChanged(this, [this] {
        if (UseEntra.Get()) {
            UseWindows.Set(false);
            UseSqlLogin.Set(false);
        }
    });
    UseSqlLogin.OnChanged(this, [this] {
        if (UseSqlLogin.Get()) {
            UseWindows.Set(false);
            UseEntra.Set(false);
        }
    });
    // An error of the other way of finding a database ("Sign in first", "Type the
    // server's name") does not hold for this one.
    IsAzure.OnChanged(this, [this] { Error.Set(std::nullopt); });
    // A cloud SQL host has no Windows sign-in: the account's is the one that works.
    ServerName.OnChanged(this, [this] {
        if (UseWindows.Get() && IsAzureServer(ServerName.Get()))
            UseEntra.Set(true);
    });

    if (initial) {
        IsAzure.Set(false);
        ServerName.Set(initial->Server);
        UseEntra.Set(initial->SignIn == SqlSignIn::Entra);
        UseSqlLogin.Set(initial->SignIn == SqlSignIn::SqlLogin);
        UseWindows.Set(initial->SignIn == SqlSignIn::Windows);
        UserName.Set(initial->UserName.value_or(QString()));
        TrustServerCertificate.Set(initial->TrustServerCertificate);
    }
}

PickDatabaseViewModel::~PickDatabaseViewModel()
{
    // A listing or test still running stops; its coroutine sees this object gone.
    if (listCommand_)
        listCommand_->Cancel();
    if (pickCommand_)
        pickCommand_->Cancel();
}

AsyncCommand* PickDatabaseViewModel::ListCommand()
{
    if (!listCommand_)
        listCommand_ = new AsyncCommand(AsyncCommand::Work([this](Core::CancellationToken token) { return ListAsync(token); }),
                                        {}, this);
    return listCommand_;
}

CommandBase* PickDatabaseViewModel::ListCancelCommand()
{
    return ListCommand()->CancelCommand();
}

AsyncCommand* PickDatabaseViewModel::PickCommand()
{
    if (!pickCommand_)
        pickCommand_ = new AsyncCommand(AsyncCommand::Work([this](Core::CancellationToken token) { return PickAsync(token); }),
                                        {}, this);
    return pickCommand_;
}

CommandBase* PickDatabaseViewModel::PickCancelCommand()
{
    return PickCommand()->CancelCommand();
}

QStringList PickDatabaseViewModel::CloudSqlSuffixes()
{
    QStringList suffixes;
    for (const QString& domain : Sql::CloudSqlHosts::Suffixes())
        suffixes.append(u'.' + domain);
    return suffixes;
}

bool PickDatabaseViewModel::IsAzureServer(const QString& host)
{
    QString text = host.trimmed().toLower();
    if (text.startsWith(QStringLiteral("tcp:")))
        text.remove(0, 4);
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0)
        text.truncate(comma);
    // "sales.database.windows.net." is the same host, written fully qualified.
    if (text.endsWith(u'.'))
        text.chop(1);
    for (const QString& suffix : CloudSqlSuffixes())
        if (text.endsWith(suffix))
            return true;
    return false;
}

SqlTarget PickDatabaseViewModel::ServerTarget(const QString& database) const
{
    SqlTarget target;
    target.Server = ServerName.Get().trimmed();
    const bool cloud = IsAzureServer(target.Server);
    target.Database = database;
    if (UseSqlLogin.Get())
        target.SignIn = SqlSignIn::SqlLogin;
    else if (UseWindows.Get() && !cloud)
        target.SignIn = SqlSignIn::Windows;
    else
        target.SignIn = SqlSignIn::Entra;
    target.TrustServerCertificate = TrustServerCertificate.Get() && !cloud && target.SignIn != SqlSignIn::Entra;
    if (UseSqlLogin.Get())
        target.UserName = UserName.Get().trimmed();
    return target;
}

void PickDatabaseViewModel::SetStatus(Core::OptionalText text)
{
    // A password the secure store could not keep stays in view after every progress
    // and outcome line, until a database is accepted.
    if (StoreMessage)
        text = text ? *text + u' ' + *StoreMessage : *StoreMessage;
    Status.Set(std::move(text));
}

bool PickDatabaseViewModel::TakePassword(std::optional<PasswordTrial>& trial)
{
    if (!UseSqlLogin.Get())
        return true;
    if (Core::IsNullOrWhiteSpace(QStringView(UserName.Get()))) {
        Error.Set(QStringLiteral("Type the SQL login's name."));
        return false;
    }
    const QString server = ServerName.Get().trimmed();
    const QString user = UserName.Get().trimmed();
    if (!Password.Get().isEmpty()) {
        // A mistyped password must not replace a remembered one: it is tried first.
        const Core::OptionalText before = services_.Passwords.Hold(server, user, Password.Get());
        trial = PasswordTrial{server, user, Password.Get(), before, RememberPassword.Get()};
        return true;
    }
    if (!services_.Passwords.Get(server, user)) {
        Error.Set(QStringLiteral("Type the password."));
        return false;
    }
    return true;
}

Core::OptionalText PickDatabaseViewModel::EndTrial(SchemaCompareServices& services,
                                                   const std::optional<PasswordTrial>& trial, bool connected)
{
    if (!trial)
        return std::nullopt;
    if (connected)
        return services.RememberPassword(trial->Server, trial->UserName, trial->Password, trial->Remember);
    services.Passwords.Restore(trial->Server, trial->UserName, trial->Password, trial->Before);
    return std::nullopt;
}

QString PickDatabaseViewModel::Failure(const std::exception_ptr& failure, bool listing) const
{
    QString text = Tarnwick::Desktop::Errors::ErrorText::Short(failure);
    if (!IsAzure.Get() && !TrustServerCertificate.Get() && Sql::SqlErrors::IsCertificateProblem(failure))
        text += QStringLiteral(" If the server is on your own network, tick Trust the server's certificate and try again.");
    else if (listing && !IsAzure.Get())
        text += QStringLiteral(" You can type the database's name instead.");
    return text;
}

void PickDatabaseViewModel::ClearChoices()
{
    SelectedChoice.Set(nullptr);
    const QList<DatabaseChoiceViewModel*> old = choices_.Items();
    choices_.Clear();
    // Views may still hold the rows until they have handled the reset.
    for (DatabaseChoiceViewModel* choice : old)
        choice->deleteLater();
}

QCoro::Task<> PickDatabaseViewModel::ListAsync(Core::CancellationToken token)
{
    QPointer<PickDatabaseViewModel> self(this);
    SchemaCompareServices& services = services_;
    ClearChoices();
    Error.Set(std::nullopt);
    const bool azure = IsAzure.Get();
    std::optional<PasswordTrial> trial;
    if (azure) {
        if (!services_.Account.IsSignedIn.Get()) {
            Error.Set(QStringLiteral("Sign in first to list your Azure SQL databases."));
            co_return;
        }
    } else {
        if (Core::IsNullOrWhiteSpace(QStringView(ServerName.Get()))) {
            Error.Set(QStringLiteral("Type the server's name."));
            co_return;
        }
        if (!TakePassword(trial))
            co_return;
    }

    IsBusy.Set(true);
    SetStatus(azure ? QStringLiteral("Finding your Azure SQL databases...")
                    : QStringLiteral("Listing the databases on ") + ServerName.Get().trimmed() + QStringLiteral("..."));
    QList<DatabaseChoiceViewModel*> found;
    std::exception_ptr failure;
    try {
        if (azure) {
            const std::shared_ptr<Sql::ISqlService> sql = co_await services_.GetSqlServiceAsync(true, token);
            if (!self) {
                EndTrial(services, trial, false);
                co_return;
            }
            const QList<Sql::SqlDatabaseInfo> databases = co_await sql->GetAzureDatabasesAsync(services_.TenantId(), token);
            if (!self) {
                EndTrial(services, trial, false);
                co_return;
            }
            for (const Sql::SqlDatabaseInfo& database : databases) {
                const SqlTarget target{database.Server, database.Database, SqlSignIn::Entra, false, std::nullopt};
                found.append(new DatabaseChoiceViewModel(target, AzureDetail(database), this));
            }
        } else {
            const SqlTarget server = ServerTarget(QStringLiteral("master"));
            const std::shared_ptr<Sql::ISqlService> sql = co_await services_.GetSqlServiceAsync(QList<SqlTarget>(1, server), token);
            if (!self) {
                EndTrial(services, trial, false);
                co_return;
            }
            const QStringList names = co_await sql->GetServerDatabasesAsync(server, token);
            if (!self) {
                EndTrial(services, trial, false);
                co_return;
            }
            const QString detail = SchemaCompareServices::Describe(server);
            for (const QString& name : names) {
                SqlTarget target = server;
                target.Database = name;
                found.append(new DatabaseChoiceViewModel(target, detail, this));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const Core::OptionalText storeMessage = EndTrial(services, trial, !failure);
    if (!self)
        co_return;
    if (storeMessage)
        StoreMessage = storeMessage;
    if (failure) {
        SetStatus(std::nullopt);
        Error.Set(Failure(failure, true));
    } else {
        choices_.ResetTo(found);
        SetStatus(found.isEmpty() ? QStringLiteral("No databases found.")
                                  : QStringLiteral("Found ") + Core::CountText(found.size()) + QStringLiteral(". Pick one."));
    }
    IsBusy.Set(false);
}

QCoro::Task<> PickDatabaseViewModel::PickAsync(Core::CancellationToken token)
{
    QPointer<PickDatabaseViewModel> self(this);
    SchemaCompareServices& services = services_;
    const bool azure = IsAzure.Get();
    std::optional<SqlTarget> target;
    if (!azure && !Core::IsNullOrWhiteSpace(QStringView(ServerName.Get())) && !Core::IsNullOrWhiteSpace(QStringView(DatabaseName.Get())))
        target = ServerTarget(DatabaseName.Get().trimmed());
    else if (SelectedChoice.Get())
        target = SelectedChoice.Get()->Target;
    if (!target) {
        Error.Set(azure ? QStringLiteral("Pick a database.") : QStringLiteral("Pick a database, or type one's name."));
        co_return;
    }
    std::optional<PasswordTrial> trial;
    if (!azure && !TakePassword(trial))
        co_return;

    IsBusy.Set(true);
    Error.Set(std::nullopt);
    SetStatus(QStringLiteral("Testing ") + target->Database + QStringLiteral(" on ") + target->Server
              + QStringLiteral("..."));
    std::optional<QString> failureText;
    bool canceled = false;
    bool passwordRefused = false;
    try {
        const std::shared_ptr<Sql::ISqlService> sql = co_await services_.GetSqlServiceAsync(QList<SqlTarget>(1, *target), token);
        if (!self) {
            EndTrial(services, trial, false);
            co_return;
        }
        co_await sql->TestAsync(*target, token);
    } catch (const Core::OperationCanceled&) {
        // The window is closing, or something under the test gave up: either way the
        // database was not tested, so the pick ends quietly without it.
        canceled = true;
    } catch (const Sql::SqlPasswordRequiredException&) {
        passwordRefused = true;
        failureText = self ? Failure(std::current_exception(), false) : QString();
    } catch (...) {
        failureText = self ? Failure(std::current_exception(), false) : QString();
    }
    const Core::OptionalText storeMessage = EndTrial(services, trial, !canceled && !failureText);
    if (!self)
        co_return;
    if (storeMessage)
        StoreMessage = storeMessage;
    IsBusy.Set(false);
    SetStatus(std::nullopt);
    if (canceled || token.stop_requested())
        co_return;

    if (failureText) {
        const bool useAnyway = co_await services_.Dialogs.ConfirmAsync(
            QStringLiteral("Tarnwick could not reach ") + target->Database + QStringLiteral(" on ") + target->Server
                + QStringLiteral(". Use it anyway?"),
            *failureText);
        if (!self)
            co_return;
        if (!useAnyway) {
            Error.Set(*failureText);
            co_return;
        }
        // Taken untested, the database is compared with the typed password, held for
        // this run only; one SQL Server refused is asked for again.
        if (trial && !passwordRefused)
            services.Passwords.Hold(trial->Server, trial->UserName, trial->Password);
    }
    Password.Set(QString());
    Result = *target;
    IsDone.Set(true);
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

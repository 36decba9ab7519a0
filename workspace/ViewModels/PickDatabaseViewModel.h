#pragma once

#include "core/Cancellation.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "sql/SqlTarget.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare::Desktop {
class SchemaCompareServices;
}

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// One database offered in the pick dialog's list.
class DatabaseChoiceViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    DatabaseChoiceViewModel(Sql::SqlTarget target, QString detail, QObject* parent = nullptr);

    const Sql::SqlTarget Target;
    // The database's name.
    const QString Label;
    // The second line: where it lives and how it is reached.
    const QString Detail;
};

// The dialog in which the user chooses one database: one the signed-in cloud account
// can see, or one on a server named by the user. The choice is tested before it is
// taken, and the user may take it anyway when the test fails. The target given back
// never holds a password: a typed SQL-login password is tried first and goes to the
// password store (and the secure store when asked) only once a connection with it
// succeeded; it leaves this view model once a database is accepted.
class PickDatabaseViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    template <typename T>
    using Observable = Tarnwick::Desktop::ViewModels::Observable<T>;

    PickDatabaseViewModel(SchemaCompareServices& services, QString title, std::optional<Sql::SqlTarget> initial,
                          QObject* parent = nullptr);
    ~PickDatabaseViewModel() override;

    const QString Title;

    Observable<bool> IsAzure{this, "IsAzure", true};
    Observable<QString> ServerName{this, "ServerName"};
    Observable<bool> UseWindows{this, "UseWindows", true};
    Observable<bool> UseEntra{this, "UseEntra", false};
    Observable<bool> UseSqlLogin{this, "UseSqlLogin", false};
    Observable<QString> UserName{this, "UserName"};
    Observable<QString> Password{this, "Password"};
    Observable<bool> RememberPassword{this, "RememberPassword", false};
    Observable<bool> TrustServerCertificate{this, "TrustServerCertificate", false};
    Observable<QString> DatabaseName{this, "DatabaseName"};
    // Compared by identity; always one of Choices, or none.
    Observable<DatabaseChoiceViewModel*> SelectedChoice{this, "SelectedChoice", nullptr};
    Observable<bool> IsBusy{this, "IsBusy", false};
    Observable<Core::OptionalText> Status{this, "Status"};
    Observable<Core::OptionalText> Error{this, "Error"};
    Observable<bool> IsDone{this, "IsDone", false};

    Tarnwick::Desktop::ViewModels::ObservableList<DatabaseChoiceViewModel*>& Choices() noexcept { return choices_; }

    // The accepted database, set together with IsDone.
    std::optional<Sql::SqlTarget> Result;
    // The secure store's sentence when it could not keep a password the user asked it
    // to remember; handed on with the accepted database so the opener can show it.
    Core::OptionalText StoreMessage;

    Tarnwick::Desktop::ViewModels::AsyncCommand* ListCommand();
    Tarnwick::Desktop::ViewModels::CommandBase* ListCancelCommand();
    Tarnwick::Desktop::ViewModels::AsyncCommand* PickCommand();
    Tarnwick::Desktop::ViewModels::CommandBase* PickCancelCommand();

    // Whether a host names a server of the cloud SQL database service, written as
    // typed: blanks, "tcp:", a ",port" and the final dot of a fully qualified name are allowed.
    static bool IsAzureServer(const QString& host);
    // The host-name suffixes of the cloud SQL database service, each with its dot.
    static QStringList CloudSqlSuffixes();

    // The form's server, sign-in and trust choice for the given database. Trust never
    // goes with Entra sign-in or a cloud host, whose certificates are always checked.
    Sql::SqlTarget ServerTarget(const QString& database) const;

private:
    // A typed password on trial: held in memory for the listing or test, kept (and
    // remembered when asked) only once a connection with it succeeded.
    struct PasswordTrial {
        QString Server;
        QString UserName;
        QString Password;
        Core::OptionalText Before;
        bool Remember = false;
    };

    QCoro::Task<> ListAsync(Core::CancellationToken token);
    QCoro::Task<> PickAsync(Core::CancellationToken token);
    // The SQL-login step: false when the work may not go on; a typed password is put
    // on trial.
    bool TakePassword(std::optional<PasswordTrial>& trial);
    // The trial's end: a password that connected is kept (and remembered when asked;
    // the store's complaint, if any, is given back), one that did not leaves memory as
    // it was. Runs whether or not the view model is still there.
    static Core::OptionalText EndTrial(SchemaCompareServices& services, const std::optional<PasswordTrial>& trial,
                                       bool connected);
    QString Failure(const std::exception_ptr& failure, bool listing) const;
    void SetStatus(Core::OptionalText text);
    void ClearChoices();

    SchemaCompareServices& services_;
    Tarnwick::Desktop::ViewModels::ObservableList<DatabaseChoiceViewModel*> choices_;
    Tarnwick::Desktop::ViewModels::AsyncCommand* listCommand_ = nullptr;
    Tarnwick::Desktop::ViewModels::AsyncCommand* pickCommand_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

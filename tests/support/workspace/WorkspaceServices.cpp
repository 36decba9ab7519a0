#include "WorkspaceServices.h"

#include "sql/SqlService.h"

namespace Tarnwick::Testing {

Sql::SqlTarget WindowsSide(const QString& server, const QString& database)
{
    Sql::SqlTarget target;
    target.Server = server;
    target.Database = database;
    target.SignIn = Sql::SqlSignIn::Windows;
    return target;
}

QCoro::Task<bool> ScriptedDialogs::ConfirmAsync(QString question, QString detail)
{
    Asked.append(QStringList{question, detail});
    co_return !Answers.isEmpty() && Answers.takeFirst();
}

SchemaCompare::Desktop::SchemaCompareServices OverSqlService(WorkspaceServices& kit)
{
    return {[&kit](std::shared_ptr<Core::Identity::TokenCredential> credential) {
                return std::make_shared<Sql::SqlService>(std::move(credential), kit.passwords);
            },
            kit.account, kit.assistant, kit.settings, kit.store, kit.dialogs, kit.windows, kit.passwords};
}

} // namespace Tarnwick::Testing

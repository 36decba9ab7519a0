#include "WorkspaceServices.h"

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

} // namespace Tarnwick::Testing

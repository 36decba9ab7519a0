#include "WorkspaceServices.h"

namespace Tarnwick::Testing {

QCoro::Task<bool> ScriptedDialogs::ConfirmAsync(QString question, QString detail)
{
    Asked.append(QStringList{question, detail});
    co_return !Answers.isEmpty() && Answers.takeFirst();
}

} // namespace Tarnwick::Testing

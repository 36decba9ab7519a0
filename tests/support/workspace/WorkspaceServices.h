#pragma once

#include "ScriptedSqlService.h"
#include "FakeWindows.h"

#include "assistant/AssistantService.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "sql/SqlPasswords.h"
#include "support/core/FakeSecretStore.h"
#include "support/widgets/FakeSignIn.h"
#include "workspace/ComparisonStore.h"
#include "workspace/SchemaCompareServices.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace Tarnwick::Testing {

// One side of a saved comparison: a database on a server, with Windows sign-in.
Sql::SqlTarget WindowsSide(const QString& server, const QString& database);

// Yes/no questions answered from a script (no once it has run out), each one noted as
// question and detail.
class ScriptedDialogs final : public Desktop::Dialogs::IDialogService {
public:
    QList<bool> Answers;
    QList<QStringList> Asked;

    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override;
};

// The workspace's services bundle over real stores in a temporary folder, a fake
// sign-in, fake secrets, scripted windows and dialogs, and one scripted SQL service
// that every factory call hands out.
struct WorkspaceServices {
    QTemporaryDir folder;
    std::shared_ptr<FakeSignIn> signIn = std::make_shared<FakeSignIn>();
    Desktop::Settings::SettingsStore settings{folder.filePath("desktop.json")};
    Desktop::ViewModels::AccountViewModel account{signIn, &settings};
    FakeSecretStore secrets;
    Assistant::AssistantService assistant{Assistant::AssistantSettingsStore(folder.filePath("assistant.json")),
                                          Assistant::AssistantSecrets(secrets)};
    SchemaCompare::Desktop::ComparisonStore store{folder.filePath("schemacompare-desktop.json")};
    ScriptedDialogs dialogs;
    FakeWindows windows;
    Sql::SqlPasswords passwords{secrets};
    std::shared_ptr<ScriptedSqlService> sql = std::make_shared<ScriptedSqlService>();
    // Whether each factory call was given a cloud credential.
    QList<bool> factoryCredentials;
    SchemaCompare::Desktop::SchemaCompareServices services{
        [this](std::shared_ptr<Core::Identity::TokenCredential> credential) {
            factoryCredentials.append(credential != nullptr);
            return std::shared_ptr<Sql::ISqlService>(sql);
        },
        account, assistant, settings, store, dialogs, windows, passwords};
};

// The kit's services with the system's real SQL service over the kit's passwords, in
// place of the scripted one: for view models that talk to scripted servers.
SchemaCompare::Desktop::SchemaCompareServices OverSqlService(WorkspaceServices& kit);

} // namespace Tarnwick::Testing

#pragma once

// A comparison on show for the view tests: the workspace's services over real stores in
// a temporary folder, a fake sign-in and scripted windows, and a result put on show
// without a server.
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonViewModel.h"

#include "assistant/AssistantService.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "schema_compare/SchemaComparison.h"
#include "sql/SqlPasswords.h"
#include "support/core/FakeSecretStore.h"
#include "support/widgets/FakeSignIn.h"
#include "support/workspace/FakeWindows.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace Tarnwick::Testing {

class RefusingDialogs final : public Tarnwick::Desktop::Dialogs::IDialogService {
public:
    QCoro::Task<bool> ConfirmAsync(QString, QString) override { co_return false; }
};

// One compared object; scripts are given as text, none for a side without the object.
SchemaCompare::ComparedObject Compared(SchemaCompare::SchemaObjectKind kind, const QString& name, SchemaCompare::ObjectState state,
    Core::OptionalText source = QStringLiteral("CREATE TABLE x (a int)"), Core::OptionalText target = QStringLiteral("CREATE TABLE x (a bigint)"));

// The names of the rows that can be deployed, in row order.
QStringList Differing(const SchemaCompare::Desktop::ViewModels::ComparisonViewModel& vm);
// Ticks, as one change, exactly the deployable rows that keep says.
void TickOnly(SchemaCompare::Desktop::ViewModels::ComparisonViewModel& vm,
    const std::function<bool(const SchemaCompare::Desktop::ViewModels::ObjectResultViewModel&)>& keep);
// What the sample server's model executor replays in full: views, procedures, sequences
// and synonyms.
bool Replayable(const SchemaCompare::Desktop::ViewModels::ObjectResultViewModel& row);

struct ComparisonFixture {
    ComparisonFixture();
    ~ComparisonFixture();

    // Puts a result of these objects on show.
    void Show(QList<SchemaCompare::ComparedObject> objects);

    QTemporaryDir folder;
    std::shared_ptr<FakeSignIn> signIn = std::make_shared<FakeSignIn>();
    Tarnwick::Desktop::Settings::SettingsStore settings{folder.filePath("desktop.json")};
    Tarnwick::Desktop::ViewModels::AccountViewModel account{signIn, &settings};
    FakeSecretStore secrets;
    Assistant::AssistantService assistant{Assistant::AssistantSettingsStore(folder.filePath("assistant.json")),
        Assistant::AssistantSecrets(secrets)};
    SchemaCompare::Desktop::ComparisonStore store{folder.filePath("schemacompare-desktop.json")};
    RefusingDialogs dialogs;
    FakeWindows windows;
    Sql::SqlPasswords passwords{secrets};
    SchemaCompare::Desktop::SchemaCompareServices services;
    std::unique_ptr<SchemaCompare::Desktop::ViewModels::ComparisonViewModel> vm;
};

} // namespace Tarnwick::Testing

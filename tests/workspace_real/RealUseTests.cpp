// The workspace as a person uses it, end to end: the real SQL service over the sample
// server on loopback, the real keyring of a throw-away session (keyring-session.sh
// unlocked), the comparison list in a temporary data folder, and a window service that
// answers as a person would. A second process of this program compares the saved
// comparison without being asked for the password.
#include "workspace/ComparisonStore.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"
#include "workspace/ViewModels/SchemaCompareActions.h"

#include "assistant/AssistantService.h"
#include "core/Async.h"
#include "core/Identity/OsSecretStore.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/core/FakeSecretStore.h"
#include "support/widgets/FakeSignIn.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/FakeWindows.h"
#include "support/workspace/SampleTdsServer.h"
#include "support/workspace/WorkspaceServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Testing::SampleTdsServer;

const char* const FolderVariable = "TARNWICK_REAL_USE_FOLDER";

// One run of the application's workspace over a data folder: the stores in it, the
// process's own keyring store, the real SQL service.
struct Workspace {
    explicit Workspace(const QString& dataFolder)
        : folder(dataFolder)
    {
        main = std::make_unique<MainViewModel>(services);
    }

    QString folder;
    std::shared_ptr<Testing::FakeSignIn> signIn = std::make_shared<Testing::FakeSignIn>();
    Tarnwick::Desktop::Settings::SettingsStore settings{folder + "/desktop.json"};
    Tarnwick::Desktop::ViewModels::AccountViewModel account{signIn, &settings};
    // The assistant's key store is not what this run is about.
    Testing::FakeSecretStore assistantSecrets;
    Assistant::AssistantService assistant{Assistant::AssistantSettingsStore(folder + "/assistant.json"),
                                          Assistant::AssistantSecrets(assistantSecrets)};
    ComparisonStore store{folder + "/schemacompare-desktop.json"};
    Testing::ScriptedDialogs dialogs;
    Testing::FakeWindows windows;
    Sql::SqlPasswords& passwords = Sql::SqlPasswords::Shared();
    SchemaCompareServices services{
        [this](std::shared_ptr<Core::Identity::TokenCredential> credential) {
            return std::make_shared<Sql::SqlService>(std::move(credential), passwords);
        },
        account, assistant, settings, store, dialogs, windows, passwords};
    std::unique_ptr<MainViewModel> main;

    // Selects the entry (by name) and waits for its compare.
    ComparisonViewModel& Compare(const QString& name)
    {
        for (ComparisonItemViewModel* item : main->Comparisons())
            if (item->Name() == name)
                main->SetSelected(item);
        EXPECT_NE(main->Current(), nullptr) << name.toStdString();
        return WaitForCompare();
    }

    ComparisonViewModel& WaitForCompare()
    {
        EXPECT_TRUE(Testing::WaitUntil([this] { return !main->Current()->CompareCommand()->IsRunning(); },
                                       std::chrono::seconds(60)));
        ComparisonViewModel& shown = *main->Current();
        EXPECT_EQ(shown.Error(), std::nullopt);
        EXPECT_TRUE(shown.Pair().has_value());
        return shown;
    }
};

bool InKeyringSession()
{
    if (qEnvironmentVariable("TARNWICK_KEYRING_TEST") == u"unlocked")
        return true;
    ADD_FAILURE() << "Run this test through tests/keyring/keyring-session.sh unlocked (CTest: workspace.real-use); "
                     "it needs a throw-away Secret Service.";
    return false;
}

TEST(RealUse, SavedComparisonsAndTheirPasswordsThroughEveryListCommand)
{
    if (!InKeyringSession())
        return;
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36) + "-Aa1!";
    SampleTdsServer server(password);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());

    SavedComparison sample(server.Source(), server.Target());
    {
        Workspace first(data.path());
        // New comparison: the person names both databases with the SQL login and, asked
        // for its password while the objects load, gives it with Remember.
        first.windows.PasswordAnswers = {Desktop::SqlPasswordAnswer{password, true}};
        first.windows.OnComparisonSettings = [&](ComparisonSettingsViewModel* settings) {
            settings->Source.Set(server.Source());
            settings->Target.Set(server.Target());
            ASSERT_TRUE(Testing::WaitUntil([&] { return !settings->IsLoading(); }, std::chrono::seconds(60)));
            ASSERT_TRUE(Core::WaitFor(settings->SaveAsync())) << settings->Error().value_or(QString()).toStdString();
        };
        Core::WaitFor(first.main->NewComparisonCommand()->ExecuteAsync());
        ComparisonViewModel& shown = first.WaitForCompare();
        EXPECT_TRUE(shown.HasObjects());
        EXPECT_EQ(first.windows.Calls.filter("password").size(), 1) << first.windows.Calls.join(", ").toStdString();
        EXPECT_EQ(first.main->Error(), std::nullopt);
        EXPECT_EQ(first.store.Comparisons().size(), 1);
        sample = first.store.Comparisons()[0];
    }

    // A second process reads the list and the remembered password, and asks for nothing.
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(FolderVariable, data.path());
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RealUseSecondProcess.*", "--gtest_color=no"});
    ASSERT_TRUE(Testing::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
    const QString secondOutput = QString::fromUtf8(second.readAll());
    EXPECT_EQ(second.exitCode(), 0) << secondOutput.toStdString();
    EXPECT_TRUE(secondOutput.contains("[  PASSED  ] 1 test.")) << secondOutput.toStdString();

    Workspace again(data.path());
    const QString name = sample.Name();
    ComparisonViewModel& shown = again.Compare(name);
    EXPECT_TRUE(again.windows.Calls.filter("password").isEmpty());

    // The assistant deploys one differing view through the Deploy window and tells what
    // happened; the target's model has it afterwards.
    QString view;
    for (const ObjectGroupViewModel* group : shown.Groups())
        for (const ObjectResultViewModel* row : group->Rows())
            if (view.isEmpty() && row->Object.Kind == SchemaObjectKind::View && row->Object.State != ObjectState::OnlyInTarget)
                view = row->Name();
    ASSERT_FALSE(view.isEmpty());
    again.windows.OnDeploy = [](DeployChoicesViewModel* choices) {
        choices->BackUp.Set(false);
        choices->KeepScript.Set(false);
        EXPECT_TRUE(choices->Confirm());
    };
    const QString deployed = Core::WaitFor(SchemaCompareActions::RunAsync(
        *again.main, {"call", "deploy_to_target", "{\"objects\":[\"" + view + "\"]}"}, {}));
    EXPECT_FALSE(deployed.startsWith("Not deployed")) << deployed.toStdString();
    EXPECT_EQ(server.Commits(), 1);
    ComparisonViewModel& afterDeploy = again.WaitForCompare();
    bool stillDiffers = false;
    for (const ObjectGroupViewModel* group : afterDeploy.Groups())
        for (const ObjectResultViewModel* row : group->Rows())
            stillDiffers = stillDiffers || row->Name() == view;
    EXPECT_FALSE(stillDiffers) << view.toStdString();
    again.windows.OnDeploy = nullptr;

    // Edit: keep both databases, change an option; one entry, compared afresh.
    SavedComparison edited = sample;
    edited.Options = OptionMap({{QStringLiteral("comments"), true}});
    again.windows.OnComparisonSettings = [&](ComparisonSettingsViewModel* settings) {
        settings->Options.Set(edited.Options);
        ASSERT_TRUE(Core::WaitFor(settings->SaveAsync())) << settings->Error().value_or(QString()).toStdString();
    };
    Core::WaitFor(again.main->EditComparisonCommand()->ExecuteAsync());
    EXPECT_NE(again.main->Current(), &afterDeploy);
    EXPECT_EQ(again.WaitForCompare().Comparison(), edited);
    EXPECT_EQ(again.store.Comparisons().size(), 1);

    // Swap: the reversed pair replaces it and compares.
    again.main->SwapCommand()->Execute();
    ComparisonViewModel& swapped = again.WaitForCompare();
    EXPECT_EQ(swapped.Comparison().Source.Database, SampleTdsServer::TargetDatabase);
    EXPECT_EQ(again.store.Comparisons().size(), 1);
    again.main->SwapCommand()->Execute();
    again.WaitForCompare();

    // Save as a project, remove the entry, open the project: the entry is back.
    again.windows.PathAnswers = {data.filePath("sample")};
    Core::WaitFor(again.main->SaveProjectCommand()->ExecuteAsync());
    EXPECT_EQ(again.main->Message(), "Saved the comparison to " + data.filePath("sample.schemacompare.json") + ".");
    again.dialogs.Answers = {true};
    Core::WaitFor(again.main->RemoveCommand()->ExecuteAsync());
    EXPECT_TRUE(again.store.Comparisons().isEmpty());
    EXPECT_EQ(again.main->Current(), nullptr);
    // The file trusts the sample server's certificate, which the person confirms.
    again.windows.PathAnswers = {data.filePath("sample.schemacompare.json")};
    again.dialogs.Asked.clear();
    again.dialogs.Answers = {true};
    Core::WaitFor(again.main->OpenProjectCommand()->ExecuteAsync());
    ASSERT_EQ(again.dialogs.Asked.size(), 1);
    EXPECT_EQ(again.dialogs.Asked[0][0], "Trust the certificate of " + server.Server() + "?");
    EXPECT_EQ(again.main->Error(), std::nullopt);
    ASSERT_EQ(again.store.Comparisons().size(), 1);
    EXPECT_TRUE(ComparisonStore::Same(again.store.Comparisons()[0], sample));
    again.WaitForCompare();

    // Forget: memory and the keyring item lose the password.
    again.main->ForgetPasswordsCommand()->Execute();
    EXPECT_EQ(again.main->Error(), std::nullopt);
    EXPECT_EQ(Core::Identity::OsSecretStore::Shared().Read(
                  Sql::SqlPasswords::Key(sample.Source.Server, *sample.Source.UserName)),
              std::nullopt);
    EXPECT_EQ(again.passwords.Get(sample.Source.Server, *sample.Source.UserName), std::nullopt);
}

// The second process of the run above; alone it has no list to read.
TEST(RealUseSecondProcess, ComparesTheSavedComparisonWithTheRememberedPassword)
{
    const QString folder = qEnvironmentVariable(FolderVariable);
    ASSERT_FALSE(folder.isEmpty()) << "Started by RealUse with the data folder in " << FolderVariable << ".";
    ASSERT_TRUE(InKeyringSession());
    Workspace second(folder);
    ASSERT_EQ(second.main->Comparisons().Count(), 1);
    second.Compare(second.main->Comparisons()[0]->Name());
    EXPECT_TRUE(second.windows.Calls.filter("password").isEmpty()) << second.windows.Calls.join(", ").toStdString();
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

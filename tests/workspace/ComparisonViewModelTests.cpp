// The comparison on show: compare, ticks, filter, texts, options, and the script, save
// and deploy workflow, over real services with scripted windows and a SQL service that
// reads built schemas (and, for a deploy, a scripted server as the target).
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/OptionsViewModel.h"

#include "assistant/AssistantService.h"
#include "core/Async.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Settings/SettingsStore.h"
#include "schema_compare/SchemaComparer.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlService.h"
#include "support/certs/TestCertificates.h"
#include "support/core/FakeSecretStore.h"
#include "support/schema/SchemaBuilder.h"
#include "support/schema/ScriptRunner.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/widgets/FakeSignIn.h"
#include "support/workspace/ComparisonFixture.h"
#include "support/workspace/FakeSqlService.h"
#include "support/workspace/FakeWindows.h"
#include "support/workspace/SampleTdsServer.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using namespace Tarnwick::Testing::SchemaBuilder;
using Sql::SqlSignIn;
using Testing::Differing;
using Testing::Replayable;
using Testing::TickOnly;
using Sql::SqlTarget;

const QString Login = QStringLiteral("deployer");
// What a saved script run by hand says last when a batch failed.
const QString NothingChanged = QStringLiteral("A batch of the deploy script failed, so it was rolled back and nothing was changed.");
const QString Password = QStringLiteral("Deploy-Pa55!");

// Source Sales against target SalesCopy: P1 differs, P2 and the table Note only in the
// source, P3 only in the target, the table Customer the same.
Sql::Schema::DatabaseSchema SourceSchema()
{
    return Database(QStringLiteral("src"), QStringLiteral("Sales"))
        .Tables({Table("dbo", "Customer").Columns({Column("Id")}), Table("dbo", "CustomerNote").Columns({Column("Id")})})
        .Routines({Procedure("dbo", "P1", QStringLiteral("CREATE PROCEDURE dbo.P1 AS SELECT 2")), Procedure("dbo", "P2")});
}
Sql::Schema::DatabaseSchema TargetSchema()
{
    return Database(QStringLiteral("dst"), QStringLiteral("SalesCopy"))
        .Tables({Table("dbo", "Customer").Columns({Column("Id")})})
        .Routines({Procedure("dbo", "P1"), Procedure("dbo", "P3")});
}

// The built schemas by database name; a SQL login can be refused a number of times
// (forgetting its password, as the SQL layer does), and Open reaches a scripted server
// when there is one.
class TestSql final : public Sql::ISqlService {
public:
    explicit TestSql(Sql::SqlPasswords& passwords)
        : passwords_(passwords)
    {
    }

    Testing::FakeSqlService Fake;
    std::atomic<int> Refusals{0};
    // Reads go to the real SQL service too (a scripted server that serves schemas).
    std::atomic<bool> ReadsFromServer{false};

    QCoro::Task<QList<Sql::SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenant,
                                                                     Core::CancellationToken cancel) override
    {
        return Fake.GetAzureDatabasesAsync(std::move(tenant), cancel);
    }
    QStringList GetServerDatabases(const SqlTarget& target, Core::CancellationToken cancel) override
    {
        return Fake.GetServerDatabases(target, cancel);
    }
    Sql::SqlConnectionReport Test(const SqlTarget& target, Core::CancellationToken cancel) override
    {
        return Fake.Test(target, cancel);
    }
    std::unique_ptr<Sql::SqlConnection> Open(const SqlTarget& target, Core::CancellationToken cancel) override
    {
        return real_.Open(target, cancel);
    }
    Sql::Schema::DatabaseSchema ReadSchema(const SqlTarget& target, Core::CancellationToken cancel) override
    {
        if (target.SignIn == SqlSignIn::SqlLogin && Refusals.fetch_sub(1) > 0) {
            passwords_.Forget(target.Server, *target.UserName);
            throw Sql::SqlPasswordRequiredException(target.Server, *target.UserName, true);
        }
        if (ReadsFromServer)
            return real_.ReadSchema(target, cancel);
        return Fake.ReadSchema(target, cancel);
    }

private:
    Sql::SqlPasswords& passwords_;
    Sql::SqlService real_{nullptr, passwords_};
};

ComparedObject Object(SchemaObjectKind kind, const QString& name, ObjectState state)
{
    ComparedObject object;
    object.Kind = kind;
    object.Name = name;
    object.State = state;
    return object;
}

class NoDialogs final : public Tarnwick::Desktop::Dialogs::IDialogService {
public:
    QCoro::Task<bool> ConfirmAsync(QString, QString) override { co_return false; }
};

// The scripted windows, and what a person does in the options and Deploy windows.
class Windows final : public ISchemaCompareWindows {
public:
    Testing::FakeWindows Fake;
    std::function<void(OptionsViewModel&)> InOptions;
    std::function<void(DeployChoicesViewModel&)> InDeploy;
    QString LastNote;

    QCoro::Task<> ShowPickDatabaseAsync(PickDatabaseViewModel* vm) override { return Fake.ShowPickDatabaseAsync(vm); }
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString user,
                                                                   Core::OptionalText reason) override
    {
        return Fake.AskPasswordAsync(std::move(server), std::move(user), std::move(reason));
    }
    QCoro::Task<ScriptAction> ShowScriptAsync(QString title, QString note, QString script) override
    {
        LastNote = note;
        return Fake.ShowScriptAsync(std::move(title), std::move(note), std::move(script));
    }
    QCoro::Task<Core::OptionalText> PickSaveScriptAsync(QString name) override
    {
        return Fake.PickSaveScriptAsync(std::move(name));
    }
    QCoro::Task<> ShowComparisonSettingsAsync(ComparisonSettingsViewModel* vm) override
    {
        return Fake.ShowComparisonSettingsAsync(vm);
    }
    QCoro::Task<> ShowOptionsAsync(OptionsViewModel* vm) override
    {
        if (InOptions)
            InOptions(*vm);
        return Fake.ShowOptionsAsync(vm);
    }
    QCoro::Task<> ShowDeployAsync(DeployChoicesViewModel* vm) override
    {
        if (InDeploy)
            InDeploy(*vm);
        return Fake.ShowDeployAsync(vm);
    }
    QCoro::Task<Core::OptionalText> PickFolderAsync(QString title, Core::OptionalText start) override
    {
        return Fake.PickFolderAsync(std::move(title), std::move(start));
    }
    QCoro::Task<Core::OptionalText> PickProjectAsync() override { return Fake.PickProjectAsync(); }
    QCoro::Task<Core::OptionalText> PickSaveProjectAsync(QString name) override
    {
        return Fake.PickSaveProjectAsync(std::move(name));
    }
    QCoro::Task<> OpenFileAsync(QString path) override { return Fake.OpenFileAsync(std::move(path)); }
};

class ComparisonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        sql->Fake.Add(QStringLiteral("Sales"), SourceSchema());
        sql->Fake.Add(QStringLiteral("SalesCopy"), TargetSchema());
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    static SavedComparison Sides(SqlSignIn signIn = SqlSignIn::Windows, const QString& targetServer = "dst")
    {
        const std::optional<QString> user = signIn == SqlSignIn::SqlLogin ? std::optional<QString>(Login) : std::nullopt;
        return SavedComparison(SqlTarget{QStringLiteral("src"), QStringLiteral("Sales"), SqlSignIn::Windows, false, std::nullopt},
                               SqlTarget{targetServer, QStringLiteral("SalesCopy"), signIn, false, user});
    }
    std::unique_ptr<ComparisonViewModel> Make(SavedComparison comparison = Sides())
    {
        return std::make_unique<ComparisonViewModel>(services, std::move(comparison));
    }
    static void Run(Tarnwick::Desktop::ViewModels::AsyncCommand* command)
    {
        Core::WaitFor(command->ExecuteAsync());
    }
    static ObjectResultViewModel* Row(const ComparisonViewModel& vm, const QString& name)
    {
        for (ObjectResultViewModel* row : vm.Rows())
            if (row->Name() == name)
                return row;
        return nullptr;
    }
    static QStringList EntryNames(const ComparisonViewModel& vm)
    {
        QStringList names;
        for (auto* entry : vm.Entries.Get()) {
            if (auto* group = qobject_cast<ObjectGroupViewModel*>(entry))
                names << group->Heading.Get();
            else
                names << qobject_cast<ObjectResultViewModel*>(entry)->Name();
        }
        return names;
    }
    // The deploy script of the pair as Show deploy script saves it, for running by hand.
    // Saved through Show deploy script, with the rows ticked as they come, or all of
    // them (drops included).
    QString SavedScript(const Sql::Schema::DatabaseSchema& source, const Sql::Schema::DatabaseSchema& target,
                        bool everything = false)
    {
        sql->Fake.Add(QStringLiteral("Sales"), source);
        sql->Fake.Add(QStringLiteral("SalesCopy"), target);
        const auto vm = Make();
        Run(vm->CompareCommand());
        if (everything)
            TickOnly(*vm, [](const ObjectResultViewModel&) { return true; });
        const QString path = folder.filePath("deploy.sql");
        windows.Fake.ScriptAnswers = {ScriptAction::Save};
        windows.Fake.PathAnswers = {path};
        Run(vm->ShowScriptCommand());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "no script saved: " << vm->Error.Get().value_or(QString()).toStdString();
        return QString::fromUtf8(file.readAll());
    }
    static QStringList TickedNames(const ComparisonViewModel& vm)
    {
        QStringList names;
        for (const DeployObject& object : vm.Ticked())
            names << object.Name;
        return names;
    }

    QTemporaryDir folder;
    std::shared_ptr<Testing::FakeSignIn> signIn = std::make_shared<Testing::FakeSignIn>();
    Tarnwick::Desktop::Settings::SettingsStore settings{folder.filePath("desktop.json")};
    Tarnwick::Desktop::ViewModels::AccountViewModel account{signIn, &settings};
    Testing::FakeSecretStore secrets;
    Assistant::AssistantService assistant{Assistant::AssistantSettingsStore(folder.filePath("assistant.json")),
                                          Assistant::AssistantSecrets(secrets)};
    ComparisonStore store{folder.filePath("schemacompare-desktop.json")};
    NoDialogs dialogs;
    Windows windows;
    Sql::SqlPasswords passwords{secrets};
    std::shared_ptr<TestSql> sql = std::make_shared<TestSql>(passwords);
    SchemaCompareServices services{[this](std::shared_ptr<Core::Identity::TokenCredential>) { return sql; },
                                   account, assistant, settings, store, dialogs, windows, passwords};
};

// ---- the compare ------------------------------------------------------------------

TEST_F(ComparisonTest, ACompareShowsTheDifferingObjectsTickedByTheirState)
{
    const auto vm = Make();
    EXPECT_FALSE(vm->CanWrite());
    Run(vm->CompareCommand());

    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    ASSERT_TRUE(vm->Pair().has_value());
    EXPECT_EQ(vm->Compared(), vm->Comparison.Get());
    EXPECT_EQ(EntryNames(*vm),
              QStringList({"Tables (1)", "dbo.CustomerNote", "Procedures (3)", "dbo.P1", "dbo.P2", "dbo.P3"}));
    EXPECT_EQ(TickedNames(*vm), QStringList({"dbo.CustomerNote", "dbo.P1", "dbo.P2"}));
    EXPECT_EQ(vm->SelectedObject.Get(), Row(*vm, "dbo.CustomerNote"));
    EXPECT_FALSE(vm->ShowsPickHint.Get());
    EXPECT_EQ(vm->Summary.Get(),
              QStringLiteral("1 different, 2 only in the source, 1 only in the target, ")
                  + QString::number(vm->Rows().size() - 4) + QStringLiteral(" the same. Tick the objects to deploy."));
    EXPECT_TRUE(vm->CanWrite());
    EXPECT_FALSE(vm->IsBusy.Get());
    EXPECT_EQ(vm->Progress.Get(), std::nullopt);
    EXPECT_EQ(vm->Groups.Get()[1]->AllTicked.Get(), std::nullopt);
    // The rows are made beside the comparison, off this thread, and keep no thread (not
    // the worker's, which may end): they take no events, and the pool frees them.
    for (const ObjectResultViewModel* row : vm->Rows())
        EXPECT_EQ(row->thread(), nullptr) << row->Object.Name.toStdString();

    vm->SelectedEntry.Set(vm->Groups.Get()[0]);
    EXPECT_TRUE(vm->ShowsPickHint.Get());
    EXPECT_EQ(vm->SelectedObject.Get(), nullptr);
}

TEST_F(ComparisonTest, PasswordsAreAskedOnceAndOnceMoreAfterARefusal)
{
    const QString refusal = Sql::SqlPasswordRequiredException("dst", Login, true).Message();
    const SqlPasswordAnswer answer{QStringLiteral("secret"), false};
    const struct {
        const char* what;
        int refusals;
        QList<std::optional<SqlPasswordAnswer>> answers;
        Core::OptionalText error;
        QStringList calls;
    } cases[] = {
        {"accepted", 0, {answer}, std::nullopt, {"password dst deployer"}},
        {"refused once", 1, {answer, answer}, std::nullopt,
         {"password dst deployer", "password dst deployer (" + refusal + ")"}},
        {"refused twice ends with the refusal, no third request", 2, {answer, answer, answer}, refusal,
         {"password dst deployer", "password dst deployer (" + refusal + ")"}},
        {"no password given", 0, {std::nullopt}, QStringLiteral("No password was given, so nothing was compared."),
         {"password dst deployer"}},
        {"no password after a refusal", 1, {answer, std::nullopt},
         QStringLiteral("No password was given, so nothing was compared."),
         {"password dst deployer", "password dst deployer (" + refusal + ")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        passwords.Forget("dst", Login);
        sql->Refusals = c.refusals;
        windows.Fake.Calls.clear();
        windows.Fake.PasswordAnswers = c.answers;
        const auto vm = Make(Sides(SqlSignIn::SqlLogin));
        Run(vm->CompareCommand());
        EXPECT_EQ(vm->Error.Get(), c.error);
        EXPECT_EQ(windows.Fake.Calls, c.calls);
        EXPECT_EQ(vm->Pair().has_value(), !c.error);
        EXPECT_EQ(vm->HasObjects.Get(), !c.error);
    }
}

TEST_F(ComparisonTest, APasswordTheStoreCouldNotKeepIsToldAfterTheCompare)
{
    secrets.UnreachableOnWrite = true;
    windows.Fake.PasswordAnswers = {SqlPasswordAnswer{QStringLiteral("secret"), true}};
    const auto vm = Make(Sides(SqlSignIn::SqlLogin));
    Run(vm->CompareCommand());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    ASSERT_TRUE(vm->Message.Get().has_value());
    EXPECT_TRUE(vm->Message.Get()->startsWith("Tarnwick keeps the password until it closes")) << qPrintable(*vm->Message.Get());
    EXPECT_TRUE(vm->HasObjects.Get());
}

TEST_F(ComparisonTest, AFailedOrCancelledCompareKeepsTheEarlierResult)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    const QList<ObjectResultViewModel*> rows = vm->Rows();
    const auto pair = vm->Pair();

    sql->Fake.SetFailure(std::make_exception_ptr(Core::Exception(QStringLiteral("The server went away."))));
    Run(vm->CompareCommand());
    EXPECT_EQ(vm->Error.Get(), QStringLiteral("The server went away."));
    EXPECT_EQ(vm->Rows(), rows);
    EXPECT_EQ(vm->Pair(), pair);
    EXPECT_TRUE(vm->CanWrite());

    sql->Fake.SetFailure(nullptr);
    sql->Fake.SetDelay(std::chrono::seconds(20));
    QTimer::singleShot(50, vm.get(), [&] { vm->CompareCancelCommand()->Execute(); });
    Run(vm->CompareCommand());
    EXPECT_EQ(vm->Message.Get(), QStringLiteral("Cancelled. Nothing was compared."));
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(vm->Rows(), rows);
    EXPECT_FALSE(vm->IsBusy.Get());
}

TEST_F(ComparisonTest, AViewModelDestroyedWhileComparingEndsQuietly)
{
    sql->Fake.SetDelay(std::chrono::milliseconds(300));
    auto vm = Make();
    vm->CompareCommand()->Execute();
    EXPECT_TRUE(vm->IsBusy.Get());
    // Both reads are under way on the pool when the view model goes.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (sql->Fake.Reads().size() == 2)
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(sql->Fake.Reads().size(), 2);
    vm.reset();
    // The reads end after their view model has gone; the sanitizers watch that nothing
    // touches it afterwards, and the services serve the next comparison as before.
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    sql->Fake.SetDelay(std::chrono::milliseconds(0));
    const auto next = Make();
    Run(next->CompareCommand());
    EXPECT_EQ(next->Error.Get(), std::nullopt);
    EXPECT_TRUE(next->HasObjects.Get());
}

// ---- ticks and filter ---------------------------------------------------------------

TEST_F(ComparisonTest, TicksTheUserChangedAreKeptAcrossCompares)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    Row(*vm, "dbo.P2")->IsChecked.Set(false);
    Row(*vm, "dbo.P3")->IsChecked.Set(true);
    EXPECT_EQ(TickedNames(*vm), QStringList({"dbo.CustomerNote", "dbo.P1", "dbo.P3"}));

    // The same objects in other letter case come back with the user's ticks; untouched
    // rows follow their defaults.
    sql->Fake.Add(QStringLiteral("Sales"),
                  Database(QStringLiteral("src"), QStringLiteral("Sales"))
                      .Tables({Table("dbo", "Customer").Columns({Column("Id")}),
                               Table("dbo", "CustomerNote").Columns({Column("Id")})})
                      .Routines({Procedure("dbo", "P1", QStringLiteral("CREATE PROCEDURE dbo.P1 AS SELECT 2")),
                                 Procedure("DBO", "p2")}));
    Run(vm->CompareCommand());
    EXPECT_EQ(TickedNames(*vm), QStringList({"dbo.CustomerNote", "dbo.P1", "dbo.P3"}));
    EXPECT_FALSE(Row(*vm, "DBO.p2")->IsChecked.Get());
}

// A long script on show is cut and marked once: comparing again keeps its lines while
// its scripts stay as they were.
TEST_F(ComparisonTest, TheLinesOnShowAreKeptByACompareThatFindsTheSameScripts)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    const struct {
        const char* what;
        QString source;
        bool kept;
    } cases[] = {
        {"the same scripts", QStringLiteral("CREATE PROCEDURE dbo.P1 AS SELECT 2"), true},
        {"a changed source", QStringLiteral("CREATE PROCEDURE dbo.P1 AS SELECT 3"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectResultViewModel* before = Row(*vm, "dbo.P1");
        vm->SelectedEntry.Set(before);
        const auto lines = before->Lines();
        sql->Fake.Add(QStringLiteral("Sales"),
                      Database(QStringLiteral("src"), QStringLiteral("Sales"))
                          .Tables({Table("dbo", "Customer").Columns({Column("Id")}),
                                   Table("dbo", "CustomerNote").Columns({Column("Id")})})
                          .Routines({Procedure("dbo", "P1", c.source), Procedure("dbo", "P2")}));
        Run(vm->CompareCommand());
        ObjectResultViewModel* after = vm->SelectedObject.Get();
        ASSERT_NE(after, nullptr);
        ASSERT_NE(after, before);
        EXPECT_EQ(after->Name(), "dbo.P1");
        EXPECT_EQ(after->Lines() == lines, c.kept);
        EXPECT_EQ(after->SourceLines().List().first().Line.Text(), c.source);
    }
}

TEST_F(ComparisonTest, TheFilterShowsMatchingRowsAndKeepsTheSelectionWhileItCan)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    vm->SelectedEntry.Set(Row(*vm, "dbo.CustomerNote"));
    const struct {
        QString filter;
        QStringList entries;
        QString selected;
    } cases[] = {
        {"  CUST ", {"Tables (1)", "dbo.CustomerNote"}, "dbo.CustomerNote"},
        {"p", {"Procedures (3)", "dbo.P1", "dbo.P2", "dbo.P3"}, "dbo.P1"},
        {"p2", {"Procedures (1)", "dbo.P2"}, "dbo.P2"},
        {"nothing like it", {}, QString()},
        {"", {"Tables (1)", "dbo.CustomerNote", "Procedures (3)", "dbo.P1", "dbo.P2", "dbo.P3"}, "dbo.CustomerNote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        vm->Filter.Set(c.filter);
        EXPECT_EQ(EntryNames(*vm), c.entries);
        const ObjectResultViewModel* selected = vm->SelectedObject.Get();
        EXPECT_EQ(selected ? selected->Name() : QString(), c.selected);
    }
}

TEST_F(ComparisonTest, AGroupBoxTicksItsVisibleRowsAsOneChange)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    ObjectGroupViewModel* procedures = vm->Groups.Get()[1];
    ObjectGroupViewModel* tables = vm->Groups.Get()[0];
    vm->Filter.Set("p1");

    int commandChecks = 0;
    QObject::connect(vm->DeployCommand(), &Tarnwick::Desktop::ViewModels::CommandBase::CanExecuteChanged,
                     [&] { ++commandChecks; });
    int boxAnnouncements = 0;
    QObject::connect(tables, &Tarnwick::Desktop::ViewModels::ViewModelBase::PropertyChanged,
                     [&](const QString& name) { boxAnnouncements += name == "AllTicked"; });

    EXPECT_EQ(procedures->AllTicked.Get(), true);
    procedures->SetAllTicked(false);
    EXPECT_EQ(procedures->AllTicked.Get(), false);
    // Hidden rows keep their ticks.
    EXPECT_EQ(TickedNames(*vm), QStringList({"dbo.CustomerNote", "dbo.P2"}));
    EXPECT_EQ(commandChecks, 1);
    EXPECT_EQ(boxAnnouncements, 1);

    vm->Filter.Set("");
    EXPECT_EQ(procedures->AllTicked.Get(), std::nullopt);
    procedures->SetAllTicked(false); // mixed: everything on show becomes ticked
    EXPECT_EQ(procedures->AllTicked.Get(), true);
    EXPECT_EQ(TickedNames(*vm), QStringList({"dbo.CustomerNote", "dbo.P1", "dbo.P2", "dbo.P3"}));

    // Untick everything: nothing can be written.
    tables->SetAllTicked(false);
    procedures->SetAllTicked(false);
    EXPECT_FALSE(vm->CanWrite());
    EXPECT_FALSE(vm->DeployCommand()->CanExecute());
    Row(*vm, "dbo.P3")->IsChecked.Set(true);
    EXPECT_TRUE(vm->CanWrite());
    EXPECT_EQ(procedures->AllTicked.Get(), std::nullopt);
}

TEST_F(ComparisonTest, SummaryOfAResultWithoutDifferences)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto vm = Make();
    QList<ComparedObject> objects;
    for (int i = 0; i < 2500; ++i)
        objects.append(Object(SchemaObjectKind::Table, QStringLiteral("dbo.T%1").arg(i), ObjectState::Same));
    const struct {
        qsizetype count;
        QString summary;
    } cases[] = {
        {1, "The structure is the same: 1 object compared."},
        {2500, "The structure is the same: 2,500 objects compared."},
        {0, "The structure is the same: 0 objects compared."},
    };
    for (const auto& c : cases) {
        vm->Show(SchemaComparison{"s", "a", "t", "b", Core::SharedList<ComparedObject>(objects.first(c.count))});
        EXPECT_EQ(vm->Summary.Get(), c.summary);
        EXPECT_TRUE(vm->Groups.Get().isEmpty());
        EXPECT_TRUE(vm->Entries.Get().isEmpty());
        EXPECT_FALSE(vm->HasObjects.Get());
        EXPECT_EQ(vm->SelectedEntry.Get(), nullptr);
        EXPECT_FALSE(vm->ShowScriptCommand()->CanExecute());
    }
}

// ---- options ---------------------------------------------------------------------------

TEST_F(ComparisonTest, OptionsAreSavedAndComparedOnlyWhenChanged)
{
    store.Save(Sides());
    const struct {
        const char* what;
        bool confirm;
        bool change;
        bool blockStore;
        bool compared;
        Core::OptionalText error;
    } cases[] = {
        {"closed", false, true, false, false, std::nullopt},
        {"accepted without a change", true, false, false, false, std::nullopt},
        {"changed", true, true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto vm = Make();
        windows.InOptions = [&](OptionsViewModel& options) {
            options.Confirmed = c.confirm;
            if (c.change)
                options.Options()[1]->IsChecked.Set(!options.Options()[1]->IsChecked.Get());
        };
        const int reads = int(sql->Fake.Reads().size());
        Run(vm->ChooseOptionsCommand());
        EXPECT_EQ(vm->Error.Get(), c.error);
        EXPECT_EQ(int(sql->Fake.Reads().size()) > reads, c.compared);
        EXPECT_EQ(vm->Comparison.Get().Options.size(), c.compared ? 1 : 0);
        EXPECT_EQ(store.Comparisons()[0].Options.size(), c.compared ? 1 : 0);
        EXPECT_EQ(vm->Scope.Get(), c.compared ? std::optional<QString>("1 option changed from the defaults.")
                                              : std::nullopt);
        store.Save(Sides());
    }
}

TEST_F(ComparisonTest, OptionsThatCannotBeSavedChangeNothing)
{
    // A folder where the store's file should be: every write fails.
    ComparisonStore blocked(folder.filePath("blocked"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("blocked"));
    SchemaCompareServices bundle(services.SqlServiceFactory, account, assistant, settings, blocked, dialogs, windows,
                                 passwords);
    ComparisonViewModel vm(bundle, Sides());
    windows.InOptions = [](OptionsViewModel& options) {
        options.Confirmed = true;
        options.Options()[1]->IsChecked.Set(!options.Options()[1]->IsChecked.Get());
    };
    Run(vm.ChooseOptionsCommand());
    ASSERT_TRUE(vm.Error.Get().has_value());
    EXPECT_TRUE(vm.Error.Get()->startsWith("Could not save the options: ")) << qPrintable(*vm.Error.Get());
    EXPECT_TRUE(vm.Comparison.Get().Options.isEmpty());
    EXPECT_TRUE(sql->Fake.Reads().isEmpty());
}

// ---- texts ------------------------------------------------------------------------------

TEST(ComparisonTextsTest, ScopeScriptNoteChangesWarningsAndSafeNames)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SavedComparison scoped(SqlTarget{"a", "A", SqlSignIn::Windows, false, std::nullopt},
                           SqlTarget{"b", "B", SqlSignIn::Windows, false, std::nullopt});
    EXPECT_EQ(ComparisonViewModel::ScopeText(scoped), std::nullopt);
    scoped.Options = OptionMap({{"comments", true}, {"case", true}});
    scoped.Include = Core::SharedList<QString>({"dbo.*", "sales.*"});
    scoped.Exclude = Core::SharedList<QString>({"*_old"});
    EXPECT_EQ(ComparisonViewModel::ScopeText(scoped),
              "2 options changed from the defaults. Only objects like dbo.*, sales.*. Leaving out *_old.");

    const struct {
        int objects;
        int steps;
        QStringList warnings;
        QString note;
    } notes[] = {
        {1, 1, {}, "Running it changes 1 object in 1 step in the target. Nothing has changed yet."},
        {2, 1, {"w"}, "Running it changes 2 objects in 1 step in the target. Nothing has changed yet. Read the warning "
                      "at its top first."},
        {1200, 3400, {"w", "v"}, "Running it changes 1,200 objects in 3,400 steps in the target. Nothing has changed "
                                 "yet. Read the 2 warnings at its top first."},
        {0, 0, {}, "The target already matches the source for the ticked objects, so this script changes nothing."},
        {1, 0, {"w"}, "The ticked objects are left out of the deploy, so this script changes nothing. The warning at its "
                      "top says why."},
        {2, 0, {"w", "v"}, "The ticked objects are left out of the deploy, so this script changes nothing. The 2 warnings "
                           "at its top say why."},
        // Counts in sentences carry the thousands separator, whatever the default
        // locale's number options: the warnings as the objects and steps.
        {4919, 5230, QStringList(2000, "w"), "Running it changes 4,919 objects in 5,230 steps in the target. Nothing has "
                                             "changed yet. Read the 2,000 warnings at its top first."},
        {3, 0, QStringList(1500, "w"), "The ticked objects are left out of the deploy, so this script changes nothing. "
                                       "The 1,500 warnings at its top say why."},
    };
    for (const auto& c : notes) {
        // QLocale::c() leaves the separator out unless told otherwise.
        QLocale::setDefault(&c == &notes[std::size(notes) - 1] ? QLocale::c() : QLocale(QLocale::English, QLocale::UnitedStates));
        DeployPlan plan;
        QList<DeployStep> steps(c.steps);
        plan.Steps = Core::SharedList<DeployStep>(steps);
        plan.Objects = c.objects;
        plan.Warnings = Core::SharedList<QString>(c.warnings);
        EXPECT_EQ(ComparisonViewModel::ScriptNote(plan), c.note);
    }
    EXPECT_EQ(ComparisonViewModel::Plural(SchemaObjectKind::Schema), "Schemas");
    EXPECT_EQ(ComparisonViewModel::Plural(SchemaObjectKind::Trigger), "Triggers");
    EXPECT_EQ(ComparisonViewModel::SafeName(QString("a:1433.x/y\\z*?\"<>|") + QChar(u'\0') + "é"),
              QString("a_1433.x_y_z_______é"));
    QLocale::setDefault(QLocale::c());
}

// ---- script, save and deploy -----------------------------------------------------------------

TEST_F(ComparisonTest, ShowScriptThenSaveWritesTheFileTheUserPicked)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    const QString path = folder.filePath("out/deploy.sql");
    ASSERT_TRUE(QDir(folder.path()).mkpath("out"));
    windows.Fake.ScriptAnswers = {ScriptAction::Save};
    windows.Fake.PathAnswers = {path};
    Run(vm->ShowScriptCommand());

    EXPECT_EQ(windows.Fake.Calls, QStringList({"script Deploy script for Sales to SalesCopy",
                                               "save script Sales-to-SalesCopy-deploy.sql"}));
    EXPECT_EQ(windows.LastNote, "Running it changes 3 objects in 3 steps in the target. Nothing has changed yet.");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(vm->ScriptPath.Get(), path);
    ASSERT_TRUE(vm->Message.Get().has_value());
    EXPECT_EQ(vm->Message.Get(), "Wrote the deploy script to " + path + ": 3 objects in 3 steps.");
    EXPECT_TRUE(vm->OpenScriptCommand()->CanExecute());
    Run(vm->OpenScriptCommand());
    EXPECT_EQ(windows.Fake.Calls.last(), "open file " + path);

    // No path picked: no text changes.
    windows.Fake.PathAnswers.clear();
    const auto message = vm->Message.Get();
    Run(vm->SaveScriptCommand());
    EXPECT_EQ(vm->Message.Get(), message);
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
}

// The saved script run by hand, as sqlcmd runs it: against the target it was made for
// it commits everything; against a target that changed since, where a system
// procedure refuses (a property it adds is there already), it changes nothing and
// says so.
TEST_F(ComparisonTest, ASavedScriptRunByHandCommitsAllOrNothing)
{
    const auto customer = [](std::initializer_list<Sql::Schema::ExtendedProperty> properties) {
        return Table("dbo", "Customer").Columns({Column("Id")}).Properties(properties);
    };
    const Sql::Schema::DatabaseSchema source
        = Database(QStringLiteral("src"), QStringLiteral("Sales")).Tables({customer({Property("A", "1"), Property("B", "2")})});
    const Sql::Schema::DatabaseSchema target = Database(QStringLiteral("dst"), QStringLiteral("SalesCopy")).Tables({customer({})});
    const Sql::Schema::DatabaseSchema changed
        = Database(QStringLiteral("dst"), QStringLiteral("SalesCopy")).Tables({customer({Property("A", "0")})});
    const QString script = SavedScript(source, target);

    const auto properties = [](const Testing::ScriptRun& run) {
        QStringList texts;
        for (const Sql::Schema::ExtendedProperty& property : run.Target.Tables[0].ExtendedProperties)
            texts.append(property.Name + u'=' + property.Value.Shown());
        return texts;
    };
    const Testing::ScriptRun asMade = Testing::RunScript(target, {source, target}, script);
    EXPECT_EQ(asMade.Errors, QStringList());
    EXPECT_EQ(properties(asMade), QStringList({"A=1", "B=2"}));
    const Testing::ScriptRun afterChange = Testing::RunScript(changed, {source, changed}, script);
    EXPECT_EQ(properties(afterChange), QStringList({"A=0"}));
    ASSERT_FALSE(afterChange.Errors.isEmpty());
    EXPECT_EQ(afterChange.Errors.last(), "A batch of the deploy script failed, so it was rolled back and nothing was changed.");
}

// Each step that may lose rows guards what its warning assumed: the saved script run as
// it was made commits, and run once rows came after it was made stops at the guard with
// the guard's sentence, and changes nothing.
TEST_F(ComparisonTest, ASavedScriptStopsAtTheGuardOfAStepThatWouldLoseRowsThatCameLater)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto source = [](std::initializer_list<Sql::Schema::TableInfo> tables) {
        return Sql::Schema::DatabaseSchema(
            Database(QStringLiteral("src"), QStringLiteral("Sales")).Schemas({SchemaNamed("dbo"), SchemaNamed("Staging")}).Tables(tables));
    };
    const auto target = [](std::initializer_list<Sql::Schema::TableInfo> tables) {
        return Sql::Schema::DatabaseSchema(Database(QStringLiteral("dst"), QStringLiteral("SalesCopy"))
                                               .Schemas({SchemaNamed("dbo"), SchemaNamed("Staging")})
                                               .Tables(tables));
    };
    const auto orders = [](qint64 rows) { return Table("dbo", "Orders").Space(Space(rows, 8, 8, 8)); };
    const QString again = QStringLiteral(". Compare again and deploy from the new plan.");
    const struct {
        const char* Name;
        Sql::Schema::DatabaseSchema Source;
        // The target with the rows the script was made for, and with one more.
        Sql::Schema::DatabaseSchema Target;
        Sql::Schema::DatabaseSchema Grown;
        QString Stop;
    } cases[] = {
        {"an empty table dropped", source({}), target({Table("Staging", "Imports").Columns({Column("Line")})}),
         target({Table("Staging", "Imports").Columns({Column("Line")}).Space(Space(500, 8, 8, 8))}),
         "Table Staging.Imports has rows that were not there when the deploy was worked out, so it is not dropped" + again},
        {"a table dropped with its rows", source({}), target({orders(40).Columns({Column("Id")})}),
         target({orders(41).Columns({Column("Id")})}),
         "Table dbo.Orders has more than the 40 rows it had when the deploy was worked out, so it is not dropped" + again},
        {"a column dropped", source({orders(3).Columns({Column("Id")})}), target({orders(3).Columns({Column("Id"), Column("Note")})}),
         target({orders(4).Columns({Column("Id"), Column("Note")})}),
         "Table dbo.Orders has more than the 3 rows it had when the deploy was worked out, so column Note is not dropped" + again},
        {"values rounded by a smaller scale", source({orders(40).Columns({Column("Price", "decimal(18,2)")})}),
         target({orders(40).Columns({Column("Price", "decimal(18,4)")})}), target({orders(41).Columns({Column("Price", "decimal(18,4)")})}),
         "Table dbo.Orders has more than the 40 rows it had when the deploy was worked out, so column Price is not changed" + again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString script = SavedScript(c.Source, c.Target, true);

        const Testing::ScriptRun asMade = Testing::RunScript(c.Target, {c.Source, c.Target}, script);
        EXPECT_EQ(asMade.Errors, QStringList());
        for (const ComparedObject& object : SchemaComparer(c.Source, asMade.Target, {}).CompareAll().Objects)
            EXPECT_EQ(object.State, ObjectState::Same) << object.Name.toStdString();

        const Testing::ScriptRun stopped = Testing::RunScript(c.Grown, {c.Source, c.Grown}, script);
        EXPECT_EQ(stopped.Errors, (QStringList{c.Stop, NothingChanged}));
        EXPECT_TRUE(stopped.Untouched);
    }
    QLocale::setDefault(QLocale::c());
}

// The saved script runs where it was made for and only outside any transaction: with
// implicit transactions on (a query window's option, or ANSI_DEFAULTS) it still commits;
// in a session already inside a transaction, or in another database (a copy with the
// same tables), it refuses to start, runs nothing, and leaves the session's own
// transaction open.
TEST_F(ComparisonTest, ASavedScriptCommitsOnlyInItsOwnDatabaseOutsideAnyTransaction)
{
    const auto customer = [](std::initializer_list<Sql::Schema::ExtendedProperty> properties) {
        return Table("dbo", "Customer").Columns({Column("Id")}).Properties(properties);
    };
    const Sql::Schema::DatabaseSchema source
        = Database(QStringLiteral("src"), QStringLiteral("Sales")).Tables({customer({Property("A", "1")})});
    const Sql::Schema::DatabaseSchema target = Database(QStringLiteral("dst"), QStringLiteral("SalesCopy")).Tables({customer({})});
    const QString script = SavedScript(source, target);
    const QString notStarted = QStringLiteral("The deploy script did not start, as the error before says, so nothing was changed.");
    const struct {
        const char* Name;
        Testing::ScriptRunOptions Options;
        QStringList Errors;
        int OpenAfter;
    } cases[] = {
        {"in a fresh session", {}, {}, 0},
        {"with implicit transactions on", {0, {QStringLiteral("SET IMPLICIT_TRANSACTIONS ON;")}, std::nullopt}, {}, 0},
        {"inside a transaction of the session's own", {0, {QStringLiteral("BEGIN TRANSACTION;")}, std::nullopt},
         {QStringLiteral("This session is already inside a transaction, so the deploy script did not start and nothing was "
                         "changed. Commit or roll back that transaction, then run the script again."),
          notStarted},
         1},
        {"in another database", {0, {}, QStringLiteral("SalesCopy_QA")},
         {QStringLiteral("The deploy script is for database SalesCopy, and this session is in another database, so it did not "
                         "start and nothing was changed. Connect to SalesCopy, then run the script again."),
          notStarted},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Testing::ScriptRun run = Testing::RunScript(target, {source, target}, script, c.Options);
        EXPECT_EQ(run.Errors, c.Errors);
        EXPECT_EQ(run.TransactionCount, c.OpenAfter);
        const bool committed = c.Errors.isEmpty();
        EXPECT_EQ(run.Target.Tables[0].ExtendedProperties.size(), committed ? 1 : 0);
        EXPECT_EQ(run.Messages, committed ? QStringList{QStringLiteral("The deploy script ran to its end and its changes are committed.")}
                                          : QStringList());
        EXPECT_EQ(run.Untouched, !committed);
    }
}

// A function that a table's check, persisted computed column and disabled index use
// changes: the saved script drops them around the change and gives them back, and says
// which column is rebuilt; run by hand, it changes the function and keeps the table as
// it was, the check still untrusted and the index still disabled.
TEST_F(ComparisonTest, ASavedScriptChangesAFunctionThatATableUses)
{
    const auto database = [](const QString& server, const QString& name, const QString& body) {
        Sql::Schema::CheckConstraintInfo check = Check("CK_Invoice_Id", "([dbo].[Rate]([Id])>=(0))");
        check.IsNotTrusted = true;
        return Sql::Schema::DatabaseSchema(
            Database(server, name)
                .Routines({Function("dbo", "Rate", QStringLiteral("CREATE FUNCTION [dbo].[Rate](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN ") + body
                                                       + QStringLiteral(" END"))
                               .Parameters({Parameter("@x")})
                               .SchemaBound()})
                .Tables({Table("dbo", "Invoice")
                        .Columns({Column("Id"), Column("Tax", "int").ComputedAs(QStringLiteral("([dbo].[Rate]([Id]))"), true)})
                        .Indexes({Index("IX_Invoice_Tax", QStringList{"Tax"}).Disabled()})
                        .Checks({check})})
                .Dependencies({Dependency("dbo.Invoice", QStringLiteral("dbo"), "Rate").Type(QStringLiteral("SQL_SCALAR_FUNCTION"))}));
    };
    const Sql::Schema::DatabaseSchema source = database(QStringLiteral("src"), QStringLiteral("Sales"), QStringLiteral("@x * 2"));
    const Sql::Schema::DatabaseSchema target = database(QStringLiteral("dst"), QStringLiteral("SalesCopy"), QStringLiteral("@x"));
    const QString script = SavedScript(source, target);
    EXPECT_TRUE(script.contains("-- Change table dbo.Invoice: drop what uses function dbo.Rate\n")) << script.toStdString();
    EXPECT_TRUE(script.contains("--   Table dbo.Invoice: computed column Tax is dropped while function dbo.Rate changes and added back, so it "
                                "moves to the end of the table; as it is persisted, adding it back reads the whole table.\n"))
        << script.toStdString();

    const Testing::ScriptRun run = Testing::RunScript(target, {source, target}, script);
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(u'\n').toStdString();
    for (const ComparedObject& object : SchemaComparer(source, run.Target, {}).CompareAll().Objects)
        EXPECT_EQ(object.State, ObjectState::Same) << object.Name.toStdString();
    ASSERT_EQ(run.Target.Tables.size(), 1);
    const Sql::Schema::TableInfo& invoice = run.Target.Tables.List().front();
    ASSERT_EQ(invoice.CheckConstraints.size(), 1);
    EXPECT_TRUE(invoice.CheckConstraints.List().front().IsNotTrusted);
    ASSERT_EQ(invoice.Indexes.size(), 1);
    EXPECT_TRUE(invoice.Indexes.List().front().IsDisabled);
}

TEST_F(ComparisonTest, DeployWindowClosedOrNothingToDeploy)
{
    const auto vm = Make();
    Run(vm->CompareCommand());
    Run(vm->DeployCommand());
    EXPECT_EQ(windows.Fake.Calls, QStringList({"deploy"}));
    EXPECT_EQ(vm->Message.Get(), std::nullopt);
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    ASSERT_TRUE(vm->LastDeploy().has_value());
    EXPECT_EQ(vm->LastDeploy()->Answer(), "The Deploy window was closed without deploying.");

    // A row the planner finds nothing to do for: the two sides read were the same.
    sql->Fake.Add(QStringLiteral("SalesCopy"), SourceSchema());
    Run(vm->CompareCommand());
    vm->Show(SchemaComparison{"s", "a", "t", "b",
                              {Object(SchemaObjectKind::Procedure, "dbo.P1", ObjectState::Different)}});
    windows.Fake.Calls.clear();
    Run(vm->DeployCommand());
    EXPECT_TRUE(windows.Fake.Calls.isEmpty());
    const QString nothing =
        "The target already matches the source for the ticked objects, so there is nothing to deploy.";
    EXPECT_EQ(vm->Message.Get(), nothing);
    EXPECT_EQ(vm->LastDeploy()->Answer(), nothing);
}

// A deploy against a scripted target that takes every batch, except those the test
// makes fail.
class DeployTest : public ComparisonTest {
protected:
    void SetUp() override
    {
        ComparisonTest::SetUp();
        setenv("SSL_CERT_FILE", Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit().constData(), 1);
        server.AddSqlLogin(Login, Password);
        passwords.Set(Address(), Login, Password, false);
    }
    QString Address() const { return QStringLiteral("localhost,%1").arg(server.Port()); }
    std::unique_ptr<ComparisonViewModel> Compared()
    {
        auto vm = Make(Sides(SqlSignIn::SqlLogin, Address()));
        Run(vm->CompareCommand());
        EXPECT_EQ(vm->Error.Get(), std::nullopt);
        return vm;
    }
    QStringList Batches() const
    {
        QStringList batches;
        for (const Testing::RecordedRequest& request : server.Requests())
            if (request.Kind == Testing::RequestKind::Batch)
                batches << request.Text;
        return batches;
    }
    bool Deployed() const { return Batches().join(QChar(10)).contains("P2"); }

    Testing::ScriptedTdsServer server;
};

TEST_F(DeployTest, ADeployRunsAndComparesAgainWhenAsked)
{
    server.OnBatchMatching(QRegularExpression("(?s).*"));
    for (const bool compareAfter : {false, true}) {
        SCOPED_TRACE(compareAfter);
        const auto vm = Compared();
        windows.InDeploy = [&](DeployChoicesViewModel& choices) {
            EXPECT_EQ(choices.Title, "Deploy to SalesCopy on " + Address() + "?");
            EXPECT_EQ(choices.Detail, "This changes 3 objects in 3 steps in SalesCopy, in one transaction, so it all happens or "
                                      "none of it does. Both databases are read again first, so the deploy matches them "
                                      "as they are now.");
            choices.BackUp.Set(false);
            choices.KeepScript.Set(false);
            choices.CompareAfter.Set(compareAfter);
            EXPECT_TRUE(choices.Confirm());
        };
        const int reads = int(sql->Fake.Reads().size());
        Run(vm->DeployCommand());
        EXPECT_EQ(vm->Error.Get(), std::nullopt);
        EXPECT_TRUE(Deployed()) << Batches().join(QChar(10)).toStdString();
        EXPECT_FALSE(vm->IsDeploying.Get());
        ASSERT_TRUE(vm->Message.Get().has_value());
        EXPECT_TRUE(vm->Message.Get()->startsWith("Deployed to SalesCopy: 3 objects in 3 steps.")) << qPrintable(*vm->Message.Get());
        EXPECT_EQ(vm->Message.Get()->endsWith(" Compare again to see the target as it is now."), !compareAfter);
        // The deploy itself reads both sides again; a compare afterwards reads them once more.
        EXPECT_EQ(int(sql->Fake.Reads().size()) - reads, compareAfter ? 4 : 2);
        EXPECT_EQ(vm->LastDeploy()->Answer(), *vm->Message.Get());
        EXPECT_EQ(store.Deploy().CompareAfter, compareAfter);
    }
}

TEST_F(DeployTest, APasswordTheStoreCouldNotKeepIsToldAfterTheOutcome)
{
    server.OnBatchMatching(QRegularExpression("(?s).*"));
    const auto vm = Compared();
    passwords.Forget(Address(), Login);
    secrets.UnreachableOnWrite = true;
    windows.Fake.PasswordAnswers = {SqlPasswordAnswer{Password, true}};
    windows.InDeploy = [](DeployChoicesViewModel& choices) {
        choices.BackUp.Set(false);
        choices.KeepScript.Set(false);
        choices.CompareAfter.Set(true);
        EXPECT_TRUE(choices.Confirm());
    };
    Run(vm->DeployCommand());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    ASSERT_TRUE(vm->Message.Get().has_value());
    EXPECT_TRUE(vm->Message.Get()->startsWith("Deployed to SalesCopy: 3 objects in 3 steps. Tarnwick keeps the password"))
        << qPrintable(*vm->Message.Get());
}

TEST_F(DeployTest, AFailedBackupStopsTheDeploy)
{
    server.OnBatchMatching(QRegularExpression("(?s).*SERVERPROPERTY.*"))
        .Error(3201, 16, QStringLiteral("Cannot open backup device."));
    server.OnBatchMatching(QRegularExpression("(?s).*"));
    const auto vm = Compared();
    windows.InDeploy = [](DeployChoicesViewModel& choices) {
        ASSERT_TRUE(choices.CanBackUp);
        choices.BackUp.Set(true);
        choices.KeepScript.Set(false);
        EXPECT_TRUE(choices.Confirm());
    };
    Run(vm->DeployCommand());
    ASSERT_TRUE(vm->Error.Get().has_value());
    EXPECT_TRUE(vm->Error.Get()->contains("Cannot open backup device.")) << qPrintable(*vm->Error.Get());
    EXPECT_EQ(vm->Message.Get(), std::nullopt);
    EXPECT_FALSE(Deployed());
    EXPECT_EQ(vm->LastDeploy()->Answer(), "Not deployed: " + *vm->Error.Get());
}

TEST_F(DeployTest, AKeptCopyNeverReplacesAFile)
{
    server.OnBatchMatching(QRegularExpression("(?s).*"));
    const auto vm = Compared();
    const QString scripts = folder.filePath("scripts");
    windows.InDeploy = [&](DeployChoicesViewModel& choices) {
        choices.BackUp.Set(false);
        choices.CompareAfter.Set(false);
        choices.KeepScript.Set(true);
        choices.ScriptFolder.Set(scripts);
        choices.ScriptName.Set("deploy");
        EXPECT_TRUE(choices.Confirm());
        // The file appears after the window closed, before the deploy makes the folder.
        ASSERT_TRUE(QDir().mkpath(scripts));
        QFile other(QDir(scripts).filePath("deploy.sql"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("-- someone else's script");
    };
    Run(vm->DeployCommand());
    EXPECT_EQ(vm->Error.Get(), "A file named deploy.sql is already in that folder. Give the copy another name.");
    EXPECT_FALSE(Deployed());
    QFile kept(QDir(scripts).filePath("deploy.sql"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "-- someone else's script");
}

TEST_F(DeployTest, AKeptCopyIsWrittenAndNamedInTheOutcome)
{
    server.OnBatchMatching(QRegularExpression("(?s).*"));
    const auto vm = Compared();
    const QString scripts = folder.filePath("new/scripts");
    windows.InDeploy = [&](DeployChoicesViewModel& choices) {
        choices.BackUp.Set(false);
        choices.CompareAfter.Set(false);
        choices.KeepScript.Set(true);
        choices.ScriptFolder.Set(" " + scripts + " ");
        choices.ScriptName.Set("Deploy.SQL");
        EXPECT_TRUE(choices.Confirm());
    };
    Run(vm->DeployCommand());
    const QString kept = QDir(scripts).filePath("Deploy.SQL");
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(vm->ScriptPath.Get(), kept);
    ASSERT_TRUE(vm->Message.Get().has_value());
    EXPECT_TRUE(vm->Message.Get()->contains(" Kept its script in " + kept + ".")) << qPrintable(*vm->Message.Get());
    EXPECT_EQ(store.Deploy().ScriptFolder, scripts);
}

// ---- end to end ---------------------------------------------------------------------------------

// A person's session against the sample server: real SQL service, comparison service,
// store and passwords; only the windows are scripted.
class EndToEndTest : public ComparisonTest {
protected:
    void SetUp() override
    {
        ComparisonTest::SetUp();
        setenv("SSL_CERT_FILE", Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit().constData(), 1);
        sql->ReadsFromServer = true;
    }

    const QString samplePassword = QStringLiteral("Sample-Pa55!");
    Testing::SampleTdsServer sample{samplePassword};
};

TEST_F(EndToEndTest, CompareTickScriptDeployAndCompareAgain)
{
    const auto vm = Make(SavedComparison(sample.Source(), sample.Target()));

    // A mistyped password is refused and asked for once more, with the reason.
    windows.Fake.PasswordAnswers = {SqlPasswordAnswer{QStringLiteral("mistyped"), false},
                                    SqlPasswordAnswer{samplePassword, false}};
    Run(vm->CompareCommand());
    ASSERT_EQ(vm->Error.Get(), std::nullopt);
    ASSERT_EQ(windows.Fake.Calls.size(), 2);
    EXPECT_TRUE(windows.Fake.Calls[1].startsWith(windows.Fake.Calls[0] + " (")) << qPrintable(windows.Fake.Calls[1]);
    const QStringList before = Differing(*vm);
    ASSERT_FALSE(before.isEmpty());

    // Only what can be replayed stays ticked, and stays so across a compare.
    TickOnly(*vm, Replayable);
    const QList<DeployObject> chosen = vm->Ticked();
    ASSERT_FALSE(chosen.isEmpty());
    Run(vm->CompareCommand());
    EXPECT_EQ(vm->Ticked(), chosen);
    vm->Filter.Set(chosen[0].Name.toUpper());
    EXPECT_TRUE(vm->SelectedObject.Get() && vm->SelectedObject.Get()->Name() == chosen[0].Name);
    vm->Filter.Set(QString());

    // The script, saved where the person says.
    const QString saved = folder.filePath("saved.sql");
    windows.Fake.ScriptAnswers = {ScriptAction::Save};
    windows.Fake.PathAnswers = {saved};
    Run(vm->ShowScriptCommand());
    EXPECT_TRUE(QFile::exists(saved));
    ASSERT_TRUE(vm->Message.Get().has_value());
    EXPECT_TRUE(vm->Message.Get()->startsWith("Wrote the deploy script to " + saved)) << qPrintable(*vm->Message.Get());

    // Deploy with a backup, a kept copy and a compare afterwards. (The sample server
    // answers batches; the backup is a parameterised call, answered here.)
    sample.Scripted().OnRpc("BACKUP DATABASE [" + sample.Target().Database
                            + "] TO DISK = @file WITH COPY_ONLY, INIT, CHECKSUM;");
    const QString kept = folder.filePath("kept");
    QString keptName;
    windows.InDeploy = [&](DeployChoicesViewModel& choices) {
        EXPECT_TRUE(choices.CanBackUp);
        choices.BackUp.Set(true);
        choices.CompareAfter.Set(true);
        choices.KeepScript.Set(true);
        choices.ScriptFolder.Set(kept);
        keptName = DeployChoicesViewModel::WithSql(choices.ScriptName.Get());
        EXPECT_TRUE(choices.Confirm());
    };
    Run(vm->DeployCommand());
    ASSERT_EQ(vm->Error.Get(), std::nullopt);
    ASSERT_TRUE(vm->Message.Get().has_value());
    const QString outcome = *vm->Message.Get();
    EXPECT_TRUE(outcome.startsWith("Deployed to " + sample.Target().Database + ": ")) << qPrintable(outcome);
    EXPECT_TRUE(outcome.contains(" Backed it up first to ")) << qPrintable(outcome);
    EXPECT_TRUE(outcome.endsWith(" Kept its script in " + QDir(kept).filePath(keptName) + ".")) << qPrintable(outcome);
    EXPECT_EQ(sample.Commits(), 1);
    EXPECT_EQ(vm->LastDeploy()->Answer(), outcome);
    // The compare afterwards sees the deploy: chosen objects now match (those the plan
    // warned about may still differ), the others differ as before.
    const QStringList after = Differing(*vm);
    EXPECT_LT(after.size(), before.size());
    for (const QString& name : before) {
        const bool wasChosen = std::any_of(chosen.begin(), chosen.end(), [&](const DeployObject& o) { return o.Name == name; });
        if (!wasChosen) {
            EXPECT_TRUE(after.contains(name)) << name.toStdString();
        }
    }

    // A second deploy may not keep its copy under a name already taken (as the name
    // suggested within the same minute would be).
    TickOnly(*vm, [](const ObjectResultViewModel&) { return true; });
    windows.InDeploy = [&](DeployChoicesViewModel& choices) {
        choices.KeepScript.Set(true);
        choices.ScriptFolder.Set(kept);
        choices.ScriptName.Set(keptName);
        EXPECT_FALSE(choices.Confirm());
        EXPECT_EQ(choices.Error.Get(),
                  "A file named " + keptName + " is already in that folder. Give the copy another name.");
    };
    Run(vm->DeployCommand());
    EXPECT_EQ(vm->LastDeploy()->Answer(), "The Deploy window was closed without deploying.");
    EXPECT_EQ(sample.Commits(), 1);
}

TEST_F(EndToEndTest, ATargetChangedAfterThePlanIsNotDeployed)
{
    passwords.Set(sample.Server(), Testing::SampleTdsServer::UserName, samplePassword, false);
    const auto vm = Make(SavedComparison(sample.Source(), sample.Target()));
    Run(vm->CompareCommand());
    ASSERT_EQ(vm->Error.Get(), std::nullopt);
    TickOnly(*vm, Replayable);
    const QList<DeployObject> chosen = vm->Ticked();
    ASSERT_GE(chosen.size(), 2);

    // While the Deploy window is open, someone else deploys one of the ticked objects.
    windows.InDeploy = [&](DeployChoicesViewModel& choices) {
        SchemaCompareService other(std::make_shared<Sql::SqlService>(nullptr, passwords));
        const SchemaPair pair = other.Read(sample.Source(), sample.Target(), {});
        for (const DeployObject& object : chosen) {
            const QList<DeployObject> one{object};
            const DeployPlan plan = SchemaCompareService::Plan(pair, {}, one);
            if (plan.IsEmpty())
                continue;
            other.Deploy(sample.Source(), sample.Target(), {}, one, plan.Fingerprint, std::nullopt,
                         QDateTime::currentDateTimeUtc(), std::nullopt, {}, {});
            break;
        }
        ASSERT_EQ(sample.Commits(), 1);
        choices.BackUp.Set(false);
        choices.KeepScript.Set(false);
        EXPECT_TRUE(choices.Confirm());
    };
    Run(vm->DeployCommand());
    EXPECT_EQ(vm->Error.Get(), "The databases changed after the deploy was worked out, so nothing was changed. Compare "
                               "again and deploy from the new plan.");
    EXPECT_EQ(sample.Commits(), 1);
    EXPECT_EQ(vm->LastDeploy()->Answer(), "Not deployed: " + *vm->Error.Get());
}

// Property values as a person meets them, each as the server holds it: a date a few
// seconds off, binary, NULL against the empty text, a datetime2(3) against the same
// instant in datetime2(7), a time(0), a datetimeoffset(2), Unicode text of the 7,500
// bytes a property holds, a varchar text longer than 4,000 characters and a varchar
// description of 7,500 characters show with their type, deploy as their type, and the
// compare afterwards finds them the same as the source's.
TEST_F(EndToEndTest, TypedPropertyValuesShowAndDeployAsTheirType)
{
    passwords.Set(sample.Server(), Testing::SampleTdsServer::UserName, samplePassword, false);
    const auto vm = Make(SavedComparison(sample.Source(), sample.Target()));
    Run(vm->CompareCommand());
    ASSERT_EQ(vm->Error.Get(), std::nullopt);
    ObjectResultViewModel* customers = Row(*vm, "dbo.Customers");
    ASSERT_NE(customers, nullptr);
    const QStringList changes = customers->Changes();
    for (const char* shown : {"Extended property Reviewed: 2024-03-01T09:00:30 (datetime) -> 2024-03-01T09:00:00 (datetime)",
                              "Extended property Checksum: only in the source: 0x0A0B0C (varbinary(3))",
                              "Extended property Retired: NULL -> ",
                              "Extended property Released: 2024-03-01T09:00:00.1230000 (datetime2(3)) -> "
                              "2024-03-01T09:00:00.1230000 (datetime2(7))",
                              "Extended property Cutoff: only in the source: 17:30:00.0000000 (time(0))",
                              "Extended property Opened: only in the source: 2024-03-01T09:00:00.1200000+01:00 (datetimeoffset(2))"})
        EXPECT_TRUE(changes.contains(QString::fromLatin1(shown))) << shown << "\n" << qPrintable(changes.join(u'\n'));
    const auto longValue = [&](const char* what, const char* type, qsizetype length) {
        const QString start = QString::fromLatin1(what) + QStringLiteral(": only in the source: ");
        const auto found = std::find_if(changes.begin(), changes.end(), [&](const QString& c) { return c.startsWith(start); });
        ASSERT_NE(found, changes.end()) << what;
        EXPECT_EQ(found->size(), start.size() + length + (*type ? qsizetype(std::strlen(type)) + 3 : 0)) << what;
        if (*type) {
            EXPECT_TRUE(found->endsWith(QStringLiteral(" (") + QString::fromLatin1(type) + u')')) << what;
        }
    };
    longValue("Extended property Glossary", "varchar(4730)", 4'730);
    longValue("Extended property Terms", "", 3'750);
    longValue("Column Notes description", "varchar(7500)", 7'500);

    TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "dbo.Customers"; });
    windows.InDeploy = [&](DeployChoicesViewModel& choices) {
        choices.BackUp.Set(false);
        choices.KeepScript.Set(false);
        choices.CompareAfter.Set(true);
        EXPECT_TRUE(choices.Confirm());
    };
    Run(vm->DeployCommand());
    ASSERT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(sample.Commits(), 1);
    // What is left of the table's differences waits for the user app_user, not ticked.
    ObjectResultViewModel* after = Row(*vm, "dbo.Customers");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Changes(), QStringList{"Permission: only in the source: DENY SELECT (TaxId) TO app_user"});
    // The target as the deploy left it holds the source's values, each of the source's
    // type: the date to the second, NULL as NULL, the scales and lengths declared.
    const auto customersIn = [&](const QString& database) {
        for (const auto& table : sample.Model(database).Tables)
            if (table.FullName() == "dbo.Customers")
                return table;
        ADD_FAILURE() << "no dbo.Customers in " << qPrintable(database);
        return Sql::Schema::TableInfo{};
    };
    const Sql::Schema::TableInfo deployed = customersIn(Testing::SampleTdsServer::TargetDatabase);
    const Sql::Schema::TableInfo wanted = customersIn(Testing::SampleTdsServer::SourceDatabase);
    const auto values = [](const Sql::Schema::TableInfo& table) {
        QStringList texts;
        for (const auto& property : table.ExtendedProperties)
            texts << property.ToString();
        for (const auto& column : table.Columns)
            texts << column.Name + u'=' + Sql::Schema::Detail::ValueText(column.Description).value_or("-");
        texts.sort();
        return texts;
    };
    EXPECT_EQ(values(deployed), values(wanted));
    const auto notes = std::find_if(deployed.Columns.begin(), deployed.Columns.end(), [](const auto& c) { return c.Name == "Notes"; });
    ASSERT_NE(notes, deployed.Columns.end());
    ASSERT_TRUE(notes->Description.has_value());
    EXPECT_EQ(notes->Description->Type, "varchar(7500)");
    EXPECT_EQ(notes->Description->Text.value_or(QString()).size(), 7'500);
}

// What the servers hold beyond the plain shapes, as the comparison shows it: the 2022
// target's untrusted check, disabled unique index, compressed key on its own filegroup,
// statistics and index properties are in its script; the tuning advisor's hypothetical
// index is no index at all; the 2025 source's float16 vector keeps its base type and its
// ledger table's dropped column is no column of the table.
TEST_F(EndToEndTest, TheCatalogueStateShowsInTheScriptsAsTheServersHoldIt)
{
    passwords.Set(sample.Server(), Testing::SampleTdsServer::UserName, samplePassword, false);
    const auto vm = Make(SavedComparison(sample.Source(), sample.Target()));
    Run(vm->CompareCommand());
    ASSERT_EQ(vm->Error.Get(), std::nullopt);
    const auto script = [&](const char* name, bool source) {
        const ObjectResultViewModel* row = Row(*vm, QString::fromLatin1(name));
        if (!row)
            return QString();
        return (source ? row->Object.SourceScript : row->Object.TargetScript).value_or(QString());
    };

    const QString customers = script("dbo.Customers", false);
    for (const char* line : {"ALTER TABLE [dbo].[Customers] NOCHECK CONSTRAINT [CK_Customers_Email]\nGO\n"
                             "ALTER TABLE [dbo].[Customers] CHECK CONSTRAINT [CK_Customers_Email]",
                             "ALTER INDEX [IX_Customers_Email] ON [dbo].[Customers] DISABLE",
                             "CONSTRAINT [UQ_Customers_RowKey] UNIQUE NONCLUSTERED ([RowKey]) WITH (PAD_INDEX = ON, "
                             "FILLFACTOR = 90, ALLOW_PAGE_LOCKS = OFF, DATA_COMPRESSION = PAGE) ON [ARCHIVE]",
                             "CREATE STATISTICS [ST_Customers_Email] ON [dbo].[Customers] ([Email]) WHERE ([Email] IS NOT NULL) "
                             "WITH NORECOMPUTE"})
        EXPECT_TRUE(customers.contains(QString::fromLatin1(line))) << line << "\n" << qPrintable(customers);
    EXPECT_FALSE(customers.contains(u"_dta_")) << qPrintable(customers);
    for (const QString& change : Row(*vm, "dbo.Customers")->Changes())
        EXPECT_FALSE(change.contains(u"_dta_")) << qPrintable(change);

    const QString shapes = script("dbo.Shapes", true);
    EXPECT_TRUE(shapes.contains(u"[Embedding16] vector(2500, float16) NULL")) << qPrintable(shapes);

    const QString accounts = script("dbo.Accounts", true);
    ASSERT_FALSE(accounts.isEmpty());
    EXPECT_FALSE(accounts.contains(u"    [MSSQL_DroppedLedgerColumn_")) << qPrintable(accounts);
    EXPECT_TRUE(accounts.contains(u"-- Dropped ledger columns, which SQL Server keeps for the ledger, are not scripted: "
                                  u"[MSSQL_DroppedLedgerColumn_Nickname_"))
        << qPrintable(accounts);
}

// ---- the Deploy window's choices ---------------------------------------------------------------

TEST(DeployChoicesTest, ConfirmChecksTheKeptCopy)
{
    QTemporaryDir folder;
    QFile taken(QDir(folder.path()).filePath("taken.sql"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir(folder.path()).mkpath("folder.sql"));
    const QString missing = "Give the copy of the script a name and a folder, or clear Save a copy of the deploy script.";
    const struct {
        bool keep;
        QString name;
        QString folder;
        Core::OptionalText error;
    } cases[] = {
        {true, "deploy", folder.path(), std::nullopt},
        {true, " ", folder.path(), missing},
        {true, "deploy", " \t", missing},
        {true, "a/b", folder.path(), "The script's name holds a character no file name can."},
        {true, "taken", folder.path(), "A file named taken.sql is already in that folder. Give the copy another name."},
        {true, "folder.sql", folder.path(),
         "A file named folder.sql is already in that folder. Give the copy another name."},
        {false, "", "", std::nullopt},
        {false, "taken", folder.path(), std::nullopt},
    };
    Testing::FakeWindows windows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        DeployChoicesViewModel choices(windows, "t", "d", {}, true, DeployDefaults{}, c.name);
        choices.KeepScript.Set(c.keep);
        choices.ScriptFolder.Set(c.folder);
        EXPECT_EQ(choices.Confirm(), !c.error);
        EXPECT_EQ(choices.Confirmed(), !c.error);
        EXPECT_EQ(choices.Error.Get(), c.error);
    }
}

TEST(DeployChoicesTest, StartsFromTheSavedDefaults)
{
    Testing::FakeWindows windows;
    const DeployDefaults saved{true, false, true, QStringLiteral("  ")};
    DeployChoicesViewModel azure(windows, "t", "d", {"w"}, false, saved, "x.sql");
    EXPECT_FALSE(azure.BackUp.Get());
    EXPECT_FALSE(azure.CompareAfter.Get());
    EXPECT_TRUE(azure.HasWarnings());
    EXPECT_EQ(azure.ScriptFolder.Get(), DeployChoicesViewModel::DefaultFolder());
    EXPECT_TRUE(DeployChoicesViewModel::DefaultFolder().endsWith("/Tarnwick/Quillfen/Scripts"));
    EXPECT_EQ(azure.BackUpNote(), "Azure SQL keeps its own point-in-time backups, so Tarnwick does not back it up.");
    DeployChoicesViewModel onPremises(windows, "t", "d", {}, true, saved, "x.sql");
    EXPECT_TRUE(onPremises.BackUp.Get());

    for (const auto& [name, expected] : {std::pair{"deploy", "deploy.sql"}, {"Deploy.SQL", "Deploy.SQL"},
                                         {".sql", ".sql"}, {"sql", "sql.sql"}, {"a.sqlx", "a.sqlx.sql"}})
        EXPECT_EQ(DeployChoicesViewModel::WithSql(name), expected);

    windows.PathAnswers = {QStringLiteral("/chosen")};
    Core::WaitFor(onPremises.BrowseAsync());
    EXPECT_EQ(onPremises.ScriptFolder.Get(), "/chosen");
    Core::WaitFor(onPremises.BrowseAsync());
    EXPECT_EQ(onPremises.ScriptFolder.Get(), "/chosen");
    EXPECT_EQ(windows.Calls.first(), "folder Folder for the copy of the deploy script");
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

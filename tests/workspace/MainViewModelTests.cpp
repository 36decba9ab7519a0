// The main window's view model over the real services bundle: the selection rule, the
// list kept in step with the store, projects, swap, remove, forgetting passwords, the
// lock while the comparison on show writes or deploys, and the assistant's context.
#include "MainViewModelFixture.h"

#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "core/Async.h"
#include "schema_compare/SchemaCompareProject.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Sql::SqlSignIn;

class MainTest : public MainViewModelFixture {
protected:
    void SetUp() override { ServeSampleDatabases(); }

    QStringList Names() const
    {
        QStringList names;
        for (const ComparisonItemViewModel* item : main->Comparisons())
            names << item->Comparison.Source.Server + u'/' + item->Name();
        return names;
    }

    int IndexOf(const QString& name) const
    {
        for (int i = 0; i < main->Comparisons().Count(); ++i)
            if (main->Comparisons()[i]->Name() == name)
                return i;
        ADD_FAILURE() << "no entry " << qPrintable(name);
        return 0;
    }

    void Settle() { Testing::WaitUntil([this] { return !main->Current() || !main->Current()->IsBusy(); }); }

    // Where the store's file should be, a folder: every write fails.
    void BreakTheStore()
    {
        QFile::remove(store.Path());
        ASSERT_TRUE(QDir().mkpath(store.Path()));
    }

    const SavedComparison reversed{Side("sql02", "SalesCopy"), Side("sql01", "Sales")};
};

TEST_F(MainTest, SelectingComparesOnceAndAnotherEntryCancelsTheRunningCompare)
{
    const SavedComparison other{Side("sql01", "Sales"), Side("sql03", "SalesCopy")};
    store.Save(sales);
    store.Save(other);
    Start();
    EXPECT_EQ(main->Selected(), nullptr);
    EXPECT_EQ(main->Current(), nullptr);
    EXPECT_FALSE(main->IsEmpty());
    EXPECT_TRUE(sql->Reads().isEmpty());

    ComparisonViewModel& first = SelectAndCompare(0);
    EXPECT_TRUE(first.Pair().has_value());
    EXPECT_EQ(sql->Reads().size(), 2);
    // The entry already on show: nothing compares again, even as a new entry object.
    main->LoadComparisons();
    main->SetSelected(main->Comparisons()[0]);
    EXPECT_EQ(main->Current(), &first);
    EXPECT_EQ(sql->Reads().size(), 2);

    // A slow compare yields to the next selection and its view model finishes alone.
    sql->SetDelay(std::chrono::seconds(5));
    main->SetSelected(main->Comparisons()[1]);
    QPointer<ComparisonViewModel> slow(main->Current());
    ASSERT_TRUE(slow->IsBusy());
    sql->SetDelay(std::chrono::milliseconds(0));
    main->SetSelected(main->Comparisons()[0]);
    ASSERT_TRUE(Testing::WaitUntil([&] { return slow.isNull(); }));
    ComparisonViewModel& again = WaitForCompare();
    EXPECT_TRUE(again.Pair().has_value());
    EXPECT_FALSE(again.Error().has_value());

    // Refresh while a compare runs does nothing; otherwise it compares again.
    const qsizetype reads = sql->Reads().size();
    Core::WaitFor(main->RefreshCurrentCommand()->ExecuteAsync());
    EXPECT_EQ(sql->Reads().size(), reads + 2);

    main->SetSelected(nullptr);
    EXPECT_EQ(main->Current(), nullptr);
    EXPECT_FALSE(main->RefreshCurrentCommand()->CanExecute());
}

TEST_F(MainTest, NewAndEditSaveThroughTheSettingsDialogAndAskBeforeReplacingAnotherEntry)
{
    const SavedComparison other{Side("sql01", "Sales"), Side("sql03", "Archive")};
    store.Save(sales);
    store.Save(other);
    Start();
    // The person picks the two sides and presses the window's save button, which asks
    // before replacing another entry; after a No they close the window.
    const auto answer = [this](std::optional<SavedComparison> result) {
        windows.OnComparisonSettings = [result](ComparisonSettingsViewModel* settings) {
            if (!result)
                return;
            settings->Source.Set(result->Source);
            settings->Target.Set(result->Target);
            Core::WaitFor(settings->SaveAsync());
        };
    };

    const struct {
        const char* what;
        bool edit;
        SavedComparison saved;
        QList<bool> confirms;
        QStringList asked;
        QStringList list;
    } cases[] = {
        {"a new pair is added and shown", false, SavedComparison(Side("sql04", "Sales"), Side("sql05", "Sales")), {}, {},
         {"sql01/Sales to Archive", "sql04/Sales to Sales", "sql01/Sales to SalesCopy"}},
        {"a new pair another entry holds: No keeps it", false, SavedComparison(Side(" SQL01", "sales"), Side("sql03", "ARCHIVE")),
         {false},
         {"Replace Sales to Archive in the list?|The list already holds a comparison of these two databases. "
          "Replacing it loses its options and object choices."},
         {"sql01/Sales to Archive", "sql04/Sales to Sales", "sql01/Sales to SalesCopy"}},
        {"Yes replaces it", false, SavedComparison(Side(" SQL01", "sales"), Side("sql03", "ARCHIVE")), {true},
         {"Replace Sales to Archive in the list?|The list already holds a comparison of these two databases. "
          "Replacing it loses its options and object choices."},
         {" SQL01/sales to ARCHIVE", "sql04/Sales to Sales", "sql01/Sales to SalesCopy"}},
        {"an edit keeping both databases overwrites without a question", true,
         SavedComparison(Side("sql01", "Sales", SqlSignIn::SqlLogin, QString("app")), Side("sql02", "SalesCopy")), {},
         {}, {" SQL01/sales to ARCHIVE", "sql04/Sales to Sales", "sql01/Sales to SalesCopy"}},
        {"an edit onto another entry asks; No changes nothing", true,
         SavedComparison(Side("sql04", "Sales"), Side("sql05", "Sales")), {false},
         {"Replace Sales to Sales in the list?|The list already holds a comparison of these two databases. "
          "Replacing it loses its options and object choices."},
         {" SQL01/sales to ARCHIVE", "sql04/Sales to Sales", "sql01/Sales to SalesCopy"}},
        {"an edit to a new target replaces the entry in one write", true,
         SavedComparison(Side("sql01", "Sales"), Side("sql02", "Reports")), {}, {},
         {" SQL01/sales to ARCHIVE", "sql01/Sales to Reports", "sql04/Sales to Sales"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.Asked.clear();
        dialogs.Answers = c.confirms;
        answer(c.saved);
        if (c.edit) {
            main->SetSelected(main->Comparisons()[IndexOf("Sales to SalesCopy")]);
            Settle();
        }
        ComparisonViewModel* before = main->Current();
        Core::WaitFor(c.edit ? main->EditComparisonCommand()->ExecuteAsync() : main->NewComparisonCommand()->ExecuteAsync());
        EXPECT_EQ(Asked(), c.asked);
        EXPECT_EQ(Names(), c.list);
        QStringList stored;
        for (const SavedComparison& comparison : store.Comparisons())
            stored << comparison.Source.Server + u'/' + comparison.Name();
        EXPECT_EQ(stored, c.list);
        if (c.asked.isEmpty() || c.confirms.value(0)) {
            // The saved pair is selected and compared afresh.
            ASSERT_NE(main->Selected(), nullptr);
            EXPECT_TRUE(ComparisonStore::Same(main->Selected()->Comparison, c.saved));
            EXPECT_NE(main->Current(), before);
            EXPECT_EQ(main->Current()->Comparison(), c.saved);
        } else {
            EXPECT_EQ(main->Current(), before);
        }
        Settle();
    }

    // A dialog closed without saving changes nothing.
    answer(std::nullopt);
    const QStringList list = Names();
    Core::WaitFor(main->NewComparisonCommand()->ExecuteAsync());
    EXPECT_EQ(Names(), list);
}

TEST_F(MainTest, AFailedStoreWriteKeepsTheListAndSaysSo)
{
    store.Save(sales);
    Start();
    SelectAndCompare(0);
    BreakTheStore();
    main->SwapCommand()->Execute();
    ASSERT_TRUE(main->Error().has_value());
    EXPECT_TRUE(main->Error()->startsWith("Could not save the list of comparisons: ")) << qPrintable(*main->Error());
    EXPECT_EQ(Names(), QStringList{"sql01/Sales to SalesCopy"});
    EXPECT_EQ(store.Comparisons().size(), 1);
    EXPECT_EQ(main->Current()->Comparison(), sales);

    dialogs.Answers = {true};
    Core::WaitFor(main->RemoveCommand()->ExecuteAsync());
    EXPECT_EQ(Names(), QStringList{"sql01/Sales to SalesCopy"});
    EXPECT_NE(main->Selected(), nullptr);
}

// A list the store cannot read, one another window holds and a damaged one are said at
// start, and the commands that would save it are off where no save can succeed.
TEST_F(MainTest, AListTheStoreCouldNotReadOrMayNotWriteIsSaidAtStart)
{
    store.Save(sales);
    const QString damaged = folder.filePath("damaged/schemacompare-desktop.json");
    const struct {
        const char* what;
        QString path;
        std::function<void()> prepare;
        QString error; // the start of the error line
        bool canSave;
        bool empty;
    } cases[] = {
        {"unreadable", folder.filePath("locked/schemacompare-desktop.json"),
         [this] { ASSERT_TRUE(QDir().mkpath(folder.filePath("locked/schemacompare-desktop.json"))); },
         "Could not read the list of comparisons: ", false, true},
        // The kit's store holds the list of the folder.
        {"held by another window", store.Path(), [] {},
         "Another Tarnwick Quillfen window holds the list of comparisons, so this one cannot change it. Close the "
         "other window and start again to change the list.",
         false, false},
        {"damaged", damaged,
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder.filePath("damaged")));
             QFile file(damaged);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(R"({"comparisons": [{"sou)");
         },
         "The list of comparisons was damaged, so it starts empty. The damaged file is kept as " +
             QDir::toNativeSeparators(damaged) + ".damaged.",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        ComparisonStore other(c.path);
        SchemaCompareServices bundle(services.SqlServiceFactory, account, assistant, settings, other, dialogs,
                                     windows, passwords);
        MainViewModel started(bundle);
        ASSERT_TRUE(started.Error().has_value());
        EXPECT_TRUE(started.Error()->startsWith(c.error)) << qPrintable(*started.Error());
        EXPECT_EQ(started.IsEmpty(), c.empty);
        EXPECT_EQ(started.NewComparisonCommand()->CanExecute(), c.canSave);
        EXPECT_EQ(started.OpenProjectCommand()->CanExecute(), c.canSave);
        if (!c.empty) {
            started.SetSelected(started.Comparisons()[0]);
            EXPECT_EQ(started.EditComparisonCommand()->CanExecute(), c.canSave);
            EXPECT_EQ(started.RemoveCommand()->CanExecute(), c.canSave);
            EXPECT_EQ(started.SwapCommand()->CanExecute(), c.canSave);
            EXPECT_TRUE(started.SaveProjectCommand()->CanExecute());
            Testing::WaitUntil([&] { return !started.Current() || !started.Current()->IsBusy(); });
        }
    }
}

TEST_F(MainTest, SwapShowsTheReversedPairOrReplacesTheEntry)
{
    store.Save(sales);
    Start();
    SelectAndCompare(0);
    main->SwapCommand()->Execute();
    EXPECT_EQ(Names(), QStringList{"sql02/SalesCopy to Sales"});
    EXPECT_EQ(main->Current()->Comparison(), reversed);
    EXPECT_FALSE(main->Message().has_value());
    Settle();

    store.Save(sales);
    main->LoadComparisons();
    main->SetSelected(main->Comparisons()[IndexOf("Sales to SalesCopy")]);
    Settle();
    main->SwapCommand()->Execute();
    EXPECT_EQ(main->Message(), "SalesCopy to Sales is already in the list, so it is shown, and Sales to SalesCopy stays.");
    EXPECT_EQ(main->Selected()->Name(), "SalesCopy to Sales");
    EXPECT_EQ(store.Comparisons().size(), 2);
    Settle();
}

TEST_F(MainTest, ProjectsAreSavedUnderTheirSuffixAndOpenedOverTheListedPair)
{
    store.Save(sales);
    Start();
    SelectAndCompare(0);
    const QString dir = folder.path() + u'/';
    QFile existing(dir + "x.schemacompare.json");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    const struct {
        QString chosen;
        QList<bool> confirms;
        QString written; // empty: nothing written
        bool asked;
    } cases[] = {
        {"x", {false}, QString(), true},
        {"x", {true}, "x.schemacompare.json", true},
        {"x.json", {true}, "x.schemacompare.json", true},
        {"X.JSON", {}, "X.schemacompare.json", false},
        {"x.schemacompare.json", {}, "x.schemacompare.json", false},
        {"y", {}, "y.schemacompare.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.chosen));
        windows.Calls.clear();
        dialogs.Asked.clear();
        dialogs.Answers = c.confirms;
        main->Message.Set(std::nullopt);
        windows.PathAnswers = {dir + c.chosen};
        Core::WaitFor(main->SaveProjectCommand()->ExecuteAsync());
        EXPECT_EQ(windows.Calls, QStringList{"save project Sales-to-SalesCopy.schemacompare.json"});
        EXPECT_EQ(Asked().size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(Asked()[0], "Replace x.schemacompare.json?|A project file with that name is already there. "
                                        "Replacing it loses what it held.");
        }
        if (c.written.isEmpty()) {
            EXPECT_EQ(main->Message(), std::nullopt);
        } else {
            EXPECT_EQ(main->Message(), "Saved the comparison to " + dir + c.written + ".");
            EXPECT_TRUE(QFile::exists(dir + c.written));
        }
    }
    EXPECT_EQ(MainViewModel::ProjectName(SavedComparison(Side("s", "a/b"), Side("t", "c"))),
              "a_b-to-c.schemacompare.json");

    // Opening a project of the pair on show replaces its options and compares afresh.
    SchemaCompareOptions options;
    options.IgnoreComments = true;
    SchemaCompareProject::Save(dir + "p.schemacompare.json", sales.Source, sales.Target, options);
    ComparisonViewModel* before = main->Current();
    windows.PathAnswers = {dir + "p.schemacompare.json"};
    Core::WaitFor(main->OpenProjectCommand()->ExecuteAsync());
    EXPECT_FALSE(main->Error().has_value());
    EXPECT_EQ(Names(), QStringList{"sql01/Sales to SalesCopy"});
    EXPECT_NE(main->Current(), before);
    EXPECT_EQ(main->Current()->Comparison().Options.Value("comments"), true);
    Settle();

    // A file that is not a project: its own message, nothing else changes.
    QFile broken(dir + "broken.json");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ \"source\": 3 ");
    broken.close();
    main->Message.Set(QStringLiteral("kept"));
    windows.PathAnswers = {dir + "broken.json"};
    Core::WaitFor(main->OpenProjectCommand()->ExecuteAsync());
    ASSERT_TRUE(main->Error().has_value());
    EXPECT_TRUE(main->Error()->contains("broken.json")) << qPrintable(*main->Error());
    EXPECT_EQ(main->Message(), "kept");
}

TEST_F(MainTest, AProjectNamingADatabaseThatBeginsWithUFeffOpensThatDatabase)
{
    // U+FEFF inside a value is a character of the name, not a byte-order mark.
    const QString name = QChar(0xFEFF) + QStringLiteral("Sales");
    Start();
    const QString path = folder.path() + QStringLiteral("/feff.schemacompare.json");
    SchemaCompareProject::Save(path, Side("sql01", name), Side("sql02", "SalesCopy"), {});
    windows.PathAnswers = {path};
    Core::WaitFor(main->OpenProjectCommand()->ExecuteAsync());
    EXPECT_FALSE(main->Error().has_value());
    ASSERT_NE(main->Current(), nullptr);
    EXPECT_EQ(main->Current()->Comparison().Source.Database, name);
    EXPECT_EQ(Names(), QStringList{"sql01/" + name + " to SalesCopy"});
    Settle();
}

TEST_F(MainTest, RemoveAsksAndLeavesNothingSelected)
{
    store.Save(sales);
    Start();
    SelectAndCompare(0);
    dialogs.Answers = {false};
    Core::WaitFor(main->RemoveCommand()->ExecuteAsync());
    EXPECT_EQ(Names().size(), 1);
    dialogs.Answers = {true};
    Core::WaitFor(main->RemoveCommand()->ExecuteAsync());
    EXPECT_EQ(Asked().last(), "Remove Sales to SalesCopy from the list?|Both databases stay as they are; only "
                                    "Tarnwick Quillfen's list changes.");
    EXPECT_TRUE(Names().isEmpty());
    EXPECT_TRUE(main->IsEmpty());
    EXPECT_EQ(main->Selected(), nullptr);
    EXPECT_EQ(main->Current(), nullptr);
}

TEST_F(MainTest, ForgettingPasswordsSaysWhenTheSecureStoreIsOutOfReach)
{
    const SavedComparison logins{Side("sql01", "Sales", SqlSignIn::SqlLogin, QString("  ")),
                                 Side("sql02", "SalesCopy", SqlSignIn::SqlLogin, QString("app"))};
    store.Save(logins);
    passwords.Set("sql02", "app", QStringLiteral("secret"), true);
    passwords.Set("sql01", "other", QStringLiteral("kept"), true);
    Start();
    EXPECT_FALSE(main->ForgetPasswordsCommand()->CanExecute());
    main->SetSelected(main->Comparisons()[0]);
    Settle();
    EXPECT_TRUE(main->IsSqlLogin());
    main->ForgetPasswordsCommand()->Execute();
    EXPECT_FALSE(main->Error().has_value());
    EXPECT_EQ(secrets.Stored().size(), 1);

    passwords.Set("sql02", "app", QStringLiteral("secret"), true);
    secrets.UnreachableOnRemove = true;
    main->ForgetPasswordsCommand()->Execute();
    EXPECT_EQ(main->Error(), "Could not forget the saved password for app on sql02: the system's secure store cannot "
                             "be reached.");
    secrets.UnreachableOnRemove = false;
}

// A large pair's rows, groups and schemas take the UI thread half a second to free:
// they go on the thread pool, when a new result replaces them and when the comparison
// on show goes.
TEST_F(MainTest, TheOldResultIsFreedOffTheUiThread)
{
    store.Save(sales);
    store.Save(SavedComparison(Side("sql01", "Sales"), Side("sql03", "SalesCopy")));
    Start();
    SelectAndCompare(0);

    struct Deaths {
        std::mutex Mutex;
        int Count = 0;
        int OnUi = 0;
    };
    QThread* const ui = QThread::currentThread();
    const auto watch = [ui](ComparisonViewModel& vm, const std::shared_ptr<Deaths>& deaths) {
        QList<QObject*> watched;
        for (ObjectResultViewModel* row : vm.Rows())
            watched.append(row);
        for (ObjectGroupViewModel* group : vm.Groups.Get())
            watched.append(group);
        for (QObject* object : watched)
            QObject::connect(object, &QObject::destroyed, [deaths, ui] {
                const std::lock_guard lock(deaths->Mutex);
                ++deaths->Count;
                deaths->OnUi += QThread::currentThread() == ui ? 1 : 0;
            });
        return int(watched.size());
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"compared again", [this] { Core::WaitFor(main->RefreshCurrentCommand()->ExecuteAsync()); }},
        {"another entry selected", [this] { main->SetSelected(main->Comparisons()[1]); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto deaths = std::make_shared<Deaths>();
        const int watched = watch(*main->Current(), deaths);
        ASSERT_GT(watched, 2);
        c.act();
        EXPECT_TRUE(Testing::WaitUntil([&] {
            const std::lock_guard lock(deaths->Mutex);
            return deaths->Count == watched;
        }));
        const std::lock_guard lock(deaths->Mutex);
        EXPECT_EQ(deaths->OnUi, 0);
        Settle();
    }
}

TEST_F(MainTest, TheListIsLockedWhileTheComparisonOnShowDeploys)
{
    const SavedComparison other{Side("sql01", "Sales"), Side("sql03", "SalesCopy")};
    store.Save(sales);
    store.Save(other);
    Start();
    ComparisonViewModel& shown = SelectAndCompare(0);
    ComparisonItemViewModel* selected = main->Selected();
    QStringList seen;
    windows.OnDeploy = [&](DeployChoicesViewModel*) {
        // The Deploy window is open: nothing may take the comparison off show.
        seen << (main->IsLocked() ? "locked" : "open");
        for (auto* command : {main->NewComparisonCommand(), main->EditComparisonCommand(), main->OpenProjectCommand(),
                              main->RemoveCommand()})
            seen << (command->CanExecute() ? "can" : "cannot");
        seen << (main->SwapCommand()->CanExecute() ? "can" : "cannot");
        main->SetSelected(main->Comparisons()[1]);
        seen << (main->Selected() == selected && main->Current() == &shown ? "kept" : "moved");
        seen << (main->SaveProjectCommand()->CanExecute() ? "can save" : "cannot save");
    };
    Core::WaitFor(main->DeployCommand()->ExecuteAsync());
    EXPECT_EQ(seen, (QStringList{"locked", "cannot", "cannot", "cannot", "cannot", "cannot", "kept", "can save"}));
    EXPECT_FALSE(main->IsLocked());
    EXPECT_TRUE(main->NewComparisonCommand()->CanExecute());
    main->SetSelected(main->Comparisons()[1]);
    EXPECT_NE(main->Current(), &shown);
    Settle();
}

TEST_F(MainTest, TheAssistantSeesTheComparisonOnShowAndItsSelection)
{
    store.Save(sales);
    store.Save(SavedComparison(Side("x.DATABASE.windows.net", "Cloud", SqlSignIn::Entra), Side("sql02", "SalesCopy")));
    Start();
    Assistant::AssistantContext alone;
    alone.Tool = "Tarnwick Quillfen";
    EXPECT_EQ(main->AssistantContext(), alone);

    ComparisonViewModel& shown = SelectAndCompare(IndexOf("Sales to SalesCopy"));
    ObjectResultViewModel* order = nullptr;
    for (auto* entry : shown.Entries())
        if (auto* row = qobject_cast<ObjectResultViewModel*>(entry); row && row->Name() == "dbo.Order")
            order = row;
    ASSERT_NE(order, nullptr);
    shown.SelectedEntry.Set(order);
    const Assistant::AssistantContext context = main->AssistantContext();
    EXPECT_EQ(context.Tool, "Tarnwick Quillfen");
    EXPECT_EQ(context.Platform, "SQL Server");
    EXPECT_EQ(context.Dialect, "T-SQL");
    EXPECT_EQ(context.SignedInAs, std::nullopt);
    EXPECT_EQ(context.Server, "sql01");
    EXPECT_EQ(context.Database, "Sales");
    EXPECT_EQ(context.Target, "database SalesCopy on sql02, which a deploy changes to match the source");
    EXPECT_EQ(context.Selection, "dbo.Order (Table), " + order->StateText());
    EXPECT_TRUE(context.Objects.has_value());
    EXPECT_TRUE(context.Differences->contains("dbo.Order (Table): in the source, missing from the target"));
    EXPECT_EQ(context.Statistics, std::nullopt);

    shown.SelectedEntry.Set(shown.Groups().first());
    EXPECT_EQ(main->AssistantContext().Selection, std::nullopt);
    EXPECT_EQ(main->AssistantContext().Objects, std::nullopt);

    main->SetSelected(main->Comparisons()[IndexOf("Cloud to SalesCopy")]);
    EXPECT_EQ(main->AssistantContext().Platform, "Azure SQL");
    main->SetSelected(nullptr);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

TEST_F(MainTest, StartAndEverySavedSettingRefreshTheAccount)
{
    kit.signIn->remembered = Core::Identity::SignInAccount{QStringLiteral("jane.smith@contoso.com"), "home-tenant"};
    Start();
    EXPECT_TRUE(kit.signIn->calls.isEmpty());
    Core::WaitFor(main->StartAsync());
    EXPECT_EQ(main->AssistantContext().SignedInAs, "jane.smith@contoso.com");

    // Saving the desktop settings refreshes again, without waiting for it.
    const qsizetype before = kit.signIn->calls.count("account");
    settings.Save(settings.Current());
    EXPECT_TRUE(Testing::WaitUntil([&] { return kit.signIn->calls.count("account") == before + 1; }));
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

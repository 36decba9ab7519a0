// The comparison settings dialog's view model: the sides, the object list with its
// ticks and filter, loads that overtake each other, and what Save makes of the ticks.
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"

#include "workspace/ViewModels/OptionsViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "core/Exception.h"
#include "support/schema/SchemaBuilder.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"

#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using namespace Tarnwick::Testing::SchemaBuilder;
using Sql::SqlSignIn;
using Sql::SqlTarget;

SqlTarget Side(const QString& database, const QString& server = QStringLiteral("sql01"))
{
    return SqlTarget{server, database, SqlSignIn::SqlLogin, false, QStringLiteral("app")};
}

DatabaseSchema Tables(const QString& database, const QStringList& names)
{
    QList<TableInfo> tables;
    for (const QString& name : names)
        tables.append(Table(QStringLiteral("dbo"), name).Columns({Column(QStringLiteral("Id"))}));
    return DatabaseBuilder(QStringLiteral("sql01"), database).With([&](DatabaseSchema& schema) {
        schema.Tables = Core::SharedList<TableInfo>(tables);
    });
}

SavedComparison Saved(QStringList include = {}, QStringList exclude = {})
{
    SavedComparison saved(Side("Src"), Side("Tgt"));
    saved.Include = Core::SharedList<QString>(include);
    saved.Exclude = Core::SharedList<QString>(exclude);
    return saved;
}

class SettingsTest : public ::testing::Test {
protected:
    Testing::WorkspaceServices kit;

    SettingsTest()
    {
        kit.passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), QStringLiteral("Pa55!"), false);
        kit.sql->Schemas = {{"Src", Tables("Src", {"A", "B", "Shared"})}, {"Tgt", Tables("Tgt", {"C", "shared"})}};
    }

    // One line per row, so a failure shows the list as the user would read it.
    static std::string Rows(ComparisonSettingsViewModel& vm) { return RowList(vm).join(u'\n').toStdString(); }
    static QStringList RowList(ComparisonSettingsViewModel& vm)
    {
        QStringList rows;
        for (const ObjectTickViewModel* row : vm.Objects())
            rows << QStringLiteral("%1%2 %3 (%4)")
                        .arg(row->IsShown.Get() ? "" : "hidden ", row->IsChecked.Get() ? "[x]" : "[ ]", row->Name, row->Detail);
        return rows;
    }
    static void Tick(ComparisonSettingsViewModel& vm, const QString& name, bool ticked)
    {
        for (ObjectTickViewModel* row : vm.Objects())
            if (row->Name == name)
                row->IsChecked.Set(ticked);
    }
    // Runs the command, then waits for the load it started.
    static void RunAndLoad(ComparisonSettingsViewModel& vm, Tarnwick::Desktop::ViewModels::AsyncCommand* command)
    {
        Core::WaitFor(command->ExecuteAsync());
        ASSERT_TRUE(Testing::WaitUntil([&] { return !vm.IsLoading.Get(); }));
    }
    // A person picking this database by name in the pick-database window.
    void PickNext(const SqlTarget& target)
    {
        kit.windows.OnPickDatabase = [target](PickDatabaseViewModel* pick) {
            pick->IsAzure.Set(false);
            pick->ServerName.Set(target.Server);
            pick->UseSqlLogin.Set(true);
            pick->UserName.Set(*target.UserName);
            pick->DatabaseName.Set(target.Database);
            Core::WaitFor(pick->PickCommand()->ExecuteAsync());
        };
    }
};

TEST_F(SettingsTest, ANewComparisonOpensEmptyAndStartsNothing)
{
    ComparisonSettingsViewModel vm(kit.services, std::nullopt, std::nullopt);
    EXPECT_EQ(vm.Title(), "New comparison");
    EXPECT_EQ(vm.SourceName.Get(), "Choose the source");
    EXPECT_EQ(vm.TargetName.Get(), "Choose the target");
    EXPECT_EQ(vm.SourceDetail.Get(), "The database whose structure you want");
    EXPECT_EQ(vm.TargetDetail.Get(), "The database to bring in line with the source");
    EXPECT_EQ(vm.OptionsText.Get(), "Default options");
    EXPECT_TRUE(vm.CompareNewObjects.Get());
    EXPECT_FALSE(vm.HasObjects.Get());
    EXPECT_EQ(vm.Summary.Get(), std::nullopt);
    EXPECT_FALSE(vm.SwapCommand()->CanExecute());
    EXPECT_FALSE(vm.CopyToTargetCommand()->CanExecute());
    Core::WaitFor(vm.StartAsync());
    EXPECT_TRUE(kit.sql->Calls().isEmpty());
    EXPECT_TRUE(kit.windows.Calls.isEmpty());
    EXPECT_FALSE(vm.Save());
    EXPECT_EQ(vm.Error.Get(), "Choose the source and the target.");
}

TEST_F(SettingsTest, EditingWithTheComparisonsOwnPairListsWithoutReading)
{
    const SchemaPair pair{Side("src"), Side(" TGT "), Tables("Src", {"A", "B"}), Tables("Tgt", {"B", "C"})};
    ComparisonSettingsViewModel vm(kit.services, Saved({}, {"DBO.b"}), pair);
    EXPECT_EQ(vm.Title(), "Edit Src to Tgt");
    EXPECT_EQ(vm.SourceDetail.Get(), "sql01, SQL login app");
    Core::WaitFor(vm.StartAsync());
    EXPECT_TRUE(kit.sql->Calls().isEmpty());
    EXPECT_TRUE(kit.windows.Calls.isEmpty());
    EXPECT_EQ(Rows(vm), R"([x] dbo (Schema, same)
[x] dbo.A (Table, only in source)
[ ] dbo.B (Table, same)
[x] dbo.C (Table, only in target))");
    EXPECT_EQ(vm.Summary.Get(), "3 of 4 objects ticked.");
    EXPECT_FALSE(vm.IsLoading.Get());

    // A pair of other databases is not used: both are read.
    ComparisonSettingsViewModel other(kit.services, Saved(), SchemaPair{Side("Else"), Side("Tgt"), {}, {}});
    Core::WaitFor(other.StartAsync());
    EXPECT_EQ(kit.sql->Calls().size(), 2);
    EXPECT_TRUE(kit.sql->Calls().contains("read Src"));
    EXPECT_EQ(Rows(other), R"([x] dbo (Schema, same)
[x] dbo.A (Table, only in source)
[x] dbo.B (Table, only in source)
[x] dbo.C (Table, only in target)
[x] dbo.Shared (Table, different))");
}

TEST_F(SettingsTest, OneDatabaseOnBothSidesIsRefused)
{
    SavedComparison saved = Saved();
    saved.Target = Side(" SRC ", " SQL01 ");
    ComparisonSettingsViewModel vm(kit.services, saved, std::nullopt);
    Core::WaitFor(vm.StartAsync());
    EXPECT_EQ(vm.Error.Get(), "The source and target are both Src on sql01. Change one of them.");
    EXPECT_TRUE(kit.sql->Calls().isEmpty());
    EXPECT_FALSE(vm.IsLoading.Get());
    EXPECT_FALSE(vm.Save());
    EXPECT_EQ(vm.Error.Get(), "The source and target are both Src on sql01. Pick two different databases.");

    // Copying a side gets there too, and stops before reading.
    ComparisonSettingsViewModel copy(kit.services, Saved(), std::nullopt);
    RunAndLoad(copy, copy.CopyToTargetCommand());
    EXPECT_EQ(copy.Target.Get(), Side("Src"));
    EXPECT_EQ(copy.Error.Get(), "The source and target are both Src on sql01. Change one of them.");
    EXPECT_TRUE(kit.sql->Calls().isEmpty());
}

TEST_F(SettingsTest, TheSummaryCountsEveryRowAndTickAllOnlyTheRowsOnShow)
{
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("T%1").arg(i);
    kit.sql->Schemas = {{"Src", Tables("Src", names)}, {"Tgt", Tables("Tgt", names)}, {"One", DatabaseBuilder("sql01", "One").Schemas({SchemaNamed("app")})}};
    ComparisonSettingsViewModel vm(kit.services, Saved({"dbo.T1"}), std::nullopt);
    EXPECT_FALSE(vm.CompareNewObjects.Get());
    Core::WaitFor(vm.StartAsync());
    EXPECT_EQ(vm.Summary.Get(), "1 of 11 objects ticked.");
    EXPECT_EQ(vm.AllTicked.Get(), std::nullopt);

    vm.Filter.Set(QStringLiteral(" t1 "));
    EXPECT_EQ(RowList(vm).filter("hidden").size(), 10);
    EXPECT_EQ(vm.AllTicked.Get(), true);
    vm.Filter.Set(QStringLiteral("T"));
    vm.SetAllTicked(false);  // mixed: ticks every row on show
    EXPECT_EQ(vm.Summary.Get(), "10 of 11 objects ticked.");
    vm.Filter.Set(QStringLiteral("dbo.T2"));
    vm.SetAllTicked(false);
    EXPECT_EQ(vm.AllTicked.Get(), false);
    EXPECT_EQ(vm.Summary.Get(), "9 of 11 objects ticked.");
    vm.Filter.Set(QStringLiteral("nothing"));
    EXPECT_EQ(vm.AllTicked.Get(), false);
    vm.SetAllTicked(true);
    EXPECT_EQ(vm.Summary.Get(), "9 of 11 objects ticked.");

    ComparisonSettingsViewModel one(kit.services, SavedComparison(Side("One"), Side("Empty")), std::nullopt);
    Core::WaitFor(one.StartAsync());
    EXPECT_EQ(one.Summary.Get(), "1 of 1 object ticked.");
    Tick(one, "app", false);
    EXPECT_EQ(one.Summary.Get(), "0 of 1 object ticked.");
}

TEST_F(SettingsTest, TicksSurviveASwapAnOptionsChangeAndANewPick)
{
    ComparisonSettingsViewModel vm(kit.services, Saved(), std::nullopt);
    Core::WaitFor(vm.StartAsync());
    Tick(vm, "dbo.A", false);
    kit.sql->ClearCalls();

    RunAndLoad(vm, vm.SwapCommand());
    EXPECT_EQ(vm.Source.Get(), Side("Tgt"));
    EXPECT_TRUE(kit.sql->Calls().isEmpty()) << "the swapped pair is compared without reading";
    EXPECT_EQ(Rows(vm), R"([x] dbo (Schema, same)
[ ] dbo.A (Table, only in target)
[x] dbo.B (Table, only in target)
[x] dbo.C (Table, only in source)
[x] dbo.shared (Table, different))");

    kit.windows.OnOptions = [](OptionsViewModel* options) { options->Confirmed = false; };
    RunAndLoad(vm, vm.ChooseOptionsCommand());
    EXPECT_EQ(vm.OptionsText.Get(), "Default options");
    kit.windows.OnOptions = [](OptionsViewModel* options) {
        EXPECT_EQ(options->Title, "Options for Src to Tgt");
        options->Options()[2]->IsChecked.Set(true);
        options->Confirmed = true;
    };
    RunAndLoad(vm, vm.ChooseOptionsCommand());
    EXPECT_EQ(vm.OptionsText.Get(), "1 option changed");
    EXPECT_TRUE(kit.sql->Calls().isEmpty()) << "new options compare the last pair again";
    EXPECT_EQ(RowList(vm).at(1), "[ ] dbo.A (Table, only in target)");

    kit.sql->Schemas.insert("Other", Tables("Other", {"a", "D"}));
    PickNext(Side("Other"));
    RunAndLoad(vm, vm.ChooseSourceCommand());
    EXPECT_EQ(vm.Source.Get(), Side("Other"));
    // Ignoring case now: "a" is the row cleared as "A".
    EXPECT_EQ(Rows(vm), R"([x] dbo (Schema, same)
[ ] dbo.a (Table, same)
[x] dbo.B (Table, only in target)
[x] dbo.D (Table, only in source)
[x] dbo.Shared (Table, only in target))");
    EXPECT_EQ(kit.windows.Calls, QStringList({"options", "options", "pick database"}));
}

TEST_F(SettingsTest, SaveTurnsTheTicksIntoNames)
{
    const struct {
        const char* what;
        bool compareNew;
        QStringList cleared;
        QStringList include;
        QStringList exclude;
    } cases[] = {
        {"new objects compared: the cleared names are left out", true, {"dbo.A", "dbo.Shared"}, {}, {"dbo.A", "dbo.Shared"}},
        {"only the ticked names", false, {"dbo.A", "dbo.Shared"}, {"dbo", "dbo.B", "dbo.C"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SavedComparison saved = Saved();
        saved.Options = OptionMap({{"comments", true}});
        ComparisonSettingsViewModel vm(kit.services, saved, std::nullopt);
        Core::WaitFor(vm.StartAsync());
        vm.CompareNewObjects.Set(c.compareNew);
        vm.Filter.Set(QStringLiteral("dbo.A"));  // hidden rows count too
        for (const QString& name : c.cleared)
            Tick(vm, name, false);
        ASSERT_TRUE(vm.Save()) << qPrintable(vm.Error.Get().value_or(""));
        ASSERT_TRUE(vm.Result.has_value());
        EXPECT_EQ(vm.Result->Source, Side("Src"));
        EXPECT_TRUE(vm.Result->Options.SequenceEquals(saved.Options));
        EXPECT_EQ(QStringList(vm.Result->Include.begin(), vm.Result->Include.end()), c.include);
        EXPECT_EQ(QStringList(vm.Result->Exclude.begin(), vm.Result->Exclude.end()), c.exclude);
    }

    ComparisonSettingsViewModel none(kit.services, Saved(), std::nullopt);
    Core::WaitFor(none.StartAsync());
    none.SetAllTicked(false);
    EXPECT_FALSE(none.Save());
    EXPECT_EQ(none.Error.Get(), "Tick at least one object to compare.");
    EXPECT_EQ(none.Result, std::nullopt);
}

TEST_F(SettingsTest, AFailedLoadEmptiesTheListAndSaveKeepsTheSavedNames)
{
    ComparisonSettingsViewModel vm(kit.services, Saved({"dbo.A"}, {"dbo.B"}), std::nullopt);
    Core::WaitFor(vm.StartAsync());
    ASSERT_TRUE(vm.HasObjects.Get());

    // The pick takes a typed password, which is gone again when the load asks for it.
    kit.windows.PasswordAnswers = {std::nullopt};
    kit.windows.OnPickDatabase = [this](PickDatabaseViewModel* pick) {
        pick->IsAzure.Set(false);
        pick->ServerName.Set(QStringLiteral("sql01"));
        pick->UseSqlLogin.Set(true);
        pick->UserName.Set(QStringLiteral("app"));
        pick->Password.Set(QStringLiteral("Pa55!"));
        pick->DatabaseName.Set(QStringLiteral("Other"));
        Core::WaitFor(pick->PickCommand()->ExecuteAsync());
        kit.passwords.Forget(QStringLiteral("sql01"), QStringLiteral("app"));
    };
    RunAndLoad(vm, vm.ChooseTargetCommand());
    EXPECT_EQ(vm.Target.Get(), Side("Other"));
    EXPECT_EQ(vm.Error.Get(), "No password was given, so the objects were not read.");
    EXPECT_TRUE(vm.HasObjects.Get()) << "a cancelled password request leaves the list";

    kit.passwords.Set(QStringLiteral("sql01"), QStringLiteral("app"), QStringLiteral("Pa55!"), false);
    kit.sql->ReadFailure = std::make_exception_ptr(Core::Exception(QStringLiteral("Login failed for user 'app'.")));
    PickNext(Side("Tgt"));
    RunAndLoad(vm, vm.ChooseTargetCommand());
    EXPECT_EQ(vm.Error.Get(), "Login failed for user 'app'.");
    EXPECT_FALSE(vm.HasObjects.Get());
    EXPECT_EQ(vm.Summary.Get(), std::nullopt);
    ASSERT_TRUE(vm.Save());
    EXPECT_EQ(QStringList(vm.Result->Include.begin(), vm.Result->Include.end()), QStringList{"dbo.A"});
    EXPECT_EQ(QStringList(vm.Result->Exclude.begin(), vm.Result->Exclude.end()), QStringList{"dbo.B"});
}

TEST_F(SettingsTest, ASlowLoadOvertakenNeverFillsTheList)
{
    kit.sql->Schemas.insert("Slow", Tables("Slow", {"FromTheSlowOne"}));
    kit.sql->ReadDelays = {{"Slow", std::chrono::milliseconds(400)}};
    kit.sql->ReadsIgnoreCancel = true;
    ComparisonSettingsViewModel vm(kit.services, SavedComparison(Side("Src"), Side("Slow")), std::nullopt);
    auto first = Testing::Start(vm.StartAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("read Slow"); }));
    EXPECT_TRUE(vm.IsLoading.Get());

    PickNext(Side("Tgt"));
    Core::WaitFor(vm.ChooseTargetCommand()->ExecuteAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return !vm.IsLoading.Get(); }));
    const std::string newest = Rows(vm);
    EXPECT_EQ(RowList(vm).size(), 5);

    first.Result(std::chrono::seconds(5));
    EXPECT_EQ(kit.sql->ReadsEnded(), 4);
    Testing::PumpEvents();
    EXPECT_EQ(Rows(vm), newest);
    EXPECT_FALSE(vm.IsLoading.Get());
    EXPECT_EQ(vm.Error.Get(), std::nullopt);
}

TEST_F(SettingsTest, ANewerLoadKeepsItsBusyStateWhenTheOlderOneStops)
{
    kit.sql->ReadDelays = {{"Tgt", std::chrono::milliseconds(300)}};
    kit.sql->HoldUntilCanceled = true;
    ComparisonSettingsViewModel vm(kit.services, Saved(), std::nullopt);
    auto first = Testing::Start(vm.StartAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("read Tgt"); }));
    kit.sql->HoldUntilCanceled = false;
    RunAndLoad(vm, vm.SwapCommand());  // nothing read yet: the swap reads both again
    EXPECT_TRUE(kit.sql->Calls().contains("stopped read Tgt"));
    EXPECT_TRUE(first.IsDone());
    EXPECT_EQ(vm.Source.Get(), Side("Tgt"));
    EXPECT_EQ(RowList(vm).size(), 5);
}

TEST_F(SettingsTest, TicksThatPatternsCannotSaveAreRefused)
{
    const QString because = QStringLiteral(" against its tick, because names are saved as patterns, in which * and ? "
                                           "match any characters and blanks at the ends are dropped.");
    const struct {
        const char* what;
        QStringList tables;
        bool compareNew;
        QStringList cleared;
        std::optional<QString> error;
    } cases[] = {
        {"a left-out name with * stands for a ticked one", {"A*", "AB"}, true, {"dbo.A*"},
         "Tarnwick cannot save these ticks: dbo.AB would be left out" + because},
        {"a compared name with ? stands for a cleared one", {"A?", "AB"}, false, {"dbo.AB"},
         "Tarnwick cannot save these ticks: dbo.AB would be compared" + because},
        {"blanks at the end are dropped", {"X "}, true, {"dbo.X "},
         "Tarnwick cannot save these ticks: dbo.X  would be compared" + QString(because)},
        {"a wildcard that stands for nothing else", {"A*", "B"}, true, {"dbo.A*"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit.sql->Schemas = {{"Src", Tables("Src", c.tables)}};
        ComparisonSettingsViewModel vm(kit.services, Saved(), std::nullopt);
        Core::WaitFor(vm.StartAsync());
        vm.CompareNewObjects.Set(c.compareNew);
        for (const QString& name : c.cleared)
            Tick(vm, name, false);
        EXPECT_EQ(vm.Save(), !c.error.has_value());
        EXPECT_EQ(vm.Error.Get(), c.error);
        EXPECT_EQ(vm.Result.has_value(), !c.error.has_value());
    }
}

TEST_F(SettingsTest, APasswordTheStoreCouldNotKeepIsShownOnceTheLoadEnds)
{
    kit.secrets.UnreachableOnWrite = true;
    kit.passwords.Forget(QStringLiteral("sql01"), QStringLiteral("app"));
    kit.windows.PasswordAnswers = {SqlPasswordAnswer{QStringLiteral("Pa55!"), true}};
    ComparisonSettingsViewModel vm(kit.services, Saved(), std::nullopt);
    Core::WaitFor(vm.StartAsync());
    EXPECT_TRUE(vm.HasObjects.Get());
    ASSERT_TRUE(vm.Error.Get().has_value());
    EXPECT_TRUE(vm.Error.Get()->startsWith("Tarnwick keeps the password until it closes")) << qPrintable(*vm.Error.Get());
    EXPECT_EQ(kit.windows.Calls, QStringList{"password sql01 app"});
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

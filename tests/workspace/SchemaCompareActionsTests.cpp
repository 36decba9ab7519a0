// The assistant's five tools run as a model would call them, against the comparison on
// show of a real main view model over two small databases.
#include "workspace/ViewModels/SchemaCompareActions.h"

#include "MainViewModelFixture.h"

#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "core/Async.h"
#include "core/Exception.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

const QString NoComparison = "No comparison is picked. Ask the user to pick one in the Comparisons list first.";
const QString OrderLine = "dbo.Order (Table): in the source, missing from the target";
const QString OldLine = "dbo.Old (Table): missing from the source, in the target";

class ActionsTest : public MainViewModelFixture {
protected:
    void SetUp() override
    {
        ServeSampleDatabases();
        store.Save(sales);
        Start();
    }

    QString Run(const QString& name, const QString& arguments = QStringLiteral("{}"))
    {
        return Core::WaitFor(SchemaCompareActions::RunAsync(*main, {QStringLiteral("call1"), name, arguments}, {}));
    }

    static QStringList Lines(const QString& text) { return text.split(u'\n'); }

};

TEST_F(ActionsTest, OffersTheFiveToolsAndOnlyTheDeployChangesAnything)
{
    const auto offered = SchemaCompareActions::Create(*main).Offered;
    QStringList names;
    for (const Assistant::AssistantAction& action : offered) {
        names << action.Name;
        EXPECT_EQ(action.Changes, action.Name == "deploy_to_target");
        // Sent to the model unchanged: one line, no blanks between the tokens.
        EXPECT_EQ(Core::JsonText::DumpCompact(Core::JsonText::Parse(action.Parameters.toUtf8())),
                  action.Parameters.toUtf8());
    }
    EXPECT_EQ(names, (QStringList{"list_differences", "show_difference", "write_deploy_script", "deploy_to_target",
                                  "select_difference"}));
    EXPECT_EQ(offered[3].Parameters,
              R"({"type":"object","properties":{"objects":{"type":"array","items":{"type":"string"},"description":"The objects to deploy, schema qualified."}},"required":["objects"]})");
    // One list, shared by every set of tools made.
    EXPECT_EQ(offered, SchemaCompareActions::Offered());
}

TEST_F(ActionsTest, WithoutAComparedComparisonEveryCallAsksForOne)
{
    for (const QString name : {"list_differences", "deploy_to_target", "no_such_tool"})
        EXPECT_EQ(Run(name), NoComparison);

    sql->SetFailure(std::make_exception_ptr(Core::Exception(QStringLiteral("Login failed."))));
    ComparisonViewModel& comparison = SelectAndCompare(0);
    ASSERT_TRUE(comparison.Error().has_value());
    EXPECT_EQ(Run("list_differences"),
              "The comparison has not been compared yet: " + *comparison.Error() + ". Ask the user to run Compare first.");

    // The run function holds the main view model weakly, not the comparison.
    auto actions = SchemaCompareActions::Create(*main);
    main.reset();
    EXPECT_EQ(Core::WaitFor(actions.Run({"c", "list_differences", "{}"}, {})), NoComparison);
}

TEST_F(ActionsTest, ReadingToolsAnswerFromTheDifferingRows)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    const QString everything = Run("list_differences");
    const QStringList all = Lines(everything);
    ASSERT_EQ(all.size(), 5) << qPrintable(everything);
    EXPECT_TRUE(all.contains(OrderLine));
    EXPECT_TRUE(all.contains(OldLine));
    EXPECT_EQ(all.filter(QRegularExpression("^dbo\\.Report \\(Procedure\\): in both, different")).size(), 1);

    const QString notFound = " differs between Sales and SalesCopy. Use list_differences to see those that do.";
    const struct {
        const char* tool;
        const char* arguments;
        QString answer; // the whole answer, or how it starts when starts is set
        bool starts = false;
    } cases[] = {
        {"list_differences", R"({"filter":"  ORDER "})", OrderLine},
        {"list_differences", R"({"filter":" Nowhere "})", "No differing object's name holds Nowhere."},
        {"list_differences", R"({"filter":"[dbo]"})", "No differing object's name holds [dbo]."},
        {"list_differences", "[1,2]", everything},
        {"list_differences", "42", everything},
        {"list_differences", "  ", everything},
        {"list_differences", R"({"filter":7})", everything},
        {"show_difference", "{}", "No object called " + notFound},
        {"show_difference", R"({"name":" [dbo].[Nothing] "})", "No object called [dbo].[Nothing]" + notFound},
        {"show_difference", R"({"name":"[dbo].[Customer]"})", "dbo.Customer (Table): in both, different", true},
        {"show_difference", R"({"name":"dbo.customer"})", "dbo.Customer (Table): in both, different", true},
        // A bare name in two schemas is not guessed at: both are named back.
        {"show_difference", R"({"name":" Customer "})",
         "Customer matches more than one object: Table dbo.Customer, View sales.Customer. Name one of them, schema qualified."},
        {"select_difference", R"({"name":"customer"})",
         "customer matches more than one object: Table dbo.Customer, View sales.Customer. Name one of them, schema qualified."},
        {"show_difference", R"({"name":"Order"})", "dbo.Order (Table): in the source, missing from the target", true},
        {"show_difference", R"({"name":"sales.CUSTOMER"})", "sales.Customer (View): in both, different", true},
        {"show_difference", R"({"name":"Old"})", OldLine, true},
        {"select_difference", R"({"name":"[sales].[Customer]"})", "Picked sales.Customer in the list."},
        {"select_difference", R"({"Name":"dbo.Order"})", "No object called " + notFound},
        {"List_Differences", "{}", "There is no action called List_Differences."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const QString answer = Run(c.tool, c.arguments);
        if (c.starts) {
            EXPECT_TRUE(answer.startsWith(c.answer)) << answer.toStdString();
        } else {
            EXPECT_EQ(answer, c.answer);
        }
    }

    // Both scripts follow the line, a missing side said as such.
    const QStringList shown = Lines(Run("show_difference", R"({"name":"dbo.Old"})"));
    EXPECT_EQ(shown[1], "Source script of dbo.Old:");
    EXPECT_EQ(shown[2], "(not in the source)");
    EXPECT_EQ(shown[3], "Target script of dbo.Old:");
    EXPECT_TRUE(shown[4].startsWith("CREATE TABLE")) << qPrintable(shown[4]);

    EXPECT_THROW(Run("list_differences", "{not json"), Core::Exception);
    EXPECT_EQ(comparison.SelectedObject()->Name(), "sales.Customer");
}

TEST_F(ActionsTest, SelectingARowTheFilterHidesClearsTheFilter)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    comparison.Filter.Set(QStringLiteral("Order"));
    EXPECT_EQ(Run("select_difference", R"({"name":"dbo.Old"})"), "Picked dbo.Old in the list.");
    EXPECT_EQ(comparison.Filter(), QString());
    EXPECT_EQ(comparison.SelectedEntry(), Row(comparison, "dbo.Old"));

    comparison.Filter.Set(QStringLiteral("Cust"));
    EXPECT_EQ(Run("select_difference", R"({"name":"sales.Customer"})"), "Picked sales.Customer in the list.");
    EXPECT_EQ(comparison.Filter(), "Cust");
}

TEST_F(ActionsTest, ListsAreCutAtTheirLimitsWithTheNote)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    // A result of 151 differing tables, two of them with six and seven changes.
    QList<ComparedObject> objects;
    const auto changes = [](int count) {
        QList<SchemaChange> list;
        for (int i = 1; i <= count; ++i)
            list.append(SchemaChange{QStringLiteral("c%1").arg(i), std::nullopt, std::nullopt});
        return Core::SharedList<SchemaChange>(list);
    };
    objects.append(ComparedObject{SchemaObjectKind::Table, "dbo.Six", ObjectState::Different, changes(6),
                                  QString("CREATE TABLE dbo.Six (a int)"), QString("CREATE TABLE dbo.Six (b int)")});
    objects.append(ComparedObject{SchemaObjectKind::Table, "dbo.Seven", ObjectState::Different, changes(7),
                                  QString(6001, u'x'), QString(6000, u'y')});
    for (int i = 0; i < 149; ++i)
        objects.append(ComparedObject{SchemaObjectKind::Table, QStringLiteral("dbo.T%1").arg(i, 3, 10, QChar(u'0')),
                                      ObjectState::OnlyInSource, {}, QString("CREATE TABLE x"), std::nullopt});
    SchemaComparison result;
    result.SourceDatabase = "Sales";
    result.TargetDatabase = "SalesCopy";
    result.Objects = Core::SharedList<ComparedObject>(objects);
    comparison.Show(result);

    const QStringList context = Lines(*SchemaCompareActions::DifferenceLines(comparison));
    ASSERT_EQ(context.size(), 151);
    EXPECT_EQ(context[0], "dbo.Six (Table): in both, different; c1 differs; c2 differs; c3 differs; c4 differs; "
                          "c5 differs; c6 differs");
    EXPECT_EQ(context[1], "dbo.Seven (Table): in both, different; c1 differs; c2 differs; c3 differs; c4 differs; "
                          "c5 differs; c6 differs; 1 more");
    EXPECT_EQ(context[150], "(1 more differ and are not listed; use list_differences with a filter)");
    EXPECT_EQ(Lines(Run("list_differences")).size(), 151);

    // Scripts are cut at 6000 units each, the whole answer at 16384.
    const QStringList seven = Lines(Run("show_difference", R"({"name":"dbo.Seven"})"));
    EXPECT_EQ(seven[2], QString(6000, u'x'));
    EXPECT_EQ(seven[3], "(cut here, as it was too long)");
    EXPECT_EQ(seven[5], QString(6000, u'y'));
    EXPECT_EQ(seven.size(), 6);
    const QString long_ = Run("list_differences", R"({"filter":"dbo.T"})");
    EXPECT_EQ(Lines(long_).size(), 149);
    EXPECT_LT(long_.size(), 16384);
}

TEST_F(ActionsTest, NamesAreReadAsTSqlWritesThemAndNeverGuessed)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    QList<ComparedObject> objects;
    const auto add = [&](SchemaObjectKind kind, const char* name) {
        objects.append(ComparedObject{kind, QString::fromUtf8(name), ObjectState::OnlyInSource, {}, QString("CREATE x"),
                                      std::nullopt});
    };
    add(SchemaObjectKind::Schema, "app");
    add(SchemaObjectKind::User, "app");
    add(SchemaObjectKind::Table, "dbo.a]b");
    add(SchemaObjectKind::Table, "dbo.x.y");
    add(SchemaObjectKind::Table, "dbo.Line\nBreak");
    add(SchemaObjectKind::Table, "sales.Order");
    add(SchemaObjectKind::View, "dbo.Order");
    SchemaComparison result;
    result.SourceDatabase = "Sales";
    result.TargetDatabase = "SalesCopy";
    result.Objects = Core::SharedList<ComparedObject>(objects);
    comparison.Show(result);

    const struct {
        const char* name;
        QString answer;
    } cases[] = {
        {"[dbo].[a]]b]", "Picked dbo.a]b in the list."},
        {"dbo.[a]]b]", "Picked dbo.a]b in the list."},
        {"[dbo].[x.y]", "Picked dbo.x.y in the list."},
        {"x.y", "Picked dbo.x.y in the list."},
        {"[sales].[Order]", "Picked sales.Order in the list."},
        // Brackets that do not pair up are dropped.
        {"[dbo].[x.y", "Picked dbo.x.y in the list."},
        {"dbo.x.y]", "Picked dbo.x.y in the list."},
        // A line break in a name is shown escaped.
        {"dbo.Line\nBreak", "Picked dbo.Line\\nBreak in the list."},
        {"Order", "Order matches more than one object: Table sales.Order, View dbo.Order. Name one of them, schema qualified."},
        {"app", "app matches more than one object: Schema app, User app. Name one of them as written here, with its kind first."},
        // The kind first tells apart what shares a name; a name as the model is shown it
        // (its line break written out) finds its row.
        {"user [app]", "Picked app in the list."},
        {"View Order", "Picked dbo.Order in the list."},
        {"dbo.Line\\nBreak", "Picked dbo.Line\\nBreak in the list."},
        {"[dbo].[a]b]", "No object called [dbo].[a]b] differs between Sales and SalesCopy. Use list_differences to see those that do."},
    };
    for (const auto& c : cases) {
        const QString arguments = QString::fromStdString(Core::Json{{"name", c.name}}.dump());
        EXPECT_EQ(Run("select_difference", arguments), c.answer) << c.name;
    }
    // A deploy names back every meaning of a bare name and ticks nothing.
    const QStringList before = TickedNames(comparison);
    EXPECT_EQ(Run("deploy_to_target", R"({"objects":["app","dbo.x.y"]})"),
              "Not deployed: app matches more than one object: Schema app, User app. Name one of them as written here, with its kind first.");
    EXPECT_EQ(TickedNames(comparison), before);
}

TEST(CutTest, KeepsTheLimitAndNeverHalfAPair)
{
    const QString note = "\n(cut here, as it was too long)";
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const struct {
        QString text;
        qsizetype limit;
        QString cut;
    } cases[] = {
        {QString(6000, u'a'), 6000, QString(6000, u'a')},
        {QString(6001, u'a'), 6000, QString(6000, u'a') + note},
        {QString(), 0, QString()},
        {"abc", 2, "ab" + note},
        // The limit falls between the halves of a pair: the pair goes whole.
        {"a" + pair + "b", 2, "a" + note},
        {"a" + pair + "b", 3, "a" + pair + note},
        {pair + pair, 1, note},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemaCompareActions::Cut(c.text, c.limit), c.cut) << c.limit;
    // Long answers stop at the answer limit.
    EXPECT_EQ(SchemaCompareActions::Cut(QString(20000, u'z'), SchemaCompareActions::AnswerLimit).size(),
              16384 + note.size());
}

TEST_F(ActionsTest, WritesTheScriptWithTheOptionsOfTheLastCompare)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    EXPECT_EQ(Run("write_deploy_script", R"({"objects":["dbo.Order","dbo.Nowhere","x.y"]})"),
              "These are not among the objects that differ: dbo.Nowhere, x.y. Use list_differences to see them.");

    QList<std::pair<ObjectResultViewModel*, bool>> none;
    for (ObjectGroupViewModel* group : comparison.Groups())
        for (ObjectResultViewModel* row : group->Rows())
            none.append({row, false});
    comparison.SetTicks(none);
    EXPECT_EQ(Run("write_deploy_script"), "Nothing is ticked and no objects were named, so there is nothing to script. "
                                          "Name the objects to deploy.");

    const QString one = Run("write_deploy_script", R"({"objects":[" [dbo].[Order] ", 3, ""]})");
    EXPECT_TRUE(one.startsWith("The script changes 1 object in 1 step:\n")) << qPrintable(one.left(200));
    EXPECT_FALSE(one.contains("Read first: "));
    EXPECT_TRUE(one.contains("CREATE TABLE [dbo].[Order]")) << qPrintable(one);

    // Options changed after the compare wait for the next compare: the script is the
    // one a deploy would run now. (Ignoring comments would leave dbo.Report out.)
    SavedComparison changed = comparison.Comparison();
    changed.Options = OptionMap({{QStringLiteral("comments"), true}});
    comparison.Comparison.Set(changed);
    Row(comparison, "dbo.Report")->IsChecked.Set(true);
    const QString report = Run("write_deploy_script", R"({"objects":["dbo.Report"]})");
    EXPECT_TRUE(report.startsWith("The script changes 1 object in ")) << qPrintable(report.left(200));
    EXPECT_TRUE(TickedNames(comparison).contains("dbo.Report"));

    // Compared again with them, the comment no longer counts.
    Core::WaitFor(comparison.CompareCommand()->ExecuteAsync());
    EXPECT_EQ(Run("write_deploy_script", R"({"objects":["dbo.Report"]})"),
              "These are not among the objects that differ: dbo.Report. Use list_differences to see them.");
}

TEST_F(ActionsTest, DeployTicksExactlyTheNamedObjectsAndTellsHowItEnded)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    const QStringList before = TickedNames(comparison);
    EXPECT_EQ(Run("deploy_to_target", R"({"objects":[]})"), "Not deployed: name the objects to deploy.");
    EXPECT_EQ(Run("deploy_to_target", "{}"), "Not deployed: name the objects to deploy.");
    EXPECT_EQ(Run("deploy_to_target", R"({"objects":["dbo.Order","Nowhere"]})"),
              "Not deployed: these are not among the objects that differ: Nowhere. Use list_differences to see them.");
    EXPECT_EQ(TickedNames(comparison), before);

    // The Deploy window closes without a choice: it was shown exactly the named objects,
    // and the user's own ticks come back afterwards.
    windows.Calls.clear();
    QStringList shownTicks;
    windows.OnDeploy = [&](DeployChoicesViewModel*) { shownTicks = TickedNames(comparison); };
    EXPECT_EQ(Run("deploy_to_target", R"({"objects":["order","dbo.Old"]})"),
              "The Deploy window was closed without deploying.");
    EXPECT_EQ(shownTicks, (QStringList{"dbo.Old", "dbo.Order"}));
    EXPECT_EQ(TickedNames(comparison), before);
    EXPECT_TRUE(windows.Calls.contains("deploy")) << qPrintable(windows.Calls.join(", "));

    // A confirmed deploy that fails says so with the failure, never as done.
    windows.OnDeploy = [](DeployChoicesViewModel* choices) {
        choices->BackUp.Set(false);
        choices->KeepScript.Set(false);
        choices->CompareAfter.Set(false);
        EXPECT_TRUE(choices->Confirm());
    };
    const QString failed = Run("deploy_to_target", R"({"objects":["dbo.Order"]})");
    EXPECT_EQ(failed, "Not deployed: There is no server behind sql02 in this test.");
    EXPECT_EQ(TickedNames(comparison), before);
    windows.OnDeploy = nullptr;

    // While a compare runs the deploy cannot start, and the user's ticks stay theirs.
    sql->SetDelay(std::chrono::seconds(2));
    comparison.CompareCommand()->Execute();
    EXPECT_EQ(Run("deploy_to_target", R"({"objects":["dbo.Customer"]})"),
              "Not deployed: the comparison is busy, or nothing could be ticked.");
    EXPECT_EQ(TickedNames(comparison), before);
    comparison.CompareCancelCommand()->Execute();
    EXPECT_TRUE(Testing::WaitUntil([&] { return !comparison.CompareCommand()->IsRunning(); }));
}

TEST_F(ActionsTest, ADeployIsWorkedOutBeforeTheUserIsAsked)
{
    ComparisonViewModel& comparison = SelectAndCompare(0);
    const QStringList before = TickedNames(comparison);
    const auto prepare = [&](const char* arguments) {
        return SchemaCompareActions::Prepare(*main, {"c", "deploy_to_target", QString::fromUtf8(arguments)});
    };
    const auto named = prepare(R"({"objects":["[dbo].[Old]","order","dbo.Order"]})");
    EXPECT_FALSE(named.Refusal);
    EXPECT_EQ(named.Changes, "Deploys to SalesCopy on sql02:\nDrops Table dbo.Old\nCreates Table dbo.Order");
    EXPECT_EQ(TickedNames(comparison), before) << "nothing is ticked before the user decides";

    const struct {
        const char* arguments;
        QString refusal;
    } refused[] = {
        {"{}", "Not deployed: name the objects to deploy."},
        {R"({"objects":["Customer"]})",
         "Not deployed: Customer matches more than one object: Table dbo.Customer, View sales.Customer. Name one of them, schema qualified."},
        {R"({"objects":["Nowhere"]})",
         "Not deployed: these are not among the objects that differ: Nowhere. Use list_differences to see them."},
    };
    for (const auto& c : refused) {
        const auto prepared = prepare(c.arguments);
        EXPECT_EQ(prepared.Refusal, c.refusal) << c.arguments;
        EXPECT_FALSE(prepared.Run) << c.arguments;
    }
    EXPECT_THROW(prepare("{not json"), Core::Exception);

    // Run deploys what was named, on the comparison it was found in, and nowhere else.
    Core::WaitFor(named.Run({}));
    EXPECT_TRUE(windows.Calls.contains("deploy"));
    windows.Calls.clear();
    main->SetSelected(nullptr);
    EXPECT_EQ(Core::WaitFor(named.Run({})),
              "Not deployed: the comparison on show changed before the deploy started. Ask again.");
    EXPECT_FALSE(windows.Calls.contains("deploy"));
}

TEST_F(ActionsTest, ContextTextsFollowTheSelection)
{
    EXPECT_EQ(main->AssistantContext(), (Assistant::AssistantContext{"Tarnwick Quillfen"}));
    ComparisonViewModel& comparison = SelectAndCompare(0);
    comparison.SelectedEntry.Set(comparison.Groups().first());
    EXPECT_EQ(SchemaCompareActions::PickedObjects(comparison), std::nullopt);

    comparison.SelectedEntry.Set(Row(comparison, "dbo.Customer"));
    const QString picked = *SchemaCompareActions::PickedObjects(comparison);
    // The source's description of the object, then both scripts, trimmed.
    EXPECT_TRUE(picked.contains("Name")) << qPrintable(picked);
    EXPECT_LT(picked.indexOf("Name"), picked.indexOf("Source script of dbo.Customer:\n"));
    EXPECT_TRUE(picked.contains("\nTarget script of dbo.Customer:\n"));
    EXPECT_EQ(picked, picked.trimmed());

    // An object only the target has is not described, only scripted.
    comparison.SelectedEntry.Set(Row(comparison, "dbo.Old"));
    EXPECT_TRUE(SchemaCompareActions::PickedObjects(comparison)->startsWith("Source script of dbo.Old:\n(not in the source)"));
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

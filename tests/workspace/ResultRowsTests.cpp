// The rows of a comparison result: a row's two scripts as marked lines, its texts, a
// group's tick box, and an entry of the list of saved comparisons.
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Sql::SqlSignIn;
using Sql::SqlTarget;

ComparedObject Object(ObjectState state, Core::OptionalText source, Core::OptionalText target)
{
    ComparedObject object;
    object.Kind = SchemaObjectKind::Procedure;
    object.Name = QStringLiteral("dbo.P");
    object.State = state;
    object.SourceScript = std::move(source);
    object.TargetScript = std::move(target);
    return object;
}

// "text" for a plain line, "+text" for a marked one.
QStringList Shown(const ObjectResultViewModel::ScriptLines& lines)
{
    QStringList shown;
    for (const ScriptLineViewModel& line : lines)
        shown << (line.Differs ? QStringLiteral("+") : QString()) + line.Line.Text();
    return shown;
}

TEST(ResultRowTest, ScriptsBecomeMarkedLinesOnce)
{
    const struct {
        const char* what;
        ComparedObject object;
        QStringList source;
        QStringList target;
    } cases[] = {
        {"only in the source", Object(ObjectState::OnlyInSource, "CREATE PROCEDURE dbo.P\r\nAS\r\nSELECT 1", std::nullopt),
         {"+CREATE PROCEDURE dbo.P", "+AS", "+SELECT 1"}, {}},
        {"a final line feed gives a last empty line", Object(ObjectState::Same, "a\nb\n", "a\nb\n"),
         {"a", "b", ""}, {"a", "b", ""}},
        {"trailing blanks are not differences", Object(ObjectState::Different, "a  \nSELECT 1\nc", "a\nSELECT 2\nc\t"),
         {"a  ", "+SELECT 1", "c"}, {"a", "+SELECT 2", "c\t"}},
        {"an empty script is one empty line", Object(ObjectState::Different, "", "x"), {"+"}, {"+x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectResultViewModel row(c.object);
        EXPECT_EQ(Shown(row.SourceLines()), c.source);
        EXPECT_EQ(Shown(row.TargetLines()), c.target);
        EXPECT_EQ(row.InTarget(), c.object.TargetScript.has_value());
        // Kept: later reads give the very same lists.
        EXPECT_EQ(row.SourceLines(), row.Lines().first);
        EXPECT_EQ(row.TargetLines(), row.Lines().second);
    }
}

TEST(ResultRowTest, TextsOfARow)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ComparedObject object = Object(ObjectState::OnlyInTarget, std::nullopt, "x");
    object.Name = QStringLiteral("Sales.Ünïcode");
    object.Changes = Core::SharedList<SchemaChange>({SchemaChange{"Code", std::nullopt, std::nullopt}});
    ObjectResultViewModel row(object);
    EXPECT_EQ(row.Key(), QStringLiteral("Procedure|sales.ünïcode"));
    EXPECT_EQ(row.KindText(), "Procedure");
    EXPECT_EQ(row.StateText(), "only in target");
    EXPECT_EQ(row.StateTip(), "Only the target has it: deploying it drops it from the target");
    EXPECT_TRUE(row.IsOnlyInTarget());
    EXPECT_TRUE(row.CanDeploy());
    EXPECT_TRUE(row.HasChanges());
    EXPECT_EQ(row.Changes().size(), 1);
    EXPECT_EQ(row.ModifiedText(), std::nullopt);

    const QDateTime march(QDate(2025, 3, 3), QTime(14, 5), Qt::UTC);
    EXPECT_EQ(ObjectResultViewModel::When(march), "3 Mar 2025 14:05");
    EXPECT_EQ(ObjectResultViewModel::When(std::nullopt), "");
    EXPECT_EQ(ObjectResultViewModel::Or(""), "at a time not known");
    EXPECT_EQ(ObjectResultViewModel::Or("x"), "on x");
    object.SourceModified = march;
    EXPECT_EQ(ObjectResultViewModel(object).ModifiedText(),
              "Changed in the source on 3 Mar 2025 14:05, in the target at a time not known.");
    QLocale::setDefault(QLocale::c());
}

TEST(ResultRowTest, AGroupBoxFollowsTheVisibleRows)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Rows: ticks as given; the first `visible` rows are on show.
    const struct {
        const char* what;
        std::vector<bool> ticks;
        int visible;
        std::optional<bool> state;
        std::optional<bool> written;
        std::vector<bool> after;
    } cases[] = {
        {"one of three ticked is mixed; writing ticks all", {true, false, false}, 3, std::nullopt, false,
         {true, true, true}},
        {"all ticked; writing false clears all", {true, true, true}, 3, true, false, {false, false, false}},
        {"none ticked; writing true ticks all", {false, false}, 2, false, true, {true, true}},
        {"none ticked; none written counts as false", {false, false}, 2, false, std::nullopt, {false, false}},
        {"hidden rows keep their ticks", {true, false, false}, 2, std::nullopt, true, {true, true, false}},
        {"only the visible rows count", {true, false}, 1, true, false, {false, false}},
        {"no visible row is unticked", {true}, 0, false, true, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<ObjectResultViewModel>> owned;
        QList<ObjectResultViewModel*> rows;
        for (const bool tick : c.ticks) {
            owned.push_back(std::make_unique<ObjectResultViewModel>(Object(ObjectState::Different, "a", "b")));
            owned.back()->IsChecked.Set(tick);
            rows.append(owned.back().get());
        }
        ObjectGroupViewModel group(QStringLiteral("Procedures"), rows);
        group.ShowOnly(rows.first(c.visible));
        EXPECT_EQ(group.Heading.Get(), QStringLiteral("Procedures (%1)").arg(c.visible));
        EXPECT_EQ(group.AllTicked.Get(), c.state);
        EXPECT_EQ(group.AllTicked.Get(), ComparisonViewModel::TickState(rows.first(c.visible)));
        int announced = 0;
        QObject::connect(&group, &ObjectGroupViewModel::PropertyChanged,
                         [&](const QString& name) { announced += name == "AllTicked"; });
        group.SetAllTicked(c.written);
        std::vector<bool> after;
        for (const ObjectResultViewModel* row : rows)
            after.push_back(row->IsChecked.Get());
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(group.AllTicked.Get(), ComparisonViewModel::TickState(rows.first(c.visible)));
    }
    QList<ObjectResultViewModel*> many;
    std::vector<std::unique_ptr<ObjectResultViewModel>> owned;
    for (int i = 0; i < 1234; ++i) {
        owned.push_back(std::make_unique<ObjectResultViewModel>(Object(ObjectState::Different, "a", "b")));
        many.append(owned.back().get());
    }
    ObjectGroupViewModel big(QStringLiteral("Tables"), many);
    big.ShowOnly(many);
    EXPECT_EQ(big.Heading.Get(), "Tables (1,234)");
    QLocale::setDefault(QLocale::c());
}

TEST(ComparisonItemTest, DescriptionNamesOneServerOnce)
{
    const auto side = [](const QString& server, const QString& database) {
        return SqlTarget{server, database, SqlSignIn::Windows, false, std::nullopt};
    };
    const ComparisonItemViewModel same(SavedComparison(side("Host", "A"), side("hOST", "B")));
    EXPECT_EQ(same.Name(), SavedComparison(side("Host", "A"), side("hOST", "B")).Name());
    EXPECT_EQ(same.Description(), "Host, Windows sign-in");
    const ComparisonItemViewModel two(SavedComparison(side("one", "A"), side("two", "B")));
    EXPECT_EQ(two.Description(), "one, Windows sign-in to two, Windows sign-in");
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

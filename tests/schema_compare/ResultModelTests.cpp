#include "schema_compare/SchemaPair.h"
#include "schema_compare/SchemaReport.h"


#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::OptionalText;
using Tarnwick::Core::SharedList;

namespace {

ComparedObject Object(QString name, ObjectState state)
{
    ComparedObject o;
    o.Kind = SchemaObjectKind::Table;
    o.Name = std::move(name);
    o.State = state;
    return o;
}

} // namespace

TEST(SchemaReport, SummaryCountsEveryState)
{
    SchemaComparison empty;
    EXPECT_EQ(SchemaReport::Summary(empty), u"0 different, 0 only in the source, 0 only in the target, 0 the same.");

    QList<ComparedObject> objects{Object(u"a"_qs, ObjectState::Different), Object(u"b"_qs, ObjectState::OnlyInSource),
                                  Object(u"c"_qs, ObjectState::Different)};
    for (int i = 0; i < 1057; ++i)
        objects.append(Object(QString::number(i), ObjectState::Same));
    SchemaComparison comparison;
    comparison.Objects = SharedList<ComparedObject>(objects);
    EXPECT_EQ(SchemaReport::Summary(comparison), u"2 different, 1 only in the source, 0 only in the target, 1,057 the same.");
    EXPECT_EQ(comparison.Different() + comparison.OnlyInSource() + comparison.OnlyInTarget() + comparison.Same(),
              comparison.Objects.size());
}

TEST(SchemaReport, DescribeTellsAbsentFromEmpty)
{
    struct Case {
        OptionalText source, target;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"1"_qs, u"2"_qs, u"Start: 1 -> 2"},
        {u"1"_qs, QString(), u"Start: 1 -> "},
        {QString(), u"x"_qs, u"Start:  -> x"},
        {u"1"_qs, std::nullopt, u"Start: only in the source: 1"},
        {std::nullopt, u"2"_qs, u"Start: only in the target: 2"},
        {std::nullopt, std::nullopt, u"Start differs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchemaReport::Describe(SchemaChange{u"Start"_qs, c.source, c.target}), QString::fromUtf16(c.expected));
}

TEST(SchemaReport, StateTextFallsBackToSame)
{
    EXPECT_EQ(SchemaReport::StateText(ObjectState::Different), u"different");
    EXPECT_EQ(SchemaReport::StateText(ObjectState::OnlyInSource), u"only in source");
    EXPECT_EQ(SchemaReport::StateText(ObjectState::OnlyInTarget), u"only in target");
    EXPECT_EQ(SchemaReport::StateText(ObjectState::Same), u"same");
    EXPECT_EQ(SchemaReport::StateText(static_cast<ObjectState>(42)), u"same");
}

TEST(SchemaComparison, EqualityIsByListIdentityAndTextListsCounts)
{
    const SharedList<ComparedObject> objects{Object(u"dbo.T"_qs, ObjectState::OnlyInTarget)};
    SchemaComparison a{u"s"_qs, u"d"_qs, u"s2"_qs, u"d2"_qs, objects};
    SchemaComparison b = a;
    EXPECT_EQ(a, b);
    b.Objects = SharedList<ComparedObject>{Object(u"dbo.T"_qs, ObjectState::OnlyInTarget)};
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.Objects.SequenceEquals(b.Objects));
    EXPECT_EQ(a.ToString(), u"SchemaComparison { SourceServer = s, SourceDatabase = d, TargetServer = s2, "
                            u"TargetDatabase = d2, Objects = [1 items], Different = 0, OnlyInSource = 0, "
                            u"OnlyInTarget = 1, Same = 0 }");
    EXPECT_EQ((SchemaChange{u"Code"_qs, std::nullopt, u""_qs}).ToString(),
              u"SchemaChange { What = Code, Source = , Target =  }");
}

TEST(SchemaPair, HeaderTakesServersFromTheTargets)
{
    SchemaPair pair;
    pair.Source.Server = u"prod,1433"_qs;
    pair.Source.Database = u"Sales"_qs;
    pair.Target.Server = u"test"_qs;
    pair.Target.Database = u"SalesCopy"_qs;
    pair.SourceSchema.Server = u"not this"_qs;
    const QDateTime made(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::OffsetFromUTC, 7200);
    const DeployHeader header = pair.Header(made);
    EXPECT_EQ(header, (DeployHeader{u"prod,1433"_qs, u"Sales"_qs, u"test"_qs, u"SalesCopy"_qs, made}));
    // The same instant with another offset is the same header.
    EXPECT_EQ(header, (DeployHeader{u"prod,1433"_qs, u"Sales"_qs, u"test"_qs, u"SalesCopy"_qs, made.toUTC()}));
    EXPECT_NE(header, (DeployHeader{u"prod,1433"_qs, u"sales"_qs, u"test"_qs, u"SalesCopy"_qs, made}));
}

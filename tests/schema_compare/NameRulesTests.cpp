// When two names name one object: the rules that the comparer, the planner and the
// deploy check share.

#include "schema_compare/NameRules.h"

#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing::SchemaBuilder;

TEST(NameRules, EitherCaseSensitiveCollationMakesNamesOrdinal)
{
    const QString insensitive = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    const struct {
        QString Source;
        QString Target;
        bool IgnoresCase;
    } cases[] = {
        {insensitive, insensitive, true},
        {QStringLiteral("Latin1_General_CS_AS"), insensitive, false},
        {insensitive, QStringLiteral("Latin1_General_100_BIN2"), false},
        {insensitive, QStringLiteral("latin1_general_cs_as_ks"), false},
    };
    for (const auto& c : cases) {
        const NameRules rules = NameRules::For(Database().Properties(DatabaseProps(c.Source)),
                                               Database().Properties(DatabaseProps(c.Target)));
        EXPECT_EQ(rules.IgnoresCase(), c.IgnoresCase) << c.Source.toStdString() << " / " << c.Target.toStdString();
        EXPECT_EQ(rules.Equals(u"dbo.Order", u"DBO.order"), c.IgnoresCase);
        EXPECT_EQ(rules.Key(u"dbo.Order") == rules.Key(u"DBO.order"), c.IgnoresCase);
    }
}

TEST(NameRules, FindAgreesWithEqualsOnShortAndLongLists)
{
    // Long lists are found through an index, short ones by walking them: both must
    // find the first item of a name, under either rule.
    for (const int size : {3, 40}) {
        QList<QString> names;
        for (int i = 0; i < size; ++i)
            names.append(QStringLiteral("T%1").arg(i));
        names.append(QStringLiteral("t1"));
        const Tarnwick::Core::SharedList<QString> list(names);
        const auto self = [](const QString& name) -> const QString& { return name; };
        for (const bool ignoreCase : {true, false}) {
            const NameRules rules(ignoreCase);
            const QString* found = rules.Find(list, self, QStringLiteral("t1"));
            ASSERT_NE(found, nullptr) << size;
            EXPECT_EQ(found, ignoreCase ? &list[1] : &list[size]) << size;
            EXPECT_EQ(rules.Find(list, self, QStringLiteral("T99")), nullptr) << size;
        }
    }
}

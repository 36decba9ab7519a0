#include "ComparerTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::SchemaCompare::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Core::SharedList;

namespace {

// "Kind Name State", one line per compared object, in the comparison's order.
QStringList Summary(const SchemaComparison& comparison)
{
    QStringList out;
    for (const ComparedObject& o : comparison.Objects)
        out.append(ToString(o.Kind) + u' ' + o.Name + u' ' + ToString(o.State));
    return out;
}

DatabaseBuilder WithCollation(const QString& collation)
{
    return Database().Properties(DatabaseProps(collation));
}

} // namespace

TEST(SchemaComparer, NamesMatchUnderTheDatabasesCollations)
{
    const struct {
        const char16_t *source, *target;
        bool ignoreCase;
        QStringList objects;
        QStringList firstChanges;
    } cases[] = {
        {u"SQL_Latin1_General_CP1_CI_AS", u"Latin1_General_CI_AS", false,
         {u"Table dbo.Orders Different"_qs}, {u"Name: dbo.Orders -> dbo.ORDERS"_qs}},
        {u"SQL_Latin1_General_CP1_CI_AS", u"Latin1_General_CI_AS", true, {u"Table dbo.Orders Same"_qs}, {}},
        {u"Latin1_General_CS_AS", u"Latin1_General_CI_AS", false,
         {u"Table dbo.ORDERS OnlyInTarget"_qs, u"Table dbo.Orders OnlyInSource"_qs}, {}},
        {u"SQL_Latin1_General_CP1_CI_AS", u"latin1_general_bin2", true,
         {u"Table dbo.ORDERS OnlyInTarget"_qs, u"Table dbo.Orders OnlyInSource"_qs}, {}},
        {u"Latin1_General_100_cs_as_sc", u"Latin1_General_CI_AS", false,
         {u"Table dbo.ORDERS OnlyInTarget"_qs, u"Table dbo.Orders OnlyInSource"_qs}, {}},
    };
    for (const auto& c : cases) {
        SchemaCompareOptions options;
        options.IgnoreCase = c.ignoreCase;
        const SchemaComparer comparer(WithCollation(QString::fromUtf16(c.source)).Tables({Table(u"dbo"_qs, u"Orders"_qs)}),
                                      WithCollation(QString::fromUtf16(c.target)).Tables({Table(u"dbo"_qs, u"ORDERS"_qs)}),
                                      options);
        const SchemaComparison result = comparer.CompareAll();
        QStringList tables;
        for (const QString& line : Summary(result)) {
            if (line.startsWith(u"Table"))
                tables.append(line);
        }
        EXPECT_EQ(tables, c.objects) << QString::fromUtf16(c.source).toStdString() << " " << c.ignoreCase;
        if (!c.firstChanges.isEmpty()) {
            EXPECT_EQ(Lines(result.Objects.back().Changes.List()), c.firstChanges);
        }
    }
}

TEST(SchemaComparer, SortsByKindThenNameIgnoringCaseThenOrdinal)
{
    // Upper-casing puts "_" after the letters, whatever the letters' case.
    const auto tables = [](std::initializer_list<const char16_t*> names) {
        QList<TableInfo> list;
        for (const char16_t* name : names)
            list.append(Table(u"dbo"_qs, QString::fromUtf16(name)));
        DatabaseSchema db = Database();
        db.Tables = SharedList<TableInfo>(list);
        db.Views = SharedList<ViewInfo>{View(u"dbo"_qs, u"A"_qs)};
        return db;
    };
    const SchemaComparer comparer(tables({u"a_b", u"AB", u"ab", u"A_", u"Ab"}), tables({u"zz", u"A", u"a"}),
                                  Options([](auto& o) { o.IgnoreCase = true; }));
    // With case-insensitive collations dbo.AB, dbo.ab and dbo.Ab share a key; the
    // source keeps its own spellings, the target's extras follow.
    EXPECT_EQ(Summary(comparer.CompareAll()),
              (QStringList{u"Schema dbo Same"_qs, u"Table dbo.A OnlyInTarget"_qs, u"Table dbo.a OnlyInTarget"_qs,
                           u"Table dbo.AB OnlyInSource"_qs, u"Table dbo.Ab OnlyInSource"_qs,
                           u"Table dbo.ab OnlyInSource"_qs, u"Table dbo.A_ OnlyInSource"_qs,
                           u"Table dbo.a_b OnlyInSource"_qs, u"Table dbo.zz OnlyInTarget"_qs, u"View dbo.A Same"_qs}));
}

TEST(SchemaComparer, TargetObjectsPairAtMostOnce)
{
    const auto db = [](std::initializer_list<const char16_t*> names, const QString& collation = CI) {
        QList<TableInfo> list;
        for (const char16_t* name : names)
            list.append(Table(u"dbo"_qs, QString::fromUtf16(name)).Columns({Column(u"Id"_qs)}));
        DatabaseSchema schema = WithCollation(collation);
        schema.Tables = SharedList<TableInfo>(list);
        return schema;
    };
    const struct {
        const char* name;
        DatabaseSchema source, target;
        QStringList expected;
    } cases[] = {
        {"exact spelling preferred", db({u"t"}), db({u"T", u"t"}),
         {u"Table dbo.t Same"_qs, u"Table dbo.T OnlyInTarget"_qs}},
        {"two sources, one target", db({u"T", u"t"}), db({u"t"}),
         {u"Table dbo.t Same"_qs, u"Table dbo.T OnlyInSource"_qs}},
        {"first free target otherwise", db({u"x", u"X"}), db({u"X", u"x"}),
         {u"Table dbo.x Same"_qs, u"Table dbo.X Same"_qs}},
        {"no exact spelling", db({u"tt"}), db({u"TT", u"Tt"}),
         {u"Table dbo.tt Different"_qs, u"Table dbo.Tt OnlyInTarget"_qs}},
    };
    for (const auto& c : cases) {
        const SchemaComparison result = SchemaComparer(c.source, c.target, {}).CompareAll();
        QStringList tables = Summary(result).filter(u"Table"_qs);
        QStringList expected = c.expected;
        tables.sort();
        expected.sort();
        EXPECT_EQ(tables, expected) << c.name;
        // No target object is both compared and reported alone.
        qsizetype targetsUsed = 0;
        for (const ComparedObject& o : result.Objects)
            targetsUsed += o.Kind == SchemaObjectKind::Table && o.TargetScript ? 1 : 0;
        EXPECT_EQ(targetsUsed, c.target.Tables.size()) << c.name;
    }
    const SchemaComparison renamed = SchemaComparer(db({u"tt"}), db({u"TT", u"Tt"}), {}).CompareAll();
    for (const ComparedObject& o : renamed.Objects) {
        if (o.State == ObjectState::Different) {
            EXPECT_EQ(Lines(o.Changes.List()), QStringList{u"Name: dbo.tt -> dbo.TT"_qs});
        }
    }
}

TEST(SchemaComparer, OneSidedObjectsNotesScriptsAndFilter)
{
    const QDateTime earlier = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    const DatabaseSchema source =
        Database(u"srv1"_qs, u"Prod"_qs)
            .Views({View(u"dbo"_qs, u"Both"_qs).Encrypted(), View(u"dbo"_qs, u"TargetHidden"_qs, u"SELECT 1"_qs),
                    View(u"dbo"_qs, u"Mine"_qs).Encrypted().Times(earlier, earlier)})
            .Routines({Procedure(u"dbo"_qs, u"Skip"_qs), Procedure(u"dbo"_qs, u"P"_qs).Encrypted()});
    const DatabaseSchema target = Database(u"srv2"_qs, u"Test"_qs)
                                      .Views({View(u"dbo"_qs, u"Both"_qs).Encrypted(),
                                              View(u"dbo"_qs, u"TargetHidden"_qs).Encrypted(),
                                              View(u"dbo"_qs, u"Theirs"_qs)})
                                      .Routines({Procedure(u"dbo"_qs, u"Skip"_qs, u"CREATE PROCEDURE x AS SELECT 2"_qs),
                                                 Procedure(u"dbo"_qs, u"P"_qs, u"CREATE PROCEDURE P AS SELECT 1"_qs)});
    SchemaCompareOptions options;
    options.Exclude = SharedList<QString>{u"dbo.Skip"_qs};
    const SchemaComparison result = SchemaComparer(source, target, options).CompareAll();

    EXPECT_EQ(result.SourceServer, u"srv1");
    EXPECT_EQ(result.SourceDatabase, u"Prod");
    EXPECT_EQ(result.TargetServer, u"srv2");
    EXPECT_EQ(result.TargetDatabase, u"Test");
    EXPECT_EQ(Summary(result),
              (QStringList{u"Schema dbo Same"_qs, u"View dbo.Both Same"_qs, u"View dbo.Mine OnlyInSource"_qs,
                           u"View dbo.TargetHidden Different"_qs, u"View dbo.Theirs OnlyInTarget"_qs,
                           u"Procedure dbo.P Different"_qs}));
    EXPECT_EQ(SchemaReport::Summary(result), u"2 different, 1 only in the source, 1 only in the target, 2 the same.");

    const ComparedObject& both = result.Objects[1];
    EXPECT_EQ(both.SourceScript, u"-- The code is encrypted, so SQL Server does not show it.");
    EXPECT_EQ(both.TargetScript, both.SourceScript);
    EXPECT_EQ(both.Note, u"The code is encrypted in both databases, so it could not be compared.");
    EXPECT_EQ(both.SourceModified, When());
    EXPECT_EQ(both.TargetModified, When());

    const ComparedObject& mine = result.Objects[2];
    EXPECT_TRUE(mine.Changes.isEmpty());
    EXPECT_EQ(mine.Note, std::nullopt);
    EXPECT_EQ(mine.SourceModified, earlier);
    EXPECT_EQ(mine.TargetModified, std::nullopt);
    EXPECT_EQ(mine.TargetScript, std::nullopt);

    const ComparedObject& hidden = result.Objects[3];
    EXPECT_EQ(Lines(hidden.Changes.List()), QStringList{u"Code differs"_qs});
    EXPECT_EQ(hidden.Note, u"The code is encrypted in the target, so it could not be compared.");

    const ComparedObject& theirs = result.Objects[4];
    EXPECT_EQ(theirs.SourceScript, std::nullopt);
    EXPECT_EQ(theirs.SourceModified, std::nullopt);
    EXPECT_EQ(theirs.TargetModified, When());

    const ComparedObject& procedure = result.Objects[5];
    EXPECT_EQ(procedure.SourceScript, u"-- The code is encrypted or written in .NET, so SQL Server does not show it.");
    EXPECT_EQ(procedure.Note, u"The code is encrypted or written in .NET in the source, so it could not be compared.");
    EXPECT_EQ(procedure.Changes.size(), 1);

    // Every call builds a new result with the same content.
    const SchemaComparer comparer(source, target, options);
    const SchemaComparison first = comparer.CompareAll();
    const SchemaComparison second = comparer.CompareAll();
    EXPECT_NE(first, second);
    ASSERT_EQ(first.Objects.size(), second.Objects.size());
    for (qsizetype i = 0; i < first.Objects.size(); ++i)
        EXPECT_EQ(first.Objects[i].ToString(), second.Objects[i].ToString());
}

TEST(SchemaComparer, KindsComeFromTheirOwnLists)
{
    const DatabaseSchema source = Database()
                                      .Schemas({SchemaNamed(u"dbo"_qs), SchemaNamed(u"sales"_qs)})
                                      .Principals({SqlUser(u"app"_qs), Role(u"readers"_qs)})
                                      .UserTypes({AliasType(u"dbo"_qs, u"Phone"_qs, u"varchar(20)"_qs)})
                                      .Sequences({Sequence(u"dbo"_qs, u"Seq"_qs)})
                                      .Tables({Table(u"dbo"_qs, u"T"_qs)})
                                      .Views({View(u"dbo"_qs, u"V"_qs)})
                                      .Routines({Function(u"dbo"_qs, u"F"_qs), Procedure(u"dbo"_qs, u"P"_qs)})
                                      .Synonyms({Synonym(u"dbo"_qs, u"S"_qs, u"dbo.T"_qs)})
                                      .Triggers({DatabaseTrigger(u"ddl"_qs)});
    const SchemaComparison result = SchemaComparer(source, Database().Schemas({}), {}).CompareAll();
    EXPECT_EQ(Summary(result),
              (QStringList{u"Schema dbo OnlyInSource"_qs, u"Schema sales OnlyInSource"_qs, u"User app OnlyInSource"_qs,
                           u"Role readers OnlyInSource"_qs, u"Type dbo.Phone OnlyInSource"_qs,
                           u"Sequence dbo.Seq OnlyInSource"_qs, u"Table dbo.T OnlyInSource"_qs,
                           u"View dbo.V OnlyInSource"_qs, u"Function dbo.F OnlyInSource"_qs,
                           u"Procedure dbo.P OnlyInSource"_qs, u"Synonym dbo.S OnlyInSource"_qs,
                           u"Trigger ddl OnlyInSource"_qs}));
    for (const ComparedObject& o : result.Objects)
        EXPECT_TRUE(o.SourceScript && !o.SourceScript->isEmpty()) << o.Name.toStdString();
}

TEST(SchemaComparer, PairPartsByNameThenBySystemNameAndText)
{
    const SchemaComparer comparer = Comparer();
    const auto name = [](const CheckConstraintInfo& c) { return c.Name; };
    const auto text = [](const CheckConstraintInfo& c) { return c.Definition; };
    const auto checks = [](std::initializer_list<std::pair<const char16_t*, const char16_t*>> items) {
        QList<CheckConstraintInfo> list;
        for (const auto& [n, d] : items)
            list.append(Check(QString::fromUtf16(n), QString::fromUtf16(d)));
        return SharedList<CheckConstraintInfo>(list);
    };
    const auto source = checks({{u"CK_user", u"(a>0)"}, {u"ck_b", u"(b>0)"}, {u"CK_lonely", u"(z>0)"}});
    const auto target = checks({{u"CK__T__0000000A", u"(c>0)"}, {u"CK__T__0000000B", u"(a > 0)"}, {u"CK_B", u"(x)"}});
    QStringList pairs;
    for (const auto& p : comparer.PairParts(source, target, name, text))
        pairs.append((p.Source ? p.Source->Name : u"-"_qs) + u'/' + (p.Target ? p.Target->Name : u"-"_qs));
    EXPECT_EQ(pairs, (QStringList{u"ck_b/CK_B"_qs, u"CK_user/CK__T__0000000B"_qs, u"CK_lonely/-"_qs,
                                  u"-/CK__T__0000000A"_qs}));
}

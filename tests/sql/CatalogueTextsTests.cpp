// The reader's T-SQL texts, checked from outside: an independent T-SQL grammar (node's
// antlr4ts-sql, pinned in tests/conformance/tsql-grammar) parses each text and each
// statement run through sp_executesql, and every catalogue column they name is in the
// dictionary of catalogue views.

#include "sql/SqlService.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/catalogue/CatalogueShapes.h"
#include "support/core/TsqlGrammar.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <iterator>

namespace {

using namespace Tarnwick;
using Tarnwick::Sql::Schema::SchemaReader;
namespace T = Tarnwick::Testing;

using Text = T::TsqlText;

// The statements a text runs through sys.sp_executesql, unquoted.
QList<Text> InnerStatements(const QString& name, const QString& sql)
{
    static const QRegularExpression executed(QStringLiteral(R"(sys\.sp_executesql N'((?:[^']|'')*)')"));
    QList<Text> inner;
    auto it = executed.globalMatch(sql);
    for (int i = 1; it.hasNext(); ++i)
        inner.append({name + QStringLiteral(" sp_executesql %1").arg(i), it.next().captured(1).replace(QStringLiteral("''"), QStringLiteral("'"))});
    return inner;
}

QList<Text> ReaderTexts()
{
    QList<Text> texts = {{QStringLiteral("server query"), SchemaReader::ServerQuery},
                         {QStringLiteral("catalogue batch"), SchemaReader::CatalogQuery},
                         {QStringLiteral("connection test"), Sql::SqlService::TestQuery},
                         {QStringLiteral("database listing"), Sql::SqlService::ServerDatabasesQuery}};
    texts += InnerStatements(QStringLiteral("server query"), SchemaReader::ServerQuery);
    texts += InnerStatements(QStringLiteral("catalogue batch"), SchemaReader::CatalogQuery);
    return texts;
}

TEST(CatalogueTexts, ParseWithAnIndependentGrammar)
{
    const QList<Text> texts = ReaderTexts();
    // The server settings, the principals, the edge constraints and the JSON index paths
    // run through sp_executesql, and so do the guarded forms of the tables (four), their
    // columns (four), indexes (two), index columns, modules and module columns (two).
    ASSERT_EQ(texts.size(), 22);
    const T::TsqlParsed parsed = T::ParseWithTsqlGrammar(texts);
    EXPECT_EQ(parsed.ExitCode, 0) << parsed.Out.toStdString();
    for (const auto& text : texts)
        EXPECT_TRUE(parsed.Out.contains(QStringLiteral("ok ") + text.Name + u'\n')) << text.Name.toStdString();

    // The grammar can say no: a select that stops at its WHERE does not pass.
    const T::TsqlParsed broken = T::ParseWithTsqlGrammar({{QStringLiteral("broken"), QStringLiteral("SELECT name FROM sys.tables WHERE")}});
    EXPECT_NE(broken.ExitCode, 0) << broken.Out.toStdString();
}

TEST(CatalogueTexts, EveryCatalogueColumnNamedIsInTheDictionary)
{
    static const QRegularExpression source(QStringLiteral(R"(\b(?:FROM|JOIN)\s+(sys\.\w+)\s+(?!ON\b|WHERE\b)(\w+))"));
    static const QRegularExpression column(QStringLiteral(R"(\b([a-z]{1,3})\.(\w+)\b)"));
    const auto& dictionary = T::CatalogueDictionary::Shared();
    int checked = 0;
    for (const auto& text : ReaderTexts()) {
        // Aliases are made per statement; nested selects reuse the outer statement's.
        for (const QString& statement : text.Sql.split(QRegularExpression(QStringLiteral(";\\s*\\n")))) {
            QHash<QString, QString> views;
            for (auto it = source.globalMatch(statement); it.hasNext();) {
                const auto m = it.next();
                views.insert(m.captured(2), m.captured(1));
                EXPECT_TRUE(dictionary.Views().contains(m.captured(1))) << m.captured(1).toStdString();
            }
            for (auto it = column.globalMatch(statement); it.hasNext();) {
                const auto m = it.next();
                const auto view = views.constFind(m.captured(1));
                if (view == views.cend())
                    continue;
                ++checked;
                EXPECT_TRUE(dictionary.Find(*view, m.captured(2)).has_value())
                    << text.Name.toStdString() << ": " << view->toStdString() << "." << m.captured(2).toStdString();
            }
        }
    }
    // The batch alone names well over a hundred catalogue columns.
    EXPECT_GT(checked, 150);

    // So do the guards that ask the server whether it has a column or view.
    static const QRegularExpression length(QStringLiteral(R"(COL_LENGTH\(N'(sys\.\w+)', N'(\w+)'\))"));
    static const QRegularExpression object(QStringLiteral(R"(OBJECT_ID\(N'(sys\.\w+)'\))"));
    int guards = 0;
    for (auto it = length.globalMatch(SchemaReader::CatalogQuery); it.hasNext(); ++guards) {
        const auto m = it.next();
        EXPECT_TRUE(dictionary.Find(m.captured(1), m.captured(2)).has_value()) << m.captured(0).toStdString();
    }
    for (auto it = object.globalMatch(SchemaReader::CatalogQuery); it.hasNext(); ++guards)
        EXPECT_TRUE(dictionary.Views().contains(it.next().captured(1)));
    EXPECT_GT(guards, 0);
}

// SQL Server compiles a batch whole, so a column or view that an older server lacks may
// be named only in a statement run through sp_executesql, which that server never
// compiles because its guard does not let it run: what is left once those statements
// and the guards themselves are taken out is what SQL Server 2016 compiles.
TEST(CatalogueTexts, WhatOnlyNewerServersHaveIsNamedOnlyBehindAGuard)
{
    static const QRegularExpression guarded(
        QStringLiteral(R"(sys\.sp_executesql N'(?:[^']|'')*'|COL_LENGTH\([^)]*\)|OBJECT_ID\(N'[^']*'\))"));
    const QStringList newer = {QStringLiteral("is_node"), QStringLiteral("is_edge"), QStringLiteral("graph_type"),
                               QStringLiteral("ledger"), QStringLiteral("vector_dimensions"),
                               QStringLiteral("vector_base_type"), QStringLiteral("vector_indexes"),
                               QStringLiteral("json_index_paths"), QStringLiteral("external_file_formats"),
                               QStringLiteral("edge_constraint")};
    for (const QString& text : {SchemaReader::ServerQuery, SchemaReader::CatalogQuery}) {
        QString compiled = text;
        compiled.remove(guarded);
        for (const QString& name : newer)
            EXPECT_FALSE(compiled.contains(name)) << name.toStdString() << " is named where every server compiles it";
    }
}

TEST(CatalogueTexts, EveryResultSetHasItsShape)
{
    // The shapes name only dictionary columns (CatalogSet fails on any other) and have
    // the column counts the reader reads by position.
    const int counts[] = {34, 7, 3, 20, 30, 18, 7, 9, 3, 7, 9, 12, 18, 11, 10, 10, 15, 4, 7, 2, 6, 6, 9, 5, 6, 3, 5};
    static_assert(std::size(counts) == T::CatalogueSets);
    for (int set = 1; set <= T::CatalogueSets; ++set)
        EXPECT_EQ(int(T::CatalogueDictionary::Shared().CatalogSet(set).size()), counts[set - 1]) << set;
    EXPECT_EQ(T::CatalogueDictionary::Shared().ServerSet(0).size(), 7u);
    EXPECT_EQ(T::CatalogueDictionary::Shared().ServerSet(1).size(), 2u);
}

} // namespace

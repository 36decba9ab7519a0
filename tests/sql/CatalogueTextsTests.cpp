// The reader's T-SQL texts, checked from outside: an independent T-SQL grammar (node's
// antlr4ts-sql, pinned in tests/conformance/tsql-grammar) parses each text and each
// statement run through sp_executesql, and every catalogue column they name is in the
// dictionary of catalogue views.

#include "sql/SqlService.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueShapes.h"
#include "support/core/TsqlGrammar.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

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
    ASSERT_EQ(texts.size(), 7) << "the server settings, edge constraints and principals run through sp_executesql";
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
}

TEST(CatalogueTexts, EveryResultSetHasItsShape)
{
    // The shapes name only dictionary columns (CatalogSet fails on any other) and have
    // the column counts the reader reads by position.
    const int counts[] = {34, 7, 3, 18, 26, 9, 5, 9, 3, 5, 9, 11, 16, 11, 10, 10, 15, 4, 7, 2, 6, 6, 5, 5};
    for (int set = 1; set <= 24; ++set)
        EXPECT_EQ(int(T::CatalogueDictionary::Shared().CatalogSet(set).size()), counts[set - 1]) << set;
    EXPECT_EQ(T::CatalogueDictionary::Shared().ServerSet(0).size(), 7u);
    EXPECT_EQ(T::CatalogueDictionary::Shared().ServerSet(1).size(), 2u);
}

} // namespace

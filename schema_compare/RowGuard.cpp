#include "schema_compare/RowGuard.h"

#include "sql/schema/TableScript.h"

#include <QLocale>

namespace Tarnwick::SchemaCompare {

namespace {

// THROW takes a message of at most 2,048 characters; a list of column names that would
// make the sentence longer gives way to "its columns".
constexpr qsizetype LongestColumnList = 1200;

// THROW takes a plain literal, never an expression, so the sentence stays on one line.
QString OneLineLiteral(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return Sql::Schema::TableScript::Literal(line);
}

} // namespace

std::optional<RowGuard> RowGuard::Of(const Sql::Schema::TableInfo& table, QString spared)
{
    if (table.External)
        return std::nullopt;
    return RowGuard{table.FullName(), Sql::Schema::TableScript::QuoteName(table.Schema, table.Name),
                    table.Space ? std::max<qint64>(table.Space->Rows, 0) : 0, table.IsMemoryOptimized, std::move(spared)};
}

QString RowGuard::Columns(const QStringList& names, QStringView verb)
{
    const QString joined = names.size() < 2 ? names.value(0)
                                            : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + names.last();
    if (names.isEmpty() || joined.size() > LongestColumnList)
        return QStringLiteral("its columns are not ") + verb.toString();
    return (names.size() == 1 ? QStringLiteral("column ") + joined + QStringLiteral(" is not ")
                              : QStringLiteral("columns ") + joined + QStringLiteral(" are not "))
        + verb.toString();
}

QString RowGuard::Count(qint64 rows)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(rows);
}

QString RowGuard::Sentence() const
{
    const QString what = Rows < 1 ? QStringLiteral(" has rows that were not there when the deploy was worked out, so ")
                                  : QStringLiteral(" has more than the ") + Count(Rows)
            + (Rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"))
            + QStringLiteral(" it had when the deploy was worked out, so ");
    return QStringLiteral("Table ") + Table + what + Spared
        + QStringLiteral(". Compare again and deploy from the new plan.");
}

QString RowGuard::Batch() const
{
    // The exclusive table lock, held to the end of the transaction, keeps rows from
    // coming between the check and the step, and after it.
    const QString from = QStringLiteral("FROM ") + QuotedTable
        + (MemoryOptimized ? QStringLiteral(" WITH (SERIALIZABLE)") : QStringLiteral(" WITH (TABLOCKX, HOLDLOCK)"));
    const QString check = Rows < 1 ? QStringLiteral("IF EXISTS (SELECT 1 ") + from + u')'
                                   : QStringLiteral("IF (SELECT COUNT_BIG(*) ") + from + QStringLiteral(") > ")
            + QString::number(Rows);
    return check + QStringLiteral("\n    THROW 50000, ") + OneLineLiteral(Sentence()) + QStringLiteral(", 1;");
}

} // namespace Tarnwick::SchemaCompare

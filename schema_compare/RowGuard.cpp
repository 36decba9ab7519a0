#include "schema_compare/RowGuard.h"

#include "core/CountText.h"
#include "schema_compare/DeployScript.h"
#include "sql/schema/TableScript.h"

namespace Tarnwick::SchemaCompare {

namespace {

// THROW takes a message of at most 2,048 characters; a list of column names that would
// make the sentence longer gives way to "its columns".
constexpr qsizetype LongestColumnList = 1200;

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

QString RowGuard::Sentence() const
{
    const QString what = Rows < 1 ? QStringLiteral(" has rows that were not there when the deploy was worked out, so ")
                                  : QStringLiteral(" has more than the ") + Core::CountText(Rows, u"row", u"rows")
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
    // THROW takes a plain literal, never an expression, so the sentence stays on one line.
    return check + QStringLiteral("\n    THROW 50000, ") + Sql::Schema::TableScript::Literal(DeployScript::OneLine(Sentence()))
        + QStringLiteral(", 1;");
}

} // namespace Tarnwick::SchemaCompare

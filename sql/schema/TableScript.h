#pragma once

#include "sql/schema/TableInfo.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace Tarnwick::Sql::Schema {

// Writes the T-SQL of a table and of its parts, and owns the identifier quoting and
// string literal forms that every writer of T-SQL in the system uses. Every text is
// exact to the character: the workspace shows two sides' scripts line against line,
// and the deploy planner fingerprints every batch.
//
// Pieces end their lines with a single line feed; a batch is followed by a line that
// holds only "GO"; statements carry no closing semicolon. Names always go through
// Quote, QuoteName or QuoteColumn, texts through Literal; types, expressions and
// definitions taken from the catalogue are copied unchanged.
class TableScript {
public:
    TableScript() = delete;

    // "[" + name with every "]" doubled + "]". Neither validated nor trimmed.
    static QString Quote(QStringView name);
    // Quote(schema) + "." + Quote(name).
    static QString QuoteName(QStringView schema, QStringView name);
    // N'...' with every "'" doubled.
    static QString Literal(QStringView text);
    // The graph pseudo-columns ("$node_id" and friends) stay bare; every other name is quoted.
    static QString QuoteColumn(QStringView name);

    // The whole script of a table, ending with a line feed. A column whose collation
    // equals the database collation (ignoring case) gets no COLLATE clause.
    static QString Create(const TableInfo& table, const std::optional<QString>& databaseCollation);
    // One column definition, without separator or line end.
    static QString ColumnLine(const ColumnInfo& column, const std::optional<QString>& databaseCollation);
    // A primary key or unique constraint line.
    static QString KeyLine(const IndexInfo& index);
    static QString CheckLine(const CheckConstraintInfo& check);
    static QString EdgeLine(const EdgeConstraintInfo& edge);
    // One ALTER TABLE ... ADD CONSTRAINT ... FOREIGN KEY statement without a batch end.
    static QString AddForeignKey(const QString& quotedTable, const ForeignKeyInfo& foreignKey);
    // One CREATE INDEX statement without a batch end; absent for the index types that
    // are not scripted (XML, spatial, hash).
    static std::optional<QString> CreateIndex(const QString& quotedTable, const IndexInfo& index);

    // The pieces Create is made of; the deploy planner uses them one at a time.
    static QString ColumnList(const QList<IndexColumn>& columns);
    static QString Where(const IndexInfo& index);
    // The foreign key's batch and, for a disabled key, its NOCHECK batch.
    static QString ForeignKeyStatement(const QString& quotedTable, const ForeignKeyInfo& foreignKey);
    // The index's batch, and for a disabled index its DISABLE batch; or a comment line
    // for an index that is not scripted.
    static QString IndexStatement(const QString& quotedTable, const IndexInfo& index);
    // How an index or key is stored, as the tail of its CREATE INDEX or constraint: "
    // WITH (...)" with every option that is not SQL Server's default, then " ON " and its
    // own filegroup or partition scheme (with the partitioning column); empty when the
    // index is stored as SQL Server stores one by default.
    static QString IndexStorage(const IndexInfo& index);
    // ALTER INDEX ... DISABLE, without a batch end: a disabled index or key is made and
    // then disabled, as SQL Server makes none disabled.
    static QString DisableIndex(const QString& quotedTable, const IndexInfo& index);
    // One CREATE STATISTICS statement without a batch end.
    static QString CreateStatistics(const QString& quotedTable, const StatisticsInfo& statistics);
    // The CREATE EXTERNAL TABLE batch. Fails with an argument error naming "Table" when
    // the table is not external.
    static QString ExternalStatement(const QString& quotedTable, const TableInfo& table,
                                     const std::optional<QString>& databaseCollation);
};

} // namespace Tarnwick::Sql::Schema

#pragma once

// The model executor's statement handlers. Each reads one statement shape from the
// cursor (its leading words already read, unless said otherwise) and applies it to
// the catalogue, or fails as SQL Server would.

#include "support/schema/ModelExecutorCatalogue.h"

namespace Tarnwick::Testing::ModelExecution {

// Columns, keys and constraints as the scripts write them (ModelExecutorColumns.cpp).
ColumnInfo ReadColumn(Catalogue& m, Cursor& c);
QList<IndexColumn> ReadIndexColumns(Catalogue& m, Cursor& c, bool included);
void ReadConstraint(Catalogue& m, Cursor& c, const QString& name, TableInfo& table, bool noCheck);
// An index's or key's WITH (options) and ON data space, when written; what SQL Server
// refuses of them fails. A clustered index's data space is its table's.
void ReadIndexStorage(Catalogue& m, Cursor& c, TableInfo& table, IndexInfo& index);
QString ReadAction(Cursor& c);

// Tables, their indexes, columns and constraints (ModelExecutorTables.cpp).
void CreateTable(Catalogue& m, Cursor& c);
void CreateIndex(Catalogue& m, Cursor& c);
void AlterTable(Catalogue& m, Cursor& c);
// ALTER INDEX ... DISABLE or REBUILD, after ALTER INDEX.
void AlterIndex(Catalogue& m, Cursor& c);
// CREATE STATISTICS, after its first two words.
void CreateStatistics(Catalogue& m, Cursor& c);

// Drops, and triggers switched on and off (ModelExecutorDrops.cpp).
void Drop(Catalogue& m, Cursor& c);
// Starts at ENABLE or DISABLE.
void EnableTrigger(Catalogue& m, Cursor& c);

// Schemas, principals, ownership and permissions (ModelExecutorSecurity.cpp).
void CreateSchema(Catalogue& m, Cursor& c);
void AlterAuthorization(Catalogue& m, Cursor& c);
void CreateRole(Catalogue& m, Cursor& c);
void CreateUser(Catalogue& m, Cursor& c);
void AlterUser(Catalogue& m, Cursor& c);
void SetMembership(Catalogue& m, const QString& role, const QString& member, bool add);
void AlterRole(Catalogue& m, Cursor& c);
// Starts at GRANT, DENY or REVOKE.
void Permission(Catalogue& m, Cursor& c);

// Types, sequences and synonyms (ModelExecutorTypes.cpp).
void CreateType(Catalogue& m, Cursor& c);
void CreateSequence(Catalogue& m, Cursor& c);
void AlterSequence(Catalogue& m, Cursor& c);
void CreateSynonym(Catalogue& m, Cursor& c);

// The session around the statements (ModelExecutorSession.cpp): SET options,
// transactions, IF ... ELSE (with the guards' reads of a table and DB_ID), THROW,
// RAISERROR and PRINT (starting at their first word), DECLARE (after it), and the rules
// a batch must meet to compile.
// THROW: the batch stops, and under XACT_ABORT the transaction is rolled back.
class Thrown : public ModelExecutionError {
public:
    Thrown(const QString& message, int number)
        : ModelExecutionError(message)
        , Number(number)
    {
    }
    QString TypeName() const override { return QStringLiteral("Tarnwick.Testing.Thrown"); }
    int Number;
};
void SessionStatement(Catalogue& m, Cursor& c, bool run);
void RunSessionStatement(Catalogue& m, Cursor& c);
// With implicit transactions on and none open, a statement that SQL Server documents
// as beginning one (CREATE, DROP, ALTER TABLE, GRANT, REVOKE, BEGIN TRANSACTION, a
// SELECT from a table) begins one first.
void BeginImplicitly(Catalogue& m);
// sp_set_session_context's arguments: N'key', a constant or NULL (which removes the key).
void SessionContext(Catalogue& m, Cursor& c, bool run);
void Declare(Catalogue& m, Cursor& c);
// The value of a declared sql_variant variable, NULL when it has none.
VariantValue VariantOf(Catalogue& m, const QString& name);
void SetVariable(Catalogue& m, const QString& name, int value);
void RollBack(Catalogue& m);
// Fails as the compiler would: lexically, a variable declared twice or used before it
// is declared, a THROW after a statement without its semicolon. The cursor is the
// batch's, not yet read.
void CheckCompiles(const Cursor& c);

// Procedures: sp_rename and the extended-property procedures (ModelExecutorProcedures.cpp).
void Execute(Catalogue& m, Cursor& c);

// Views, routines and triggers, replayed from the catalogues (ModelExecutorCode.cpp).
// Does the batch make or alter a view, routine or trigger? Such a batch holds
// that one statement, which RunModule runs from the start of the batch.
bool IsModule(const Cursor& c);
void RunModule(Catalogue& m, const QString& batch, Cursor& c);

} // namespace Tarnwick::Testing::ModelExecution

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
QString ReadAction(Cursor& c);

// Tables, their indexes, columns and constraints (ModelExecutorTables.cpp).
void CreateTable(Catalogue& m, Cursor& c);
void CreateIndex(Catalogue& m, Cursor& c);
void AlterTable(Catalogue& m, Cursor& c);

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

// Types, sequences, synonyms and session options (ModelExecutorTypes.cpp).
void CreateType(Catalogue& m, Cursor& c);
void CreateSequence(Catalogue& m, Cursor& c);
void AlterSequence(Catalogue& m, Cursor& c);
void CreateSynonym(Catalogue& m, Cursor& c);
void Set(Catalogue& m, Cursor& c);

// Procedures: sp_rename and the extended-property procedures (ModelExecutorProcedures.cpp).
void Execute(Catalogue& m, Cursor& c);

// Views, routines and triggers, replayed from the catalogues (ModelExecutorCode.cpp).
// Does the batch make or alter a view, routine or trigger? Such a batch holds
// that one statement, which RunModule runs from the start of the batch.
bool IsModule(const Cursor& c);
void RunModule(Catalogue& m, const QString& batch, Cursor& c);

} // namespace Tarnwick::Testing::ModelExecution

#pragma once

#include "sql/schema/DatabaseSchema.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace Tarnwick::Assistant {

// The tables, views and routines of one database model as short plain-text items that
// a model can read, and finding an object by a name that the model or the user typed.
namespace SchemaObjects {

// The items in describing order, as many as fit in budget characters, then a note
// with the number left out; no trailing white space. A selected object that alone is
// too long is cut at a line end and marked, so the object asked about is never lost.
QString Describe(const Sql::Schema::DatabaseSchema& schema, const Core::OptionalText& selected, qsizetype budget);
// The full name of the first nameable object that matches name, or none.
Core::OptionalText Find(const Sql::Schema::DatabaseSchema& schema, const QString& name);
// Every table, view and routine item: the selected ones, then what links to them,
// then the rest, each group in model order.
QList<QString> Order(const Sql::Schema::DatabaseSchema& schema, const Core::OptionalText& selected);
// (full name, kind word) of every nameable object, tables first.
QList<std::pair<QString, QString>> Names(const Sql::Schema::DatabaseSchema& schema);
// Ordinal ignoring case: the same name, the name in any schema, or the name written
// with brackets.
bool Matches(QStringView fullName, QStringView wanted);

QString Table(const Sql::Schema::TableInfo& table);
QString Column(const Sql::Schema::ColumnInfo& column);
QString View(const Sql::Schema::ViewInfo& view);
QString Routine(const Sql::Schema::RoutineInfo& routine);
// ": \"description\"" for a description that is not blank (its quotes, backslashes and line
// breaks escaped), else nothing. Names and definitions in the texts keep to their lines.
QString Describe(const Core::OptionalText& description);

} // namespace SchemaObjects

} // namespace Tarnwick::Assistant

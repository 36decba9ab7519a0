#pragma once

#include "schema_compare/NameRules.h"
#include "schema_compare/SchemaComparison.h"

#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace Tarnwick::SchemaCompare {

// What uses what in one database, read from its dependency list: views, functions,
// procedures and triggers through their code, tables through their computed columns,
// checks and defaults. The database must outlive the graph.
class DependencyGraph {
public:
    DependencyGraph(const Sql::Schema::DatabaseSchema& schema, const NameRules& names);

    // The object's dependencies, in the list's order; the object is named exactly as
    // the list spells it.
    const QList<Sql::Schema::DependencyInfo>& UsesOf(const QString& fullName) const;
    // The full names of what the object uses inside this database.
    QStringList LocalUsesOf(const QString& fullName) const;
    // The objects whose dependencies name the object inside this database, in the
    // list's order, each once.
    QStringList UsersOf(const QString& fullName) const;

private:
    NameRules names_;
    QHash<QString, QList<Sql::Schema::DependencyInfo>> byReferencing_;
    // Keyed by the name rules' key of the used object.
    QHash<QString, QStringList> byReferenced_;
};

// One object to order: its kind, its name and the full names of what it uses.
struct OrderItem {
    SchemaObjectKind Kind = SchemaObjectKind::View;
    QString Name;
    QStringList Uses;
};

// The positions of the items in an order where each item comes after the items it
// uses (reverse it for drops). Among items that wait for nothing the order is by
// kind, then by name ignoring case; in a cycle the first such item goes first.
QList<qsizetype> UsedFirst(const QList<OrderItem>& items, const NameRules& names);

} // namespace Tarnwick::SchemaCompare

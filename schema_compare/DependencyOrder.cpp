#include "schema_compare/DependencyOrder.h"

#include "core/Text.h"

#include <QSet>
#include <algorithm>
#include <numeric>
#include <set>

namespace Tarnwick::SchemaCompare {

using Sql::Schema::DependencyInfo;

namespace {

// The used object's full name when the reference stays inside the database.
std::optional<QString> LocalName(const DependencyInfo& use)
{
    if (use.IsExternal() || !use.ReferencedSchema)
        return std::nullopt;
    return *use.ReferencedSchema + u'.' + use.ReferencedName;
}

} // namespace

DependencyGraph::DependencyGraph(const Sql::Schema::DatabaseSchema& schema, const NameRules& names)
    : names_(names.IgnoresCase())
{
    // The catalogue lists what a check or a default uses under the constraint's own
    // name, and what a computed column uses under its table's: both count as the
    // table's uses.
    QHash<QString, QString> tableOfConstraint;
    for (const Sql::Schema::TableInfo& table : schema.Tables) {
        for (const Sql::Schema::CheckConstraintInfo& check : table.CheckConstraints)
            tableOfConstraint.insert(names_.Key(table.Schema + u'.' + check.Name), table.FullName());
        for (const Sql::Schema::ColumnInfo& column : table.Columns)
            if (column.DefaultName)
                tableOfConstraint.insert(names_.Key(table.Schema + u'.' + *column.DefaultName), table.FullName());
    }
    for (DependencyInfo dependency : schema.Dependencies) {
        if (const auto table = tableOfConstraint.constFind(names_.Key(dependency.Referencing)); table != tableOfConstraint.cend())
            dependency.Referencing = *table;
        byReferencing_[dependency.Referencing].append(dependency);
        if (const auto used = LocalName(dependency)) {
            QStringList& users = byReferenced_[names_.Key(*used)];
            if (!users.contains(dependency.Referencing))
                users.append(dependency.Referencing);
        }
    }
}

const QList<DependencyInfo>& DependencyGraph::UsesOf(const QString& fullName) const
{
    static const QList<DependencyInfo> none;
    const auto it = byReferencing_.constFind(fullName);
    return it == byReferencing_.cend() ? none : *it;
}

QStringList DependencyGraph::LocalUsesOf(const QString& fullName) const
{
    QStringList uses;
    for (const DependencyInfo& use : UsesOf(fullName)) {
        if (const auto used = LocalName(use))
            uses.append(*used);
    }
    return uses;
}

QStringList DependencyGraph::UsersOf(const QString& fullName) const
{
    return byReferenced_.value(names_.Key(fullName));
}

QList<qsizetype> UsedFirst(const QList<OrderItem>& items, const NameRules& names)
{
    QList<qsizetype> sorted(items.size());
    std::iota(sorted.begin(), sorted.end(), qsizetype(0));
    std::stable_sort(sorted.begin(), sorted.end(), [&](qsizetype a, qsizetype b) {
        if (items[a].Kind != items[b].Kind)
            return int(items[a].Kind) < int(items[b].Kind);
        return Core::OrdinalIgnoreCase::Compare(items[a].Name, items[b].Name) < 0;
    });

    // Positions below are positions in sorted.
    QHash<QString, qsizetype> positionOfName;
    for (qsizetype i = 0; i < sorted.size(); ++i)
        positionOfName.insert(names.Key(items[sorted[i]].Name), i);

    // pending[i]: how many other items i still waits for; waiters[j]: who waits for j.
    QList<int> pending(sorted.size(), 0);
    QList<QList<qsizetype>> waiters(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        QSet<qsizetype> uses;
        for (const QString& used : items[sorted[i]].Uses) {
            const auto it = positionOfName.constFind(names.Key(used));
            if (it != positionOfName.cend() && *it != i)
                uses.insert(*it);
        }
        pending[i] = int(uses.size());
        for (qsizetype used : uses)
            waiters[used].append(i);
    }

    std::set<qsizetype> remaining;
    std::set<qsizetype> ready;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        remaining.insert(i);
        if (pending[i] == 0)
            ready.insert(i);
    }
    QList<qsizetype> result;
    result.reserve(sorted.size());
    while (!remaining.empty()) {
        // The first item in sorted order that waits for nothing; in a cycle, the first.
        const qsizetype next = ready.empty() ? *remaining.begin() : *ready.begin();
        remaining.erase(next);
        ready.erase(next);
        result.append(sorted[next]);
        for (qsizetype waiter : waiters[next]) {
            if (remaining.count(waiter) && --pending[waiter] == 0)
                ready.insert(waiter);
        }
    }
    return result;
}

} // namespace Tarnwick::SchemaCompare

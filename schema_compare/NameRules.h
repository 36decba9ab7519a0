#pragma once

#include "schema_compare/TextComparer.h"

#include "core/SharedList.h"
#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QString>
#include <QStringView>

namespace Tarnwick::SchemaCompare {

// When two names are the name of one object: the comparer pairs objects by it, the
// planner finds them by it and the deploy check resolves them by it, so all three
// agree. Names match ordinally when either database's collation is case- or
// binary-sensitive, and ordinal ignoring case otherwise.
class NameRules {
public:
    explicit NameRules(bool ignoreCase = true);
    // The rules for comparing or deploying between the two databases.
    static NameRules For(const Sql::Schema::DatabaseSchema& source, const Sql::Schema::DatabaseSchema& target);
    // "_CS" or "_BIN" in the collation's name, in any letter case.
    static bool IsCaseSensitiveCollation(QStringView collation);

    const TextComparer& Comparer() const noexcept { return comparer_; }
    bool IgnoresCase() const noexcept { return comparer_.IgnoresCase(); }
    bool Equals(QStringView a, QStringView b) const noexcept { return comparer_.Equals(a, b); }
    // Whether a column's or parameter's type, as the catalogue reader writes it
    // (SqlTypeNames, a part bracketed where T-SQL could not read it bare), names the
    // user type of that schema and name.
    bool NamesType(QStringView written, const QString& schema, const QString& name) const;
    // A text whose ordinal equality is Equals.
    QString Key(QStringView name) const
    {
        return comparer_.IgnoresCase() ? Core::OrdinalIgnoreCase::Key(name) : name.toString();
    }

    // The first item whose name (as nameOf gives it) equals the name. Long lists are
    // looked up through an index built on first use and kept as long as these rules;
    // every list must always be searched with the same name function (full names, or
    // names), and must not change while the rules live.
    template <typename Item, typename NameOf>
    const Item* Find(const Core::SharedList<Item>& items, NameOf nameOf, const QString& name) const
    {
        if (items.size() < 16) {
            for (const Item& item : items) {
                if (Equals(nameOf(item), name))
                    return &item;
            }
            return nullptr;
        }
        auto index = indexes_.find(&items.List());
        if (index == indexes_.end()) {
            QHash<QString, qsizetype> positions;
            for (qsizetype i = 0; i < items.size(); ++i) {
                const QString key = Key(nameOf(items[i]));
                if (!positions.contains(key))
                    positions.insert(key, i);
            }
            index = indexes_.insert(&items.List(), positions);
        }
        const auto it = index->constFind(Key(name));
        return it == index->cend() ? nullptr : &items[*it];
    }

private:
    TextComparer comparer_;
    // Built on first use, so rules that look lists up belong to one thread.
    mutable QHash<const void*, QHash<QString, qsizetype>> indexes_;
};

} // namespace Tarnwick::SchemaCompare

#pragma once

// The drawing kit the schema generator's parts share: the dice that draw one object's
// properties on each side, and the lists of one side's database as they are drawn.
// Only the generator's own files include this.

#include "support/schema/SchemaBuilder.h"
#include "support/schema/SchemaGenerator.h"

#include <QStringList>
#include <algorithm>
#include <random>

namespace Tarnwick::Testing::Generator {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

inline const QString Collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

// FNV-1a over the seed and the key: the same on every run and every machine, which
// Qt's own string hash is not.
inline quint64 Mix(quint64 seed, const QString& key)
{
    quint64 hash = 0xcbf29ce484222325ull;
    const auto add = [&](quint64 unit) {
        hash ^= unit;
        hash *= 0x100000001b3ull;
    };
    for (int i = 0; i < 8; ++i)
        add((seed >> (8 * i)) & 0xFF);
    for (QChar c : key)
        add(c.unicode());
    return hash;
}

// The draws of one object. Each draw is taken from a stream both sides share and from
// one of this side's own; the side's own value wins only now and then, so most
// properties come out alike on both sides.
class Dice {
public:
    Dice(quint64 seed, int side, const QString& key)
        : common_(Mix(seed, key))
        , own_(Mix(seed + 7919u * quint64(side + 1), key))
    {
    }
    int Pick(int n, double vary = 0.25)
    {
        const int shared = int(common_() % quint64(n));
        const int mine = int(own_() % quint64(n));
        return double(own_() % 1000) < vary * 1000 ? mine : shared;
    }
    bool Chance(double p, double vary = 0.2) { return Pick(1000, vary) < int(p * 1000); }
    template <typename T>
    T From(const QList<T>& values, double vary = 0.25)
    {
        return values[Pick(int(values.size()), vary)];
    }

private:
    std::mt19937_64 common_;
    std::mt19937_64 own_;
};

inline bool IsCharacter(const QString& type)
{
    return type.startsWith(u"nvarchar") || type.startsWith(u"varchar") || type.startsWith(u"nchar")
        || type.startsWith(u"char");
}

// One side's database while it is drawn.
class Drawn {
public:
    Drawn(quint64 seed, int side)
        : seed_(seed)
        , side_(side)
    {
    }

    Dice D(const QString& key) const { return Dice(seed_, side_, key); }

    // Descriptions and properties as servers hold them: Unicode text, text of another
    // type or length, dates of a declared scale, NULL.
    static std::optional<PropertyValue> Describe(Dice& d, const QString& what)
    {
        switch (d.Pick(3)) {
        case 0:
            return std::nullopt;
        case 1:
            return PropertyValue(QStringLiteral("The ") + what);
        default:
            return PropertyValue(what + QStringLiteral(", as the team says"), QStringLiteral("varchar(200)"));
        }
    }
    static SharedList<ExtendedProperty> Properties(Dice& d)
    {
        switch (d.Pick(3)) {
        case 0:
            return {};
        case 1:
            return {ExtendedProperty{QStringLiteral("Owner"), QStringLiteral("Sales")},
                    ExtendedProperty{QStringLiteral("Reviewed"), PropertyValue()}};
        default:
            return {ExtendedProperty{QStringLiteral("Owner"), PropertyValue(QStringLiteral("Finance"), QStringLiteral("varchar(10)"))},
                    ExtendedProperty{QStringLiteral("Reviewed"),
                                     PropertyValue(QStringLiteral("2024-03-01T09:00:00.1230000"), QStringLiteral("datetime2(3)"))}};
        }
    }

    template <typename Item>
    static const Item* Named(const QList<Item>& items, const QString& fullName)
    {
        for (const Item& item : items)
            if (item.FullName() == fullName)
                return &item;
        return nullptr;
    }
    bool HasPrincipal(const QString& name) const
    {
        return std::any_of(principals_.begin(), principals_.end(), [&](const PrincipalInfo& p) { return p.Name == name; });
    }
    bool HasSchema(const QString& name) const
    {
        return std::any_of(schemas_.begin(), schemas_.end(), [&](const SchemaInfo& s) { return s.Name == name; });
    }
    bool HasObject(const QString& fullName) const
    {
        return Named(tables_, fullName) || Named(views_, fullName) || Named(routines_, fullName)
            || Named(sequences_, fullName) || Named(synonyms_, fullName);
    }

    ColumnInfo Col(const QString& name, const QString& type, bool nullable = false) const
    {
        ColumnInfo column = SchemaBuilder::Column(name, type).Null(nullable);
        QString base = type;
        if (const UserTypeInfo* alias = Named(types_, type))
            base = alias->BaseType.value_or(type);
        column.BaseType = base;
        if (IsCharacter(base))
            column.Collation = Collation;
        return column;
    }

    void Depends(const QString& referencing, const QString& schema, const QString& name, const QString& type)
    {
        dependencies_.append(SchemaBuilder::Dependency(referencing, schema, name).Type(type));
    }

    quint64 seed_;
    int side_;
    QList<SchemaInfo> schemas_;
    QList<PrincipalInfo> principals_;
    QList<UserTypeInfo> types_;
    QList<SequenceInfo> sequences_;
    QList<TableInfo> tables_;
    QList<ViewInfo> views_;
    QList<RoutineInfo> routines_;
    QList<SynonymInfo> synonyms_;
    QList<TriggerInfo> triggers_;
    QList<PermissionInfo> permissions_;
    QList<DependencyInfo> dependencies_;
};

// The shapes of changes that real schemas make and that need the planner's ordering
// rules: each is drawn, on both sides at once, in the share of pairs that shares gives.
void DrawShapes(Drawn& side, const GeneratorShares& shares);

// The shapes a pair's two databases hit: a shape counts when its objects differ.
QStringList ShapesHit(const DatabaseSchema& source, const DatabaseSchema& target);

} // namespace Tarnwick::Testing::Generator

#pragma once

#include "core/Cancellation.h"
#include "schema_compare/CodeText.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaComparison.h"
#include "schema_compare/TextComparer.h"
#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace Tarnwick::SchemaCompare {

// One pair of table parts: a part of each side, or none on one side. The pointers
// point into the lists given to PairParts and live as long as those lists.
template <typename Part>
struct PartPair {
    const Part* Source = nullptr;
    const Part* Target = nullptr;
};

// Compares two databases read into the schema model: pairs the objects of the eleven
// kinds by name, compares each pair property by property, attaches each side's
// script, filters by the name patterns and returns one comparison. Everything that
// does not depend on a pair (comparers, grouped permissions) is worked out once, in
// the constructor; the two schemas are only read.
class SchemaComparer {
public:
    using DatabaseSchema = Sql::Schema::DatabaseSchema;

    SchemaComparer(DatabaseSchema source, DatabaseSchema target, SchemaCompareOptions options);

    SchemaComparison CompareAll() const;
    // The same comparison, stopped with OperationCanceled (and no result) once the
    // token asks for a stop. Objects are scripted and compared on up to threads
    // threads of the global pool (0: all of its threads); the result does not depend
    // on how many.
    SchemaComparison CompareAll(const Core::CancellationToken& token, int threads = 0) const;

    // Decides which objects, parts, columns and parameters are the same object:
    // ordinal when either database's collation is case- or binary-sensitive.
    const TextComparer& NameComparer() const noexcept { return nameComparer_; }
    // Decides whether names inside properties, and members of permission and
    // membership sets, differ: ignoring case only under IgnoreCase.
    const TextComparer& CodeComparer() const noexcept { return codeComparer_; }

    const DatabaseSchema& Source() const noexcept { return source_.Schema; }
    const DatabaseSchema& Target() const noexcept { return target_.Schema; }
    const SchemaCompareOptions& Options() const noexcept { return options_; }

    // Pairs table parts: same names first, then a part with a system-made name on
    // either side with a part of the same text, then the rest alone.
    template <typename Part, typename NameOf, typename TextOf>
    QList<PartPair<Part>> PairParts(const Core::SharedList<Part>& source, const Core::SharedList<Part>& target,
                                    NameOf nameOf, TextOf textOf) const;

    // ---- per-kind comparisons ----
    QList<SchemaChange> CompareSchema(const Sql::Schema::SchemaInfo& source, const Sql::Schema::SchemaInfo& target) const;
    QList<SchemaChange> ComparePrincipal(const Sql::Schema::PrincipalInfo& source,
                                         const Sql::Schema::PrincipalInfo& target) const;
    QList<SchemaChange> CompareType(const Sql::Schema::UserTypeInfo& source, const Sql::Schema::UserTypeInfo& target) const;
    QList<SchemaChange> CompareSequence(const Sql::Schema::SequenceInfo& source,
                                        const Sql::Schema::SequenceInfo& target) const;
    QList<SchemaChange> CompareTable(const Sql::Schema::TableInfo& source, const Sql::Schema::TableInfo& target) const;
    QList<SchemaChange> CompareView(const Sql::Schema::ViewInfo& source, const Sql::Schema::ViewInfo& target) const;
    QList<SchemaChange> CompareRoutine(const Sql::Schema::RoutineInfo& source, const Sql::Schema::RoutineInfo& target) const;
    QList<SchemaChange> CompareSynonym(const Sql::Schema::SynonymInfo& source, const Sql::Schema::SynonymInfo& target) const;
    QList<SchemaChange> CompareTrigger(const Sql::Schema::TriggerInfo& source, const Sql::Schema::TriggerInfo& target) const;

    // ---- table texts ----
    void AddColumns(QList<SchemaChange>& changes, const Core::SharedList<Sql::Schema::ColumnInfo>& source,
                    const Core::SharedList<Sql::Schema::ColumnInfo>& target, bool compareOrder) const;
    // side is the schema the column belongs to (Source() or Target()).
    QString ColumnText(const Sql::Schema::ColumnInfo& column, bool nameDefault, const DatabaseSchema& side) const;
    static QString IndexLabel(const Sql::Schema::IndexInfo& index);
    static QString IndexText(const Sql::Schema::IndexInfo& index);
    static QString ForeignKeyText(const Sql::Schema::ForeignKeyInfo& key);
    static QString CheckText(const Sql::Schema::CheckConstraintInfo& check);
    static QString EdgeText(const Sql::Schema::EdgeConstraintInfo& edge);
    static Core::OptionalText ExternalText(const std::optional<Sql::Schema::ExternalTableInfo>& external);
    static QString TableKindText(Sql::Schema::TableKind kind);
    static Core::OptionalText TemporalText(const Core::OptionalText& temporalType);

    // ---- texts of the other kinds ----
    static Core::OptionalText PrincipalTypeText(const Core::OptionalText& type);
    static QString TypeKindText(const Sql::Schema::UserTypeInfo& type);
    QString SynonymTarget(const QString& target) const;
    // The parts of a dotted name; "." inside brackets or double quotes does not cut.
    static QList<QString> NameParts(const QString& text);
    void AddColumnProperties(QList<SchemaChange>& changes, const Core::SharedList<Sql::Schema::ColumnInfo>& source,
                             const Core::SharedList<Sql::Schema::ColumnInfo>& target) const;

private:
    // One database with what the comparer works out about it once.
    struct Side {
        DatabaseSchema Schema;
        // Permission texts grouped under the name comparer's key: object permissions
        // by target (with grantee), schema permissions by schema (with grantee),
        // database permissions by grantee (without).
        QHash<QString, QList<QString>> ObjectPermissions;
        QHash<QString, QList<QString>> SchemaPermissions;
        QHash<QString, QList<QString>> DatabasePermissions;
        QStringList SchemaNames;
    };

    static void Prepare(Side& side, const TextComparer& names);
    // For each source name, the index of its target partner or -1. A target pairs at
    // most once; exact spellings pair first, then the first free target of the key.
    QList<qsizetype> MatchNames(const QList<QString>& source, const QList<QString>& target) const;
    QList<QString> PermissionsOf(const QHash<QString, QList<QString>>& groups, const QString& name) const;

    // Fills in one object of a kind: the one at the given position among the kind's.
    using FillObject = std::function<void(ComparedObject&, qsizetype)>;
    // Pairs one kind's objects by name and sets count to how many objects the kind
    // gives; the returned function scripts and compares them one by one, on any thread.
    template <typename Object, typename Rules>
    FillObject Pair(qsizetype& count, SchemaObjectKind kind, const QList<const Object*>& source,
                    const QList<const Object*>& target, const Rules& rules,
                    const Core::CancellationToken& token) const;

    // ---- change rules ----
    void AddValue(QList<SchemaChange>& changes, const QString& what, const Core::OptionalText& source,
                  const Core::OptionalText& target) const;
    void AddName(QList<SchemaChange>& changes, const QString& what, const Core::OptionalText& source,
                 const Core::OptionalText& target) const;
    void AddCode(QList<SchemaChange>& changes, const Core::OptionalText& source, const Core::OptionalText& target) const;
    void AddSets(QList<SchemaChange>& changes, const QString& what, const QList<QString>& source,
                 const QList<QString>& target) const;
    void AddProperties(QList<SchemaChange>& changes, const Core::OptionalText& prefix,
                       const Core::SharedList<Sql::Schema::ExtendedProperty>& source,
                       const Core::SharedList<Sql::Schema::ExtendedProperty>& target) const;
    void AddPart(QList<SchemaChange>& changes, const QString& label, const Core::OptionalText& sourceName,
                 const Core::OptionalText& targetName, const Core::OptionalText& sourceText,
                 const Core::OptionalText& targetText) const;
    // A property's value, a description's too, compares as the server holds it: its
    // type, length, precision and scale count, and NULL is not the empty text. The
    // change shows each side's value with its type.
    void AddPropertyValue(QList<SchemaChange>& changes, const QString& what,
                          const std::optional<Sql::Schema::PropertyValue>& source,
                          const std::optional<Sql::Schema::PropertyValue>& target) const;
    void AddDescription(QList<SchemaChange>& changes, const std::optional<Sql::Schema::PropertyValue>& source,
                        const std::optional<Sql::Schema::PropertyValue>& target) const;
    // PairParts by name and pairing text, then AddPart for each pair with the label of
    // the pair's source part (its target part when it has none).
    template <typename Part, typename PairingOf, typename TextOf, typename LabelOf>
    void AddParts(QList<SchemaChange>& changes, const Core::SharedList<Part>& source,
                  const Core::SharedList<Part>& target, PairingOf pairingText, TextOf partText, LabelOf labelOf) const;
    static QString PermissionText(const Sql::Schema::PermissionInfo& permission, bool nameGrantee);

    Side source_;
    Side target_;
    SchemaCompareOptions options_;
    TextComparer nameComparer_;
    TextComparer codeComparer_;
};

template <typename Part, typename NameOf, typename TextOf>
QList<PartPair<Part>> SchemaComparer::PairParts(const Core::SharedList<Part>& source,
                                                const Core::SharedList<Part>& target, NameOf nameOf,
                                                TextOf textOf) const
{
    QList<const Part*> remaining;
    remaining.reserve(target.size());
    for (const Part& part : target)
        remaining.append(&part);

    QList<PartPair<Part>> byName;
    QList<const Part*> waiting;
    for (const Part& part : source) {
        const QString name = nameOf(part);
        qsizetype found = -1;
        for (qsizetype i = 0; i < remaining.size() && found < 0; ++i)
            if (nameComparer_.Equals(name, nameOf(*remaining[i])))
                found = i;
        if (found >= 0) {
            byName.append(PartPair<Part>{&part, remaining[found]});
            remaining.removeAt(found);
        } else {
            waiting.append(&part);
        }
    }

    // A key that SQL Server named differently on each side is still the same key when
    // its definition is; whether the name change is reported is left to AddPart.
    QList<PartPair<Part>> byText;
    for (const Part* part : waiting) {
        const QString name = nameOf(*part);
        const bool sourceIsSystem = SystemName::Matches(QStringView(name));
        qsizetype found = -1;
        std::optional<QString> text;
        for (qsizetype i = 0; i < remaining.size() && found < 0; ++i) {
            if (!sourceIsSystem && !SystemName::Matches(QStringView(nameOf(*remaining[i]))))
                continue;
            if (!text)
                text = textOf(*part);
            if (CodeText::Same(text, textOf(*remaining[i]), options_))
                found = i;
        }
        if (found >= 0) {
            byText.append(PartPair<Part>{part, remaining[found]});
            remaining.removeAt(found);
        } else {
            byText.append(PartPair<Part>{part, nullptr});
        }
    }

    QList<PartPair<Part>> pairs = std::move(byName);
    pairs.append(byText);
    for (const Part* part : remaining)
        pairs.append(PartPair<Part>{nullptr, part});
    return pairs;
}

} // namespace Tarnwick::SchemaCompare

#pragma once

#include "schema_compare/DependencyOrder.h"
#include "schema_compare/DeployObject.h"
#include "schema_compare/DeployPhase.h"
#include "schema_compare/NameRules.h"
#include "schema_compare/RowGuard.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaComparison.h"
#include "schema_compare/SchemaDeployer.h"

#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace Tarnwick::SchemaCompare {

class SchemaComparer;

// What every kind planner of one plan shares: the two databases, the options, the
// chosen objects, the phases that the steps go into, the warnings, and the lookups
// that more than one kind asks (who uses a type, which tables use a function, which
// code the target has). The kind planners add to it; SchemaDeployer says in which
// order they run and assembles the plan from it.
class PlanContext {
public:
    using DatabaseSchema = Sql::Schema::DatabaseSchema;
    using CodeWork = SchemaDeployer::CodeWork;

    // Values in the order of their keys' first insertion; setting a key again keeps
    // its place.
    template <typename V>
    class OrderedMap {
    public:
        void Set(const QString& key, V value)
        {
            if (!values_.contains(key))
                order_.append(key);
            values_.insert(key, std::move(value));
        }
        bool Contains(const QString& key) const { return values_.contains(key); }
        const V* Find(const QString& key) const
        {
            const auto it = values_.constFind(key);
            return it == values_.cend() ? nullptr : &*it;
        }
        void Remove(const QString& key)
        {
            if (values_.remove(key))
                order_.removeOne(key);
        }
        QList<V> Values() const
        {
            QList<V> result;
            result.reserve(order_.size());
            for (const QString& key : order_)
                result.append(values_.value(key));
            return result;
        }

    private:
        QList<QString> order_;
        QHash<QString, V> values_;
    };

    struct TargetCodeEntry {
        QString FullName;
        SchemaObjectKind Kind = SchemaObjectKind::View;
        bool SchemaBound = false;
    };

    struct TypeUse {
        // "schema.table.column" of the target's columns that still hold the type
        // after the plan.
        QStringList Kept;
        // The columns that hold it until the plan changes them to another type.
        QStringList Changing;
    };

    // Compares the two databases, matches the chosen objects and warns about chosen
    // names that neither database has.
    PlanContext(const DatabaseSchema& source, const DatabaseSchema& target, const SchemaCompareOptions& options,
                const QList<DeployObject>& chosen);
    ~PlanContext();
    PlanContext(const PlanContext&) = delete;
    PlanContext& operator=(const PlanContext&) = delete;

    // ---- recording -----------------------------------------------------------
    // Steps and warnings carry a stamp: the object being planned, then the order
    // within it. Triggers are planned after the code, yet their steps and warnings
    // keep the places of their objects by resuming the stamp of their object.
    void NextObject();
    qint64 CurrentObject() const noexcept { return major_; }
    void ResumeObject(qint64 object);
    void Add(DeployPhase phase, const QString& comment, const QStringList& batches);
    // A step that may lose rows of a table: the guard of what its warning assumed
    // comes first (see RowGuard); none for a table whose rows are not the database's.
    void AddGuarded(DeployPhase phase, const QString& comment, const std::optional<RowGuard>& guard,
                    const QStringList& batches);
    void Warn(const QString& text);
    DeployStep Step(const QString& comment, const QStringList& batches) const;
    // The steps of every phase, joined in PhaseOrder.
    QList<DeployStep> Assemble() const;
    // The warnings in the order of their objects, each once.
    QStringList Warnings() const;

    // ---- names -----------------------------------------------------------------
    bool NameEquals(QStringView a, QStringView b) const;
    QString NameKey(QStringView name) const;
    // Names inside properties (owners, default schemas, roles, permission statements).
    bool CodeEquals(QStringView a, QStringView b) const;
    static QString UpperKey(QStringView text);
    // Whether the comparison lists a change of that name for the object.
    static bool HasChange(const ComparedObject& object, QStringView what);
    bool SameSql(const Core::OptionalText& a, const Core::OptionalText& b) const;
    // The first item whose name equals the name (see NameRules::Find).
    template <typename Item, typename NameOf>
    const Item* Find(const Core::SharedList<Item>& items, NameOf nameOf, const QString& name) const
    {
        return Names.Find(items, nameOf, name);
    }
    // The quoted two-part name of a table or view, split at the longest schema name
    // of either database that fits.
    QString ParentName(const QString& parentFullName) const;
    // The object that a module definition's header names, when it names another object
    // than the one it is replayed for (the object was renamed after it was made).
    Core::OptionalText OtherHeaderName(const QString& definition, const Core::OptionalText& schema,
                                       const QString& name) const;

    // ---- permissions, memberships, properties ------------------------------------
    // The schema and the user that every database has.
    static const QString Dbo;
    // The permission class of tables, views, routines, sequences, synonyms and types.
    static const QString ObjectClass;
    // The permissions of one securable of the database: its class (ObjectClass,
    // "SCHEMA") and name, or, for "DATABASE", the grantee's name.
    QList<Sql::Schema::PermissionInfo> SecurablePermissions(const DatabaseSchema& schema, const QString& permissionClass,
                                                            const QString& name) const;
    // Revokes and grants that make the target's permissions of a securable the source's.
    void Permissions(const QString& display, const QList<Sql::Schema::PermissionInfo>& source,
                     const QList<Sql::Schema::PermissionInfo>& target);
    // The same for a securable named on each side: no target name when the target
    // lacks it or the plan makes it afresh, so that it has no permissions yet.
    void Permissions(const QString& display, const QString& permissionClass, const QString& sourceName,
                     const Core::OptionalText& targetName);
    bool WillExist(const QString& principal) const;
    void Membership(const QString& role, const QString& member, bool add);
    void Properties(const QString& display, const Sql::Schema::PropertyLocation& location,
                    const std::optional<Sql::Schema::PropertyValue>& sourceDescription,
                    const Core::SharedList<Sql::Schema::ExtendedProperty>& sourceProperties,
                    const std::optional<Sql::Schema::PropertyValue>& targetDescription,
                    const Core::SharedList<Sql::Schema::ExtendedProperty>& targetProperties);
    // The checked procedure calls that make the target's extended properties of one
    // thing the source's, without the batch's declarations (PropertyDeclarations).
    // Every path that sets a property's value, a description included, goes through
    // here, so a value is written back as the type the server holds it as: NULL as
    // NULL, Unicode text as its N'...' constant, any other value set in a variable of
    // its own type, length, precision and scale first.
    static QStringList PropertyCalls(const QString& display, const Sql::Schema::PropertyLocation& location,
                                     const std::optional<Sql::Schema::PropertyValue>& sourceDescription,
                                     const Core::SharedList<Sql::Schema::ExtendedProperty>& sourceProperties,
                                     const std::optional<Sql::Schema::PropertyValue>& targetDescription,
                                     const Core::SharedList<Sql::Schema::ExtendedProperty>& targetProperties);
    // What a batch of property calls declares first: the return code, and the variable
    // the typed values go in when the calls use it.
    static QString PropertyDeclarations(const QStringList& calls);
    void ColumnProperties(const QString& display, const Sql::Schema::PropertyLocation& location,
                          const Core::SharedList<Sql::Schema::ColumnInfo>& sourceColumns,
                          const Core::SharedList<Sql::Schema::ColumnInfo>& targetColumns);
    static Sql::Schema::PropertyLocation ObjectLocation(const QString& type, const QString& schema, const QString& name);
    static Sql::Schema::PropertyLocation PartLocation(const Sql::Schema::PropertyLocation& location, const QString& type,
                                                      const QString& name);

    // ---- lookups -----------------------------------------------------------------
    const SchemaComparer& Comparer() const { return *comparer_; }
    // What uses what in the source or the target, built on first use.
    const DependencyGraph& Graph(const DatabaseSchema& schema) const;
    const QList<Sql::Schema::DependencyInfo>& UsesOf(const DatabaseSchema& schema, const QString& fullName) const;
    bool IsChosen(SchemaObjectKind kind, const QString& name, std::optional<ObjectState> state = std::nullopt) const;
    // Who uses a type of the target once the plan has run.
    TypeUse TypeUsers(const QString& typeFullName) const;
    // A type of the target that the plan drops, once the columns that still held it
    // have changed to another type.
    bool FreedByTableChanges(const Sql::Schema::UserTypeInfo& type) const;
    // The views, functions and procedures of the target.
    QList<TargetCodeEntry> TargetCode() const;
    // The tables of the database whose computed columns, checks or defaults use the
    // object, by the database's dependency list.
    QStringList TablesUsing(const DatabaseSchema& schema, const QString& fullName) const;
    // The target's tables whose use of the object the plan leaves: neither dropped nor
    // chosen and changed to a source table without the use.
    QStringList KeptTableUsers(const QString& fullName) const;
    // A table, view or function that the plan drops can not go while schema-bound code
    // that the plan keeps still uses it.
    void WarnAboutBoundUsersOfDropped(const QString& display, const QString& fullName);
    // A view of the target that the plan drops and makes again.
    bool IsRemadeView(const QString& fullName) const;
    // A source table's index as the target can make it: on its own filegroup or partition
    // scheme only where the target has one of that name, compressed partition by
    // partition only where it is partitioned there (on a partition scheme of its own, or
    // living with a target table that is). What is left out is warned about, naming the
    // table display; no target table: a table the plan makes.
    Sql::Schema::IndexInfo InTarget(const QString& display, const Sql::Schema::TableInfo* targetTable,
                                    Sql::Schema::IndexInfo index);

    // ---- the plan's input --------------------------------------------------------
    const DatabaseSchema Source;
    const DatabaseSchema Target;
    const SchemaCompareOptions Options;
    NameRules Names;
    SchemaComparison Comparison;
    // The compared objects that are planned, in the comparison's order.
    QList<ComparedObject> ChosenObjects;
    // The source's schema names, then the target's that the source lacks.
    QStringList SchemaNames;

    // ---- what the kinds plan and read of each other --------------------------------
    // Keyed by name: views, functions and procedures dropped and made.
    OrderedMap<CodeWork> CodeDrops, CodeCreates;
    // Keyed by table and constraint: foreign keys and edge constraints.
    OrderedMap<DeployStep> ConstraintDrops, ConstraintAdds;
    QSet<QString> CreatedPrincipals, DroppedPrincipals, DroppedTables, DroppedTypes;
    // Tables whose change makes schema-bound code over them be made again.
    QSet<QString> ChangedTables;
    // Code planned into TableCodeDrops and TableCodeCreates instead of the code phases.
    QSet<QString> TableCodeDrops, TableCodeCreates;
    // The parts of target tables that the table changes drop (PartKey): SQL Server does
    // not have them while the code phases run.
    QSet<QString> PartsDroppedByTableChanges;
    static QString PartKey(const QString& tableKey, QStringView kind, const QString& nameKey);
    // Tables whose use of a function the plan takes away while the function changes and
    // gives back after it, by the function's name key.
    QHash<QString, QSet<QString>> FreedTableUsers;
    // A step that runs right after the last of the named views, functions or procedures
    // is made, in whichever code phase that is.
    void AddAfterCode(const QStringList& codeNames, const QString& comment, const QStringList& batches);

private:
    struct Planned {
        qint64 Stamp = 0;
        DeployStep Step;
    };
    using Phase = QList<Planned>;

    QList<CodeWork> Sorted(const QList<CodeWork>& works, bool drop) const;

    struct AfterCode {
        QSet<QString> Waits;
        DeployStep Step;
    };

    std::unique_ptr<SchemaComparer> comparer_;
    QList<AfterCode> afterCode_;
    QList<std::pair<qint64, QString>> warnings_;
    qint64 major_ = 0;
    qint64 minor_ = 0;
    // The stamped phases; the code and constraint phases are the keyed maps above.
    std::array<Phase, DeployPhaseCount> phases_;
    QSet<std::pair<QString, QString>> membershipKeys_;
    QHash<QString, ObjectState> chosenStates_;

    // Lookups built once, on first use.
    mutable std::optional<DependencyGraph> sourceGraph_, targetGraph_;
    mutable QHash<const DatabaseSchema*, QHash<QString, QList<Sql::Schema::PermissionInfo>>> securablePermissions_;
};

} // namespace Tarnwick::SchemaCompare

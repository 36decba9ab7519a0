#pragma once

#include "schema_compare/DependencyOrder.h"
#include "schema_compare/DeployObject.h"
#include "schema_compare/DeployPhase.h"
#include "schema_compare/DeployPlan.h"
#include "schema_compare/NameRules.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaComparison.h"

#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Tarnwick::SchemaCompare {

class SchemaComparer;

// Turns the user's choice of objects into a deploy plan: the T-SQL that makes the
// chosen objects of the target like those of the source, cut into titled steps in an
// order the server accepts, with the warnings the user must read first. It never
// touches a server. One instance plans once, on one thread.
//
// Every step goes into one of the phases of DeployPhase, which are joined in the
// order PhaseOrder gives. Anything that cannot be planned becomes a warning.
class SchemaDeployer {
public:
    using DatabaseSchema = Sql::Schema::DatabaseSchema;

    // A planned drop or create of a view, function or procedure; From is the database
    // whose dependency list orders it.
    struct CodeWork {
        SchemaObjectKind Kind = SchemaObjectKind::View;
        QString Name;
        const DatabaseSchema* From = nullptr;
        DeployStep Step;

        friend bool operator==(const CodeWork&, const CodeWork&) = default;
    };

    SchemaDeployer(const DatabaseSchema& source, const DatabaseSchema& target, const SchemaCompareOptions& options,
                   const QList<DeployObject>& chosen);
    ~SchemaDeployer();
    SchemaDeployer(const SchemaDeployer&) = delete;
    SchemaDeployer& operator=(const SchemaDeployer&) = delete;

    // Plans once; a second call on the same instance is not supported.
    DeployPlan Build();

    // Every target database has these roles.
    static const QStringList& FixedRoles();
    // Whether the name is one of FixedRoles, ordinal ignoring case.
    static bool IsFixedRole(QStringView name);

    // ---- helpers shared by the kinds (pure) ----------------------------------
    struct BatchSplit {
        QStringList Batches;
        QStringList Notes;
    };
    // Splits a generated script at its "GO" lines; comment-only parts are notes.
    static BatchSplit Batches(const QString& script);
    // The N'...' literal of a text, quotes doubled and line breaks kept as they are.
    static QString Literal(const QString& text);
    // The definition with its leading CREATE turned into ALTER; a CREATE OR ALTER
    // definition unchanged; nullopt when the first word is not CREATE.
    static Core::OptionalText AlterDefinition(const QString& definition);
    // Whether a line of a batch reads GO, which a script runner would take for the end
    // of the batch (a name, literal or comment can hold such a line).
    static bool HoldsSeparatorLine(const QStringList& batches);
    static QString KindText(SchemaObjectKind kind);
    // "View", "Function", ... : the kind's member name.
    static QString KindName(SchemaObjectKind kind);

private:
    struct Planned {
        qint64 Stamp = 0;
        DeployStep Step;
    };
    using Phase = QList<Planned>;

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

    // A trigger whose planning waits until the code is planned, so that it knows
    // whether the view it belongs to is dropped and made again.
    struct DeferredTrigger {
        ComparedObject Object;
        std::optional<Sql::Schema::TriggerInfo> Source;
        std::optional<Sql::Schema::TriggerInfo> Target;
        qint64 Major = 0;
    };

    struct CodeSide {
        Core::OptionalText Definition;
        Core::OptionalText TypeText;
        bool AnsiNulls = true;
        bool QuotedIdentifier = true;
    };

    struct TargetCodeEntry {
        QString FullName;
        SchemaObjectKind Kind = SchemaObjectKind::View;
        bool SchemaBound = false;
    };

    // ---- names ---------------------------------------------------------------
    bool NameEquals(QStringView a, QStringView b) const;
    QString NameKey(QStringView name) const;
    bool CodeEquals(QStringView a, QStringView b) const;
    static QString UpperKey(QStringView text);

    // ---- recording -----------------------------------------------------------
    void NextObject();
    void Add(DeployPhase phase, const QString& comment, const QStringList& batches);
    void Warn(const QString& text);
    DeployStep Step(const QString& comment, const QStringList& batches) const;

    // ---- frame ---------------------------------------------------------------
    void Deploy(const ComparedObject& object);
    QList<DeployStep> Assemble() const;
    QList<CodeWork> Sorted(const QList<CodeWork>& works, bool drop) const;
    void Permissions(const QString& display, const QList<Sql::Schema::PermissionInfo>& source,
                     const QList<Sql::Schema::PermissionInfo>& target);
    QList<Sql::Schema::PermissionInfo> ObjectPermissions(const DatabaseSchema& schema, const QString& fullName) const;
    bool WillExist(const QString& principal) const;
    void Membership(const QString& role, const QString& member, bool add);
    void Properties(const QString& display, const Sql::Schema::PropertyLocation& location,
                    const Core::OptionalText& sourceDescription,
                    const Core::SharedList<Sql::Schema::ExtendedProperty>& sourceProperties,
                    const Core::OptionalText& targetDescription,
                    const Core::SharedList<Sql::Schema::ExtendedProperty>& targetProperties);
    void ColumnProperties(const QString& display, const Sql::Schema::PropertyLocation& location,
                          const Core::SharedList<Sql::Schema::ColumnInfo>& sourceColumns,
                          const Core::SharedList<Sql::Schema::ColumnInfo>& targetColumns);
    static Sql::Schema::PropertyLocation ObjectLocation(const QString& type, const QString& schema, const QString& name);
    static Sql::Schema::PropertyLocation PartLocation(const Sql::Schema::PropertyLocation& location, const QString& type,
                                                      const QString& name);
    QString ParentName(const QString& parentFullName) const;
    bool SameSql(const Core::OptionalText& a, const Core::OptionalText& b) const;
    // The object that a module definition's header names, when it names another object
    // than the one it is replayed for (the object was renamed after it was made).
    Core::OptionalText OtherHeaderName(const QString& definition, const Core::OptionalText& schema,
                                       const QString& name) const;

    // The first item whose name equals the name (see NameRules::Find).
    template <typename Item, typename NameOf>
    const Item* Find(const Core::SharedList<Item>& items, NameOf nameOf, const QString& name) const
    {
        return names_.Find(items, nameOf, name);
    }
    // What uses what in the source or the target, built on first use.
    const DependencyGraph& Graph(const DatabaseSchema& schema) const;
    const QList<Sql::Schema::DependencyInfo>& UsesOf(const DatabaseSchema& schema, const QString& fullName) const;
    bool IsChosen(SchemaObjectKind kind, const QString& name, std::optional<ObjectState> state = std::nullopt) const;
    struct PointingKey {
        const Sql::Schema::TableInfo* Table = nullptr;
        const Sql::Schema::ForeignKeyInfo* Key = nullptr;
    };
    // The foreign keys of the target's tables that point to a table, tables and keys
    // in their order.
    QList<PointingKey> KeysPointingTo(const QString& fullName) const;

    // ---- schemas, principals, types, sequences, synonyms, triggers ------------
    void DeploySchema(const ComparedObject& object, const Sql::Schema::SchemaInfo* source,
                      const Sql::Schema::SchemaInfo* target);
    bool StillHolds(const QString& schemaName) const;
    void DeployPrincipal(const ComparedObject& object, const Sql::Schema::PrincipalInfo* source,
                         const Sql::Schema::PrincipalInfo* target);
    bool DroppedRolesNest() const;
    struct TypeUse {
        // "schema.table.column" of the target's columns that still hold the type
        // after the plan.
        QStringList Kept;
        // The columns that hold it until the plan changes them to another type.
        QStringList Changing;
    };
    TypeUse TypeUsers(const QString& typeFullName) const;
    // A type of the target that the plan drops, once the columns that still held it
    // have changed to another type.
    bool FreedByTableChanges(const Sql::Schema::UserTypeInfo& type) const;
    void DeployType(const ComparedObject& object, const Sql::Schema::UserTypeInfo* source,
                    const Sql::Schema::UserTypeInfo* target);
    void DeploySequence(const ComparedObject& object, const Sql::Schema::SequenceInfo* source,
                        const Sql::Schema::SequenceInfo* target);
    void DeploySynonym(const ComparedObject& object, const Sql::Schema::SynonymInfo* source,
                       const Sql::Schema::SynonymInfo* target);
    void DeployTrigger(const ComparedObject& object, const Sql::Schema::TriggerInfo* source,
                       const Sql::Schema::TriggerInfo* target);
    void KeepTriggersOfRemadeViews();
    bool IsRemadeView(const QString& fullName) const;
    QString TriggerDropText(const Sql::Schema::TriggerInfo& trigger) const;
    Sql::Schema::PropertyLocation TriggerLocation(const Sql::Schema::TriggerInfo& trigger) const;

    // ---- views, functions, procedures ----------------------------------------
    void DeployCode(const ComparedObject& object);
    void RebuildBoundCode();
    void WarnAboutMissingUses();
    QList<TargetCodeEntry> TargetCode() const;
    CodeSide Code(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const;
    Core::OptionalText CodeName(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const;
    QString CodeQuote(const DatabaseSchema& schema, const QString& fullName) const;
    static QString CodeKeyword(SchemaObjectKind kind);
    static QStringList WithSettings(const QString& definition, bool ansiNulls, bool quotedIdentifier);
    void CodeProperties(SchemaObjectKind kind, const DatabaseSchema& schema, const QString& name,
                        const DatabaseSchema* other, const QString& otherName);
    void PutCodeDrop(SchemaObjectKind kind, const QString& targetName, bool remade);
    void WarnIfBoundViewLosesIndexes(const QString& targetName);
    void WarnAboutBoundUsersOfDropped(const QString& display, const QString& fullName);
    // The tables of the database whose computed columns, checks or defaults use the
    // object, by the database's dependency list.
    QStringList TablesUsing(const DatabaseSchema& schema, const QString& fullName) const;
    // The target's tables whose use of the object the plan leaves: neither dropped nor
    // chosen and changed to a source table without the use.
    QStringList KeptTableUsers(const QString& fullName) const;
    // Moves the code that tables use into the table phases and warns where a table
    // that keeps using a function stops its change.
    void PlaceCodeThatTablesUse();

    // ---- tables ----------------------------------------------------------------
    void DeployTable(const ComparedObject& object, const Sql::Schema::TableInfo* source,
                     const Sql::Schema::TableInfo* target);
    void CreateTable(const Sql::Schema::TableInfo& table);
    BatchSplit TemporalTable(const Sql::Schema::TableInfo& table) const;
    static QString Generated(const QString& line, const Sql::Schema::ColumnInfo& column);
    void DropTable(const Sql::Schema::TableInfo& table);
    // The key of a constraint step: the table's and the constraint's names, case folded.
    static QString ConstraintKey(const Sql::Schema::TableInfo& table, const QString& name);
    void DropConstraint(const Sql::Schema::TableInfo& table, const QString& name, const QString& what);
    void DropForeignKey(const Sql::Schema::TableInfo& table, const Sql::Schema::ForeignKeyInfo& key);
    void AddForeignKey(const Sql::Schema::TableInfo& table, const Sql::Schema::ForeignKeyInfo& key);
    void AddEdge(const Sql::Schema::TableInfo& table, const Sql::Schema::EdgeConstraintInfo& constraint);
    void AlterTable(const Sql::Schema::TableInfo& source, const Sql::Schema::TableInfo& target);
    struct TableWork;
    void AlterColumn(TableWork& work, const Sql::Schema::ColumnInfo& column, const Sql::Schema::ColumnInfo& targetColumn);
    void RebuildPointingKeys(const Sql::Schema::TableInfo& table, const QList<Sql::Schema::IndexInfo>& droppedKeys,
                             const QSet<QString>& changedColumns);
    bool KeepsKeyFor(const Sql::Schema::TableInfo& pointing, const Sql::Schema::ForeignKeyInfo& key, const QString& tableName) const;
    static bool SameKeyType(const QString& a, const QString& b);
    bool NameDiffers(const Core::OptionalText& a, const Core::OptionalText& b) const;
    bool Mentions(const Core::OptionalText& text, const QStringList& names) const;
    const Sql::Schema::TableInfo* HistoryOwner(const Sql::Schema::TableInfo& history) const;
    static QString RowCount(qint64 rows);
    static QString Rows(const Sql::Schema::TableInfo& table);

    // ---- state -----------------------------------------------------------------
    const DatabaseSchema source_;
    const DatabaseSchema target_;
    SchemaCompareOptions options_;
    std::unique_ptr<SchemaComparer> comparer_;
    NameRules names_;
    SchemaComparison comparison_;
    QList<ComparedObject> chosenObjects_;
    QStringList schemaNames_;
    QList<std::pair<qint64, QString>> warnings_;

    qint64 major_ = 0;
    qint64 minor_ = 0;

    // The stamped phases; the code and constraint phases are the keyed maps below.
    std::array<Phase, DeployPhaseCount> phases_;
    OrderedMap<CodeWork> codeDrops_, codeCreates_;
    OrderedMap<DeployStep> constraintDrops_, constraintAdds_;

    QSet<QString> createdPrincipals_, droppedPrincipals_, droppedTables_, changedTables_, droppedTypes_;
    // Code planned into TableCodeDrops and TableCodeCreates instead of the code phases.
    QSet<QString> tableCodeDrops_, tableCodeCreates_;
    QSet<std::pair<QString, QString>> membershipKeys_;
    // Target schemas whose owner this plan changes.
    QSet<QString> schemasMovedAway_;
    QList<DeferredTrigger> deferredTriggers_;
    QSet<QString> plannedTriggers_;
    mutable std::optional<bool> droppedRolesNest_;

    // Lookups built once, on first use.
    mutable std::optional<DependencyGraph> sourceGraph_, targetGraph_;
    mutable QHash<const DatabaseSchema*, QHash<QString, QList<Sql::Schema::PermissionInfo>>> objectPermissions_;
    mutable std::optional<QHash<QString, QList<PointingKey>>> pointingKeys_;
    QHash<QString, ObjectState> chosenStates_;
};

} // namespace Tarnwick::SchemaCompare

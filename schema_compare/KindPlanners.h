#pragma once

// One planner per kind of object, each adding its steps and warnings to the shared
// plan context. SchemaDeployer::Build states once in which order they run.

#include "schema_compare/PlanContext.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Tarnwick::SchemaCompare {

// Schemas, users and roles, with their permissions, memberships and owners.
class SchemaPrincipalPlanner {
public:
    explicit SchemaPrincipalPlanner(PlanContext& plan) : plan_(plan) {}

    void DeploySchema(const ComparedObject& object, const Sql::Schema::SchemaInfo* source,
                      const Sql::Schema::SchemaInfo* target);
    void DeployPrincipal(const ComparedObject& object, const Sql::Schema::PrincipalInfo* source,
                         const Sql::Schema::PrincipalInfo* target);

private:
    bool StillHolds(const QString& schemaName) const;
    bool DroppedRolesNest() const;

    PlanContext& plan_;
    // Target schemas whose owner this plan changes.
    QSet<QString> schemasMovedAway_;
    mutable std::optional<bool> droppedRolesNest_;
};

// Alias types and table types.
class TypePlanner {
public:
    explicit TypePlanner(PlanContext& plan) : plan_(plan) {}

    void DeployType(const ComparedObject& object, const Sql::Schema::UserTypeInfo* source,
                    const Sql::Schema::UserTypeInfo* target);

private:
    PlanContext& plan_;
};

// Sequences and synonyms.
class SequenceSynonymPlanner {
public:
    explicit SequenceSynonymPlanner(PlanContext& plan) : plan_(plan) {}

    void DeploySequence(const ComparedObject& object, const Sql::Schema::SequenceInfo* source,
                        const Sql::Schema::SequenceInfo* target);
    void DeploySynonym(const ComparedObject& object, const Sql::Schema::SynonymInfo* source,
                       const Sql::Schema::SynonymInfo* target);

private:
    PlanContext& plan_;
};

// Views, functions and procedures: replayed from their own definitions, and the code
// that schema binding or a table's use ties to what changes.
class CodePlanner {
public:
    explicit CodePlanner(PlanContext& plan) : plan_(plan) {}

    // Target code bound to changed tables, dropped types or changing code, dropped and
    // made again; runs after the tables and types and before any chosen code.
    void RebuildBoundCode();
    void DeployCode(const ComparedObject& object);
    void WarnAboutMissingUses();
    // Moves the code that tables use into the table phases.
    void PlaceCodeThatTablesUse();
    // Warns where a table keeps using a function that the plan drops or changes, which
    // stops the deploy.
    void WarnAboutTablesThatKeepUsingCode();

private:
    using CodeWork = SchemaDeployer::CodeWork;
    using TargetCodeEntry = PlanContext::TargetCodeEntry;
    struct CodeSide {
        Core::OptionalText Definition;
        Core::OptionalText TypeText;
        bool AnsiNulls = true;
        bool QuotedIdentifier = true;
    };

    // The views and routines of one database by name, built on first use: by the name
    // rules for the objects the comparison names, and ordinally for the names a side
    // spells itself. Each holds the first of a name, as a walk through the list would.
    struct CodeIndex {
        QHash<QString, qsizetype> Views, Procedures, Functions;
        QHash<QString, qsizetype> ExactViews, ExactRoutines;
    };
    const CodeIndex& IndexOf(const Sql::Schema::DatabaseSchema& schema) const;
    const Sql::Schema::ViewInfo* FindView(const Sql::Schema::DatabaseSchema& schema, const QString& name) const;
    const Sql::Schema::RoutineInfo* FindRoutine(const Sql::Schema::DatabaseSchema& schema, SchemaObjectKind kind,
                                                const QString& name) const;
    const Sql::Schema::ViewInfo* ExactView(const Sql::Schema::DatabaseSchema& schema, const QString& fullName) const;
    const Sql::Schema::RoutineInfo* ExactRoutine(const Sql::Schema::DatabaseSchema& schema, const QString& fullName) const;

    CodeSide Code(const Sql::Schema::DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const;
    Core::OptionalText CodeName(const Sql::Schema::DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const;
    QString CodeQuote(const Sql::Schema::DatabaseSchema& schema, const QString& fullName) const;
    static QString CodeKeyword(SchemaObjectKind kind);
    static QStringList WithSettings(const QString& definition, bool ansiNulls, bool quotedIdentifier);
    void CodeProperties(SchemaObjectKind kind, const Sql::Schema::DatabaseSchema& schema, const QString& name,
                        const Sql::Schema::DatabaseSchema* other, const QString& otherName);
    void PutCodeDrop(SchemaObjectKind kind, const QString& targetName, bool remade);
    void WarnIfBoundViewLosesIndexes(const QString& targetName);

    PlanContext& plan_;
    mutable QHash<const Sql::Schema::DatabaseSchema*, CodeIndex> indexes_;
};

// Tables with their columns, indexes, checks, foreign keys and edge constraints.
class TablePlanner {
public:
    explicit TablePlanner(PlanContext& plan) : plan_(plan) {}

    void DeployTable(const ComparedObject& object, const Sql::Schema::TableInfo* source,
                     const Sql::Schema::TableInfo* target);
    // Checks, defaults and computed columns of tables that the plan keeps, which use a
    // function that the plan changes: dropped before the function changes, with what
    // depends on them, and added back after it (TableFunctionUsers.cpp). Runs once the
    // code is placed.
    void FreeTablesFromChangingFunctions();
    // Refreshes the views over the tables whose columns the plan made again, once the
    // code is placed and the views the plan drops or makes again are known.
    void RefreshViewsOfRemadeTables();

private:
    using BatchSplit = SchemaDeployer::BatchSplit;
    struct TableWork;
    struct PointingKey {
        const Sql::Schema::TableInfo* Table = nullptr;
        const Sql::Schema::ForeignKeyInfo* Key = nullptr;
    };

    void CreateTable(const Sql::Schema::TableInfo& table);
    // The extended properties of a new table's indexes, keys and constraints.
    void PartProperties(const Sql::Schema::TableInfo& table, const Sql::Schema::PropertyLocation& location);
    BatchSplit TemporalTable(const Sql::Schema::TableInfo& table) const;
    static QString Generated(const QString& line, const Sql::Schema::ColumnInfo& column);
    void DropTable(const Sql::Schema::TableInfo& table);
    void AlterTable(const Sql::Schema::TableInfo& source, const Sql::Schema::TableInfo& target);
    void AlterColumn(TableWork& work, const Sql::Schema::ColumnInfo& column, const Sql::Schema::ColumnInfo& targetColumn);
    bool NameDiffers(const Core::OptionalText& a, const Core::OptionalText& b) const;
    bool Mentions(const Core::OptionalText& text, const QStringList& names) const;
    const Sql::Schema::TableInfo* HistoryOwner(const Sql::Schema::TableInfo& history) const;
    static bool IsVersioned(const Sql::Schema::TableInfo& table);
    // sp_refreshview calls for the target's views over the table that are not
    // schema-bound and that the plan leaves as they are: they keep the column list
    // they were made with until refreshed.
    QStringList RefreshViewsOver(const Sql::Schema::TableInfo& table) const;
    static QString Rows(const Sql::Schema::TableInfo& table);
    // The batch that makes an index or key of the table as it is: a key is added to the
    // table, an index created; a disabled one is disabled again after, as SQL Server
    // makes none disabled.
    static QString IndexBatch(const QString& quotedTable, const Sql::Schema::IndexInfo& index);

    // ---- keys and constraints (TableKeys.cpp) ------------------------------------
    // The key of a constraint step: the table's and the constraint's names, case folded.
    static QString ConstraintKey(const Sql::Schema::TableInfo& table, const QString& name);
    // The foreign keys of the target's tables that point to a table, tables and keys
    // in their order.
    QList<PointingKey> KeysPointingTo(const QString& fullName) const;
    void DropConstraint(const Sql::Schema::TableInfo& table, const QString& name, const QString& what);
    void DropForeignKey(const Sql::Schema::TableInfo& table, const Sql::Schema::ForeignKeyInfo& key);
    void AddForeignKey(const Sql::Schema::TableInfo& table, const Sql::Schema::ForeignKeyInfo& key);
    // The batch that adds the key as it is: WITH NOCHECK when it is not trusted, and
    // disabled again when it is disabled.
    static QString ForeignKeyBatch(const Sql::Schema::TableInfo& table, const Sql::Schema::ForeignKeyInfo& key);
    void AddEdge(const Sql::Schema::TableInfo& table, const Sql::Schema::EdgeConstraintInfo& constraint);
    void RebuildPointingKeys(const Sql::Schema::TableInfo& table, const QList<Sql::Schema::IndexInfo>& droppedKeys,
                             const QSet<QString>& changedColumns);
    bool KeepsKeyFor(const Sql::Schema::TableInfo& pointing, const Sql::Schema::ForeignKeyInfo& key,
                     const QString& tableName) const;
    static bool SameKeyType(const QString& a, const QString& b);

    PlanContext& plan_;
    // Target tables of which the plan made columns again, so they moved to the end.
    QList<const Sql::Schema::TableInfo*> remadeTables_;
    mutable std::optional<QHash<QString, QList<PointingKey>>> pointingKeys_;
};

// Triggers on tables, views and the database. A trigger waits until the code is
// planned, so that it knows whether the view it belongs to is dropped and made again.
class TriggerPlanner {
public:
    explicit TriggerPlanner(PlanContext& plan) : plan_(plan) {}

    // Keeps the trigger, with the place of the object being planned, for PlanDeferred.
    void Defer(const ComparedObject& object, const Sql::Schema::TriggerInfo* source, const Sql::Schema::TriggerInfo* target);
    // Plans the kept triggers, each in its own object's place.
    void PlanDeferred();
    // Triggers of a view that is dropped and made again, which no chosen trigger
    // plans: made again from the target's own code after the view.
    void KeepTriggersOfRemadeViews();

private:
    struct DeferredTrigger {
        ComparedObject Object;
        std::optional<Sql::Schema::TriggerInfo> Source;
        std::optional<Sql::Schema::TriggerInfo> Target;
        qint64 Major = 0;
    };

    void DeployTrigger(const ComparedObject& object, const Sql::Schema::TriggerInfo* source,
                       const Sql::Schema::TriggerInfo* target);
    QString TriggerDropText(const Sql::Schema::TriggerInfo& trigger) const;
    Sql::Schema::PropertyLocation TriggerLocation(const Sql::Schema::TriggerInfo& trigger) const;

    PlanContext& plan_;
    QList<DeferredTrigger> deferredTriggers_;
    QSet<QString> plannedTriggers_;
};

} // namespace Tarnwick::SchemaCompare

#pragma once

// The model executor's database: the objects the batches have made so far, the code
// it can replay, and the checks that refuse what SQL Server refuses.

#include "support/schema/ModelExecutorLexer.h"
#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace Tarnwick::Testing::ModelExecution {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

bool IsFixedRole(const QString& name);
bool IsCharacterType(const QString& type);
// Does a catalogue expression name the column in brackets?
bool Mentions(const OptionalText& text, const QString& column);
// The key columns sorted and folded, so keys over the same columns compare equal.
QString KeyColumnsKey(const QStringList& columns);
QStringList KeyNames(const IndexInfo& index);

// What the catalogue holds for one definition, wherever it comes from.
struct CodeEntry {
    enum class What { View, Routine, Trigger } Kind;
    const DatabaseSchema* From = nullptr;
    std::optional<ViewInfo> View;
    std::optional<RoutineInfo> Routine;
    std::optional<TriggerInfo> Trigger;
    QString Definition;

    QString FullName() const
    {
        return View ? View->FullName() : Routine ? Routine->FullName() : Trigger->FullName();
    }
};

// A definition without its first word (CREATE or ALTER): the key under which the
// catalogue finds the text that CREATE and ALTER both replay.
std::optional<QString> CodeKey(const QString& definition);

// The objects of the database: what a transaction changes and a rollback restores.
struct CatalogueObjects {
    QList<SchemaInfo> Schemas;
    QList<TableInfo> Tables;
    QList<ViewInfo> Views;
    QList<RoutineInfo> Routines;
    QList<TriggerInfo> Triggers;
    QList<UserTypeInfo> UserTypes;
    QList<SequenceInfo> Sequences;
    QList<SynonymInfo> Synonyms;
    QList<PrincipalInfo> Principals;
    QList<PermissionInfo> Permissions;
    QList<DependencyInfo> Dependencies;
    // The .NET (assembly) types the database has. The model lists no assemblies, so
    // these are the user-defined types its tables use that are not among its user types.
    QStringList AssemblyTypes;
};

// The value of a sql_variant variable, NULL until it is set, as an extended property
// keeps it.
using VariantValue = Sql::Schema::PropertyValue;

// What one connection keeps between its batches, as SQL Server keeps it.
struct SessionState {
    // In a session errors go to the client and the batch goes on or stops as SQL
    // Server decides; outside one (a plan run as the deploy runner sends it) every
    // error fails the run.
    bool Active = false;
    bool XactAbort = false;
    bool NoExec = false;
    bool ImplicitTransactions = false;
    int TranCount = 0;
    // @@ERROR: the error number of the last statement, 0 when it raised none.
    int LastError = 0;
    // sp_set_session_context, by key.
    QHash<QString, QString> Context;
    // The variables of the batch being run, by their folded names; a declared
    // variable without a value is null.
    QHash<QString, std::optional<int>> Variables;
    // The values of the batch's sql_variant variables, by the same names; declared ones
    // without a value are null.
    QHash<QString, VariantValue> VariantValues;
    // The objects as they were when the open transaction began.
    std::optional<CatalogueObjects> BeforeTransaction;
    // The errors sent to the client, and the messages (PRINT, RAISERROR up to severity 10).
    QStringList Errors;
    QStringList Messages;
    // The fault point: system-procedure calls left until one refuses, 0 for none.
    int RefuseCallIn = 0;
    int ProcedureCalls = 0;
};

class Catalogue : public CatalogueObjects {
public:
    // Starts from the target; the code of every given database (the target included)
    // can be replayed.
    Catalogue(const DatabaseSchema& target, const QList<DatabaseSchema>& codeFrom);
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    DatabaseSchema Base;

    QList<DatabaseSchema> Catalogues;
    QList<CodeEntry> Code;
    QHash<QString, int> CodeByKey;
    bool CaseSensitive = false;
    bool AnsiNulls = true;
    bool QuotedIdentifier = true;
    QSet<QString> Shapes;
    SessionState Session;
    // The objects as the target had them, sharing its lists.
    CatalogueObjects Initial;

    const CatalogueObjects& Objects() const { return *this; }
    void Restore(const CatalogueObjects& objects) { static_cast<CatalogueObjects&>(*this) = objects; }

    // ---- names ------------------------------------------------------------------
    bool Eq(QStringView a, QStringView b) const { return CaseSensitive ? a == b : Ci::Equals(a, b); }
    bool EqName(const QString& schema, const QString& name, const QString& fullName) const;
    template <typename Item>
    int IndexOf(const QList<Item>& items, const QString& schema, const QString& name) const
    {
        for (int i = 0; i < items.size(); ++i)
            if (Eq(items[i].Schema, schema) && Eq(items[i].Name, name))
                return i;
        return -1;
    }
    int SchemaIndex(const QString& name) const;
    int PrincipalIndex(const QString& name) const;
    bool PrincipalExists(const QString& name) const;
    void RequireSchema(const QString& schema) const;
    TableInfo& Table(const std::pair<QString, QString>& name);

    // Tables, views, routines, sequences, synonyms, triggers and constraints share
    // one name space per schema.
    std::optional<QString> ObjectNamed(const QString& schema, const QString& name) const;
    void RequireFreeName(const QString& schema, const QString& name) const;
    bool ObjectExists(const QString& schema, const QString& name) const;

    // Modules bound to the object (other than itself).
    QStringList BoundTo(const QString& schema, const QString& name) const;
    void RequireNotBound(const QString& schema, const QString& name, const QString& what) const;

    // The base type name, and for decimal and numeric precision and scale, must match;
    // an alias type is looked through to its base type.
    bool SameBaseType(const QString& a, const QString& b) const;

    // What a table's computed columns, checks and defaults call or draw from: two-part
    // function calls and NEXT VALUE FOR sequences.
    struct TableUse {
        bool Sequence = false;
        QString Schema;
        QString Name;
        QString Where;
        // The arguments a function call passes; -1 for a sequence.
        int Arguments = -1;
    };
    static QList<TableUse> TableUses(const TableInfo& t);
    static QList<TableUse> ExpressionUses(const OptionalText& expression, const QString& where);
    // SQL Server binds the functions and sequences that computed columns, checks and
    // defaults use when they are made.
    void RequireTableUsesExist(const TableInfo& t) const;
    // ... and refuses to alter or drop them while those use them, table types' columns
    // included.
    void RequireNotUsedByTables(const QString& schema, const QString& name, bool sequence, const QString& what) const;

    // SQL Server does not rename a column that a check or schema-bound code names.
    void RequireColumnNotNamed(const TableInfo& t, const QString& column) const;

    void RemoveDependenciesOf(const QString& fullName);
    void RemoveObjectPermissions(const QString& fullName);

    // The name SQL Server gives a default it is not given a name for.
    QString SystemDefaultName(const QString& column);
    int systemNames_ = 0;

    // A column of a user type must find the type; a character column gets the
    // database's collation unless it names its own, as the catalogue then shows it.
    // A parameter may be of a table type (read-only, table-valued); a column may not.
    void ResolveType(ColumnInfo& column, bool tableTypeAllowed = false);

    const ColumnInfo* Column(const TableInfo& table, const QString& name) const;
    void RequireColumns(const TableInfo& table, const QList<IndexColumn>& columns) const;
    // SQL Server refuses a computed column over another computed column (Msg 1759), and
    // persisting or indexing one that calls a function without schema binding, which
    // it takes for non-deterministic (Msg 4936, Msg 2729).
    void RequireComputedColumnsValid(const TableInfo& table) const;
    void RequireIndexable(const TableInfo& table, const QList<IndexColumn>& columns, const QString& what) const;

    void AddIndex(TableInfo& table, const IndexInfo& index);

    // Foreign keys anywhere that point to this key of the table.
    QStringList KeysPointingTo(const TableInfo& table, const IndexInfo& key) const;

    // What still depends on a column that is about to be altered or dropped.
    QStringList DependentsOf(const TableInfo& table, const ColumnInfo& column) const;
    void RequireNoDependents(const TableInfo& table, const ColumnInfo& column, const QString& what) const;

    // SQL Server carries a column change of a system-versioned table over to its
    // history table, and refuses a column change of the history table itself.
    TableInfo* HistoryOf(const TableInfo& t);
    void RequireNotHistory(const TableInfo& t) const;
    static ColumnInfo PlainColumn(ColumnInfo column);

    int TriggerIndex(const std::optional<QString>& schema, const QString& name) const;

    // What the server knows of a principal it is asked to make: its type and sign-in,
    // from the databases that have it.
    const PrincipalInfo* Known(const QString& name) const;

    // The full name of an object that a permission may name, as the model spells it.
    QString ObjectFullName(const std::pair<QString, QString>& name) const;

    // ---- code ----
    void AddCatalogue(const DatabaseSchema& schema);

    DatabaseSchema Result() const;
    DatabaseSchema Result(const CatalogueObjects& objects) const;
};

} // namespace Tarnwick::Testing::ModelExecution

#pragma once

#include "schema_compare/DeployObject.h"
#include "schema_compare/DeployPlan.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaComparison.h"

#include "core/Text.h"
#include "sql/schema/DatabaseSchema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace Tarnwick::SchemaCompare {

class PlanContext;

// Turns the user's choice of objects into a deploy plan: the T-SQL that makes the
// chosen objects of the target like those of the source, cut into titled steps in an
// order the server accepts, with the warnings the user must read first. It never
// touches a server. One instance plans once, on one thread.
//
// One planner per kind (KindPlanners.h) adds steps and warnings to a shared plan
// context (PlanContext.h); Build says in which order they run. Every step goes into
// one of the phases of DeployPhase, which are joined in the order PhaseOrder gives.
// Anything that cannot be planned becomes a warning.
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
    // of the batch (a name, literal or comment can hold such a line); the rule is the
    // script's DeployScript::BatchSeparator.
    static bool HoldsSeparatorLine(const QStringList& batches);
    // A system procedure reports its own failures with RAISERROR, which SET XACT_ABORT
    // does not turn into an abort: a script run by hand would go on to its commit. So
    // every call checks the procedure's return code and fails with THROW, which
    // XACT_ABORT does honour. A batch of such calls begins with ReturnCodeDeclaration;
    // CheckedCall gives the call ("sys.sp_rename N'a', N'b'") and its check, whose
    // error says what failed (a finished sentence).
    static QString ReturnCodeDeclaration();
    static QString CheckedCall(const QString& call, const QString& failure);
    static QString KindText(SchemaObjectKind kind);
    // "View", "Function", ... : the kind's member name.
    static QString KindName(SchemaObjectKind kind);

private:
    struct Planners;

    // Hands one chosen object that is not code to the planner of its kind.
    void Deploy(const ComparedObject& object);

    std::unique_ptr<PlanContext> plan_;
    std::unique_ptr<Planners> planners_;
};

} // namespace Tarnwick::SchemaCompare

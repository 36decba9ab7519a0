#pragma once

// Runs deploy plans against the schema model instead of a server. The executor knows
// exactly the statement shapes the deploy planner writes and applies each to a copy
// of the target database, checking first what SQL Server would refuse: an object that
// is missing or already there, a schema or role that is not empty, a column that
// something still depends on, a foreign key without a key to point to, code bound to
// objects that do not exist, a column type change that SQL Server does not convert
// implicitly, a procedure argument that is not a constant. A statement
// of any other shape fails: the executor never guesses what SQL Server would do.
//
// Code (views, routines, triggers) is replayed by looking its definition up among the
// code of the databases the executor is given: SQL Server works out a module's
// columns, parameters and references from its text, and the model already holds what
// it worked out for every definition either database has.

#include "core/Exception.h"
#include "schema_compare/DeployPlan.h"
#include "sql/schema/DatabaseSchema.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>

namespace Tarnwick::Testing {

// A batch that SQL Server would refuse, or that the executor cannot read.
class ModelExecutionError : public Core::Exception {
public:
    using Core::Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Testing.ModelExecutionError"); }
};

// A system procedure's own refusal (sp_rename, the extended-property procedures):
// SQL Server's system procedures report it with RAISERROR and return a code other
// than 0, so the batch goes on and SET XACT_ABORT does not roll anything back.
class ProcedureRefusal : public ModelExecutionError {
public:
    using ModelExecutionError::ModelExecutionError;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Testing.ProcedureRefusal"); }
};

// How one batch ended when a session ran it.
enum class BatchEnd {
    // Every statement ran; some may have raised errors that did not stop the batch.
    Ran,
    // NOEXEC was on: the batch was compiled and not run.
    Compiled,
    // The batch did not compile, so none of it ran; the transaction stays as it was.
    NotCompiled,
    // A run-time error or THROW stopped the batch (and, under XACT_ABORT, rolled the
    // transaction back).
    Stopped,
};

class ModelExecutor {
public:
    // Starts from the target; the code of every given database (the target included)
    // can be replayed.
    ModelExecutor(const Sql::Schema::DatabaseSchema& target, const QList<Sql::Schema::DatabaseSchema>& codeFrom);
    ~ModelExecutor();
    ModelExecutor(const ModelExecutor&) = delete;
    ModelExecutor& operator=(const ModelExecutor&) = delete;

    // Every batch of every step, in order. The first failure stops the run, as the
    // runner's transaction would; the error names the step and the batch.
    void Run(const SchemaCompare::DeployPlan& plan);
    // One batch: lexical check first, then its statements one by one.
    void Run(const QString& batch);

    // The database as the batches left it.
    Sql::Schema::DatabaseSchema Result() const;

    // The statement shapes run so far, such as "ALTER TABLE ALTER COLUMN".
    const QSet<QString>& Shapes() const;

    // Fails on an unterminated string, name or comment, or on a line that a script
    // runner would take for a batch separator ("GO").
    static void CheckLexically(const QString& batch);

    // ---- as the session of a script runner ---------------------------------------
    // Runs one batch as SQL Server runs it for a client that sends a script batch by
    // batch: statement by statement, with the session's XACT_ABORT, NOEXEC,
    // IMPLICIT_TRANSACTIONS, open transaction, @@ERROR and session context kept between
    // batches; DB_ID() is the target's database. Guards read the tables' row counts. Errors do not
    // throw: they are sent to the client (SessionErrors) as the server sends them. A
    // statement the executor can not read still throws.
    BatchEnd RunInSession(const QString& batch);
    // The connection is lost: the server rolls an open transaction back, and the next
    // batch runs in a new session with the default settings.
    void Reconnect();
    // The errors the server sent in this executor's sessions, in order, and its other
    // messages (PRINT, RAISERROR of severity 10 and below).
    const QStringList& SessionErrors() const;
    const QStringList& SessionMessages() const;
    // @@TRANCOUNT of the session now.
    int TransactionCount() const;
    // The database as another connection sees it: without what an open transaction
    // has done.
    Sql::Schema::DatabaseSchema Committed() const;
    // Whether the database is still the very one the executor started from: nothing
    // changed it, or what did was rolled back. (False says nothing: a change may have
    // come out the same.)
    bool Untouched() const;
    // A fault point: the n-th system-procedure call from now on (1 for the next one)
    // refuses, as when the target changed between planning and running the script.
    void RefuseProcedureCall(int n);
    // The system-procedure calls run so far, refused ones included.
    int ProcedureCalls() const;
    // The session and its database as they are now, to run on from here once more in
    // another way.
    class Checkpoint;
    std::shared_ptr<const Checkpoint> Save() const;
    void Rewind(const Checkpoint& checkpoint);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Tarnwick::Testing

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

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Tarnwick::Testing

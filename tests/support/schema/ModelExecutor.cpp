#include "support/schema/ModelExecutor.h"

#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing {

using namespace ModelExecution;

namespace {

using Handler = void (*)(Catalogue&, Cursor&);

// A statement kind: its leading words and its handler. The first kind whose words
// lead the statement runs it; an empty second word matches anything. Unless Keep is
// set, the handler starts after the matched words.
struct StatementKind {
    QStringView First;
    QStringView Second;
    Handler Run;
    bool Keep = false;
};

void CreateTableChecked(Catalogue& m, Cursor& c)
{
    CreateTable(m, c);
    m.RequireTableUsesExist(m.Tables.last());
}

void AlterTableChecked(Catalogue& m, Cursor& c)
{
    Cursor name = c;
    const auto table = name.TwoPartName();
    AlterTable(m, c);
    m.RequireTableUsesExist(m.Table(table));
}

void AlterOtherKind(Catalogue&, Cursor& c)
{
    c.Unexpected(QStringLiteral("a kind of object to alter"));
}

const StatementKind StatementKinds[] = {
    {u"CREATE", u"TABLE", CreateTableChecked},
    {u"CREATE", u"SCHEMA", CreateSchema},
    {u"CREATE", u"ROLE", CreateRole},
    {u"CREATE", u"USER", CreateUser},
    {u"CREATE", u"TYPE", CreateType},
    {u"CREATE", u"SEQUENCE", CreateSequence},
    {u"CREATE", u"SYNONYM", CreateSynonym},
    {u"CREATE", u"STATISTICS", CreateStatistics},
    {u"CREATE", {}, CreateIndex},
    {u"ALTER", u"TABLE", AlterTableChecked},
    {u"ALTER", u"ROLE", AlterRole},
    {u"ALTER", u"USER", AlterUser},
    {u"ALTER", u"SEQUENCE", AlterSequence},
    {u"ALTER", u"AUTHORIZATION", AlterAuthorization},
    {u"ALTER", u"INDEX", AlterIndex},
    {u"ALTER", {}, AlterOtherKind},
    {u"DROP", {}, Drop},
    {u"GRANT", {}, Permission, true},
    {u"DENY", {}, Permission, true},
    {u"REVOKE", {}, Permission, true},
    {u"EXEC", {}, Execute},
    {u"EXECUTE", {}, Execute},
    {u"ENABLE", {}, EnableTrigger, true},
    {u"DISABLE", {}, EnableTrigger, true},
    {u"DECLARE", {}, Declare},
    {u"SET", {}, RunSessionStatement, true},
    {u"IF", {}, RunSessionStatement, true},
    {u"BEGIN", {}, RunSessionStatement, true},
    {u"COMMIT", {}, RunSessionStatement, true},
    {u"ROLLBACK", {}, RunSessionStatement, true},
    {u"RAISERROR", {}, RunSessionStatement, true},
    {u"THROW", {}, RunSessionStatement, true},
};

void RunStatement(Catalogue& m, Cursor& c)
{
    for (const StatementKind& kind : StatementKinds) {
        if (!c.IsWord(kind.First) || (!kind.Second.isEmpty() && !c.IsWord(kind.Second, 1)))
            continue;
        if (!kind.Keep) {
            c.Skip();
            if (!kind.Second.isEmpty())
                c.Skip();
        }
        return kind.Run(m, c);
    }
    c.Unexpected(QStringLiteral("a statement the deploy planner writes"));
}

void RunBatch(Catalogue& m, const QString& batch)
{
    m.Session.Active = false;
    m.Session.Variables.clear();
    Cursor c(batch);
    CheckCompiles(c);
    if (IsModule(c)) {
        RunModule(m, batch, c);
        return;
    }
    if (c.AtEnd())
        Fail(QStringLiteral("The batch holds no statement."));
    while (!c.AtEnd()) {
        RunStatement(m, c);
        c.EndStatement();
    }
}

// Past the statement that failed, to the next one: the planner ends each statement
// with a semicolon.
void SkipStatement(Cursor& c)
{
    while (!c.AtEnd() && !c.Symbol(u';'))
        c.Skip();
}

bool OnlySetsNoExecOff(const Cursor& c)
{
    return c.IsWord(u"SET") && c.IsWord(u"NOEXEC", 1) && c.IsWord(u"OFF", 2)
        && (!c.Peek(3) || (c.IsSymbol(u';', 3) && !c.Peek(4)));
}

// The error numbers that @@ERROR shows for what the model reports.
constexpr int CompileError = 102;
constexpr int StatementError = 50001;

BatchEnd RunSessionBatch(Catalogue& m, const QString& batch)
{
    SessionState& s = m.Session;
    s.Active = true;
    s.Variables.clear();
    Cursor c(batch);
    try {
        CheckCompiles(c);
    } catch (const ModelExecutionError& error) {
        s.Errors.append(error.Message());
        s.LastError = CompileError;
        return BatchEnd::NotCompiled;
    }
    if (s.NoExec) {
        if (OnlySetsNoExecOff(c)) {
            s.NoExec = false;
            s.LastError = 0;
            return BatchEnd::Ran;
        }
        for (qsizetype i = 0; c.Peek(i + 2); ++i)
            if (c.IsWord(u"SET", i) && c.IsWord(u"NOEXEC", i + 1) && c.IsWord(u"OFF", i + 2))
                Fail(QStringLiteral("The model turns NOEXEC off only in a batch of its own."));
        return BatchEnd::Compiled;
    }
    // A run-time error: under XACT_ABORT the batch stops and the transaction is rolled
    // back; without it only the statement fails.
    const auto failed = [&](const ModelExecutionError& error, int number, bool stops) {
        s.Errors.append(error.Message());
        s.LastError = number;
        if (s.XactAbort)
            RollBack(m);
        return stops || s.XactAbort;
    };
    if (IsModule(c)) {
        try {
            RunModule(m, batch, c);
            s.LastError = 0;
        } catch (const ModelExecutionError& error) {
            failed(error, StatementError, true);
            return BatchEnd::Stopped;
        }
        return BatchEnd::Ran;
    }
    while (!c.AtEnd()) {
        const int before = int(s.Errors.size());
        try {
            RunStatement(m, c);
            c.EndStatement();
            // @@ERROR tells whether this statement raised an error itself.
            if (s.Errors.size() == before)
                s.LastError = 0;
        } catch (const Thrown& error) {
            failed(error, error.Number, true);
            return BatchEnd::Stopped;
        } catch (const ModelExecutionError& error) {
            if (failed(error, StatementError, false))
                return BatchEnd::Stopped;
            SkipStatement(c);
        }
    }
    return BatchEnd::Ran;
}} // namespace

struct ModelExecutor::State {
    State(const DatabaseSchema& target, const QList<DatabaseSchema>& codeFrom)
        : Model(target, codeFrom)
    {
    }
    Catalogue Model;
};

ModelExecutor::ModelExecutor(const DatabaseSchema& target, const QList<DatabaseSchema>& codeFrom)
    : state_(std::make_unique<State>(target, codeFrom))
{
}

ModelExecutor::~ModelExecutor() = default;

void ModelExecutor::Run(const SchemaCompare::DeployPlan& plan)
{
    for (const SchemaCompare::DeployStep& step : plan.Steps) {
        for (qsizetype i = 0; i < step.Batches.size(); ++i) {
            try {
                Run(step.Batches[i]);
            } catch (const ModelExecutionError& error) {
                throw ModelExecutionError(QStringLiteral("Step \"") + step.Comment + QStringLiteral("\", batch ")
                                          + QString::number(i + 1) + QStringLiteral(": ") + error.Message()
                                          + QStringLiteral("\n") + step.Batches[i]);
            }
        }
    }
}


void ModelExecutor::Run(const QString& batch)
{
    RunBatch(state_->Model, batch);
}

DatabaseSchema ModelExecutor::Result() const
{
    return state_->Model.Result();
}

BatchEnd ModelExecutor::RunInSession(const QString& batch)
{
    return RunSessionBatch(state_->Model, batch);
}

void ModelExecutor::Reconnect()
{
    Catalogue& m = state_->Model;
    RollBack(m);
    SessionState fresh;
    fresh.Errors = m.Session.Errors;
    fresh.RefuseCallIn = m.Session.RefuseCallIn;
    m.Session = fresh;
    m.AnsiNulls = true;
    m.QuotedIdentifier = true;
}

const QStringList& ModelExecutor::SessionErrors() const
{
    return state_->Model.Session.Errors;
}

DatabaseSchema ModelExecutor::Committed() const
{
    const Catalogue& m = state_->Model;
    return m.Session.BeforeTransaction ? m.Result(*m.Session.BeforeTransaction) : m.Result();
}

bool ModelExecutor::Untouched() const
{
    const Catalogue& m = state_->Model;
    if (m.Session.BeforeTransaction)
        return false;
    const CatalogueObjects& a = m.Initial;
    return m.Schemas.isSharedWith(a.Schemas) && m.Tables.isSharedWith(a.Tables) && m.Views.isSharedWith(a.Views)
        && m.Routines.isSharedWith(a.Routines) && m.Triggers.isSharedWith(a.Triggers) && m.UserTypes.isSharedWith(a.UserTypes)
        && m.Sequences.isSharedWith(a.Sequences) && m.Synonyms.isSharedWith(a.Synonyms) && m.Principals.isSharedWith(a.Principals)
        && m.Permissions.isSharedWith(a.Permissions) && m.Dependencies.isSharedWith(a.Dependencies);
}

void ModelExecutor::RefuseProcedureCall(int n)
{
    state_->Model.Session.RefuseCallIn = n;
}

int ModelExecutor::ProcedureCalls() const
{
    return state_->Model.Session.ProcedureCalls;
}

class ModelExecutor::Checkpoint {
public:
    CatalogueObjects Objects;
    SessionState Session;
    bool AnsiNulls = true;
    bool QuotedIdentifier = true;
    int SystemNames = 0;
};

std::shared_ptr<const ModelExecutor::Checkpoint> ModelExecutor::Save() const
{
    const Catalogue& m = state_->Model;
    return std::make_shared<const Checkpoint>(Checkpoint{m.Objects(), m.Session, m.AnsiNulls, m.QuotedIdentifier, m.systemNames_});
}

void ModelExecutor::Rewind(const Checkpoint& checkpoint)
{
    Catalogue& m = state_->Model;
    m.Restore(checkpoint.Objects);
    m.Session = checkpoint.Session;
    m.AnsiNulls = checkpoint.AnsiNulls;
    m.QuotedIdentifier = checkpoint.QuotedIdentifier;
    m.systemNames_ = checkpoint.SystemNames;
}

const QSet<QString>& ModelExecutor::Shapes() const
{
    return state_->Model.Shapes;
}

void ModelExecutor::CheckLexically(const QString& batch)
{
    ModelExecution::CheckLexically(batch);
}

} // namespace Tarnwick::Testing

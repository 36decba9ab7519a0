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
    {u"CREATE", {}, CreateIndex},
    {u"ALTER", u"TABLE", AlterTableChecked},
    {u"ALTER", u"ROLE", AlterRole},
    {u"ALTER", u"USER", AlterUser},
    {u"ALTER", u"SEQUENCE", AlterSequence},
    {u"ALTER", u"AUTHORIZATION", AlterAuthorization},
    {u"ALTER", {}, AlterOtherKind},
    {u"DROP", {}, Drop},
    {u"GRANT", {}, Permission, true},
    {u"DENY", {}, Permission, true},
    {u"REVOKE", {}, Permission, true},
    {u"EXEC", {}, Execute},
    {u"EXECUTE", {}, Execute},
    {u"ENABLE", {}, EnableTrigger, true},
    {u"DISABLE", {}, EnableTrigger, true},
    {u"SET", {}, Set},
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
    CheckLexically(batch);
    Cursor c(batch);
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

} // namespace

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

const QSet<QString>& ModelExecutor::Shapes() const
{
    return state_->Model.Shapes;
}

void ModelExecutor::CheckLexically(const QString& batch)
{
    ModelExecution::CheckLexically(batch);
}

} // namespace Tarnwick::Testing

// The fluent script of one answer: each member appends a step that the session plays
// back in order when the request arrives.

#include "support/tds/ScriptedTdsState.h"

namespace Tarnwick::Testing {

namespace {

using Step = ScriptedResponse::Step;

Step StepOf(Step::Kind kind)
{
    Step step;
    step.What = kind;
    return step;
}

std::shared_ptr<const Step> MakeStep(Step step)
{
    return std::make_shared<const Step>(std::move(step));
}

} // namespace

ScriptedResponse& ScriptedResponse::Returns(TdsResultSet resultSet)
{
    return Returns(std::move(resultSet), ScriptedStatement::Batch);
}

ScriptedResponse& ScriptedResponse::Returns(TdsResultSet resultSet, ScriptedStatement statement)
{
    Step step = StepOf(Step::Kind::Result);
    step.Result = std::move(resultSet);
    step.Statement = statement;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::Message(TdsMessage message)
{
    Step step = StepOf(Step::Kind::Message);
    step.Msg = std::move(message);
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::Error(qint32 number, quint8 severityClass, QString text, quint8 state)
{
    return Message(TdsMessage(number, severityClass, std::move(text), state));
}

ScriptedResponse& ScriptedResponse::Info(qint32 number, QString text)
{
    return Message(TdsMessage(number, 0, std::move(text), 1));
}

ScriptedResponse& ScriptedResponse::RowCount(qint64 rows)
{
    Step step = StepOf(Step::Kind::RowCount);
    step.Number = rows;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::ReturnStatus(qint32 status)
{
    Step step = StepOf(Step::Kind::ReturnStatus);
    step.Number = status;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::ReturnValue(QString name, TdsColumn type, TdsValue value)
{
    Step step = StepOf(Step::Kind::ReturnValue);
    step.Name = std::move(name);
    step.Result.Columns = {std::move(type)};
    step.Value = std::move(value);
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::Delay(std::chrono::milliseconds delay)
{
    Step step = StepOf(Step::Kind::Delay);
    step.Wait = delay;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::WaitFor(std::shared_ptr<ScriptedLatch> latch)
{
    Step step = StepOf(Step::Kind::Wait);
    step.Latch = std::move(latch);
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

void ScriptedLatch::Open()
{
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool ScriptedLatch::WaitForWaiters(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
}

void ScriptedLatch::Arrive()
{
    std::lock_guard lock(mutex_);
    ++waiting_;
    changed_.notify_all();
}

void ScriptedLatch::Leave()
{
    std::lock_guard lock(mutex_);
    --waiting_;
    changed_.notify_all();
}

bool ScriptedLatch::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

ScriptedResponse& ScriptedResponse::BeginsTransaction()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Begin)));
    return *this;
}

ScriptedResponse& ScriptedResponse::CommitsTransaction()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Commit)));
    return *this;
}

ScriptedResponse& ScriptedResponse::RollsBackTransaction()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Rollback)));
    return *this;
}

ScriptedResponse& ScriptedResponse::DropsConnection()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Drop)));
    return *this;
}

} // namespace Tarnwick::Testing

// The conversation's turn loop over a scripted provider in the service's provider slot:
// what the user sees, what the model is told, and what the host runs.

#include "AssistantFixture.h"
#include "ScriptedProvider.h"
#include "assistant/AssistantException.h"
#include "assistant/ui/AssistantViewModel.h"
#include "support/widgets/WidgetTestKit.h"

#include <QPointer>

namespace Tarnwick::Assistant::Testing {
namespace {

using Desktop::ViewModels::AssistantActions;
using Desktop::ViewModels::AssistantMessageViewModel;
using Desktop::ViewModels::AssistantViewModel;
using namespace std::chrono_literals;

const QString Question = QStringLiteral("Which tables differ?");

// The host's tools: one that reads, one that changes something. A call whose arguments
// say "fail" fails; one that says "hang" runs until stopped.
struct Host {
    QStringList Ran;
    bool Waiting = false;

    AssistantActions Actions()
    {
        AssistantActions actions;
        actions.Offered = AssistantActionList{
            AssistantAction{QStringLiteral("read_objects"), QStringLiteral("Reads."), QStringLiteral("{}"), false},
            AssistantAction{QStringLiteral("deploy"), QStringLiteral("Deploys."), QStringLiteral("{}"), true},
        };
        actions.Run = [this](AssistantCall call, Core::CancellationToken token) { return Run(std::move(call), token); };
        return actions;
    }

    QCoro::Task<QString> Run(AssistantCall call, Core::CancellationToken token)
    {
        Ran.append(call.Name);
        if (call.Arguments.contains(QStringLiteral("hang")))
            co_await UntilStopped(token, Waiting);
        if (call.Arguments.contains(QStringLiteral("fail")))
            throw Core::Exception(QStringLiteral("Disk full."));
        co_return QStringLiteral("ran ") + call.Name;
    }
};

AssistantCall Call(const QString& id, const QString& name, const QString& arguments = QStringLiteral("{}"))
{
    return AssistantCall{id, name, arguments};
}

// A bubble as "Who|Text|Result|Note", "-" for none.
QString Shown(const AssistantMessageViewModel* bubble)
{
    return bubble->Who() + QLatin1Char('|') + bubble->Text() + QLatin1Char('|') + bubble->Result.Get().value_or(QStringLiteral("-"))
        + QLatin1Char('|') + bubble->Note.Get().value_or(QStringLiteral("-"));
}

struct TurnCase {
    const char* Name;
    QList<Step> Script;
    // What the user does each time the turn waits (for a decision, a request or a run):
    // "run", "skip", "say:<text>" (types and sends), "type:<text>" (types only), "stop".
    QStringList Then;
    QStringList Bubbles;
    QString Error;
    QString Input;
    QStringList Ran;
};

void PrintTo(const TurnCase& turn, std::ostream* out) { *out << turn.Name; }

QList<Step> Rounds(int count)
{
    QList<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.append(Step{{}, QString(), {Call(QStringLiteral("r%1").arg(i), QStringLiteral("read_objects"))}});
    return steps;
}

const QString You = QStringLiteral("You|") + Question + QStringLiteral("|-|-");
const QString Deployed = QStringLiteral("Action: deploy||ran deploy|-");

const QList<TurnCase>& TurnCases()
{
    static const QList<TurnCase> cases = {
        {"PlainAnswerStreamsThenIsWhole", {Step{{"Two ", "tables."}, "Two tables."}}, {},
            {You, "Assistant|Two tables.|-|-"}, "-", "", {}},
        {"RefusedAnswerNamesTheModel", {Step{{}, "", {}, true}}, {},
            {You, "Assistant||-|model-x would not answer this."}, "-", "", {}},
        {"CutAnswerSaysSo", {Step{{"Half"}, "Half", {}, false, "max_tokens"}}, {},
            {You, "Assistant|Half|-|Cut short at the model's limit. Ask for the rest."}, "-", "", {}},
        {"TwoCallsInTheFirstRound",
            {Step{{"Looking"}, "Looking", {Call("a", "read_objects"), Call("b", "read_objects")}}, Step{{}, "Done."}}, {},
            {You, "Action: read_objects|Looking|ran read_objects|-", "Action: read_objects||ran read_objects|-",
                "Assistant|Done.|-|-"},
            "-", "", {"read_objects", "read_objects"}},
        {"ToolNotOfferedNeverRuns", {Step{{}, "", {Call("a", "drop_database")}}, Step{{}, "Sorry."}}, {},
            {You, "Action: drop_database||There is no action called drop_database.|-", "Assistant|Sorry.|-|-"}, "-", "", {}},
        {"RunOnAPendingChange", {Step{{}, "", {Call("a", "deploy")}}, Step{{}, "Deployed."}}, {"run"},
            {You, Deployed, "Assistant|Deployed.|-|-"}, "-", "", {"deploy"}},
        {"SkipOnAPendingChange", {Step{{}, "", {Call("a", "deploy")}}, Step{{}, "Fine."}}, {"skip"},
            {You, "Action: deploy||The user said no, so this did not run.|Skipped.", "Assistant|Fine.|-|-"}, "-", "", {}},
        {"TypedInstructionSkipsTheChange", {Step{{}, "", {Call("a", "deploy")}}, Step{{}, "Fine."}}, {"say:  only dbo  "},
            {You, "Action: deploy||The user did not run this and said: only dbo|Skipped. You said: only dbo",
                "Assistant|Fine.|-|-"},
            "-", "", {}},
        {"StopWhileAChangeWaits", {Step{{}, "", {Call("a", "deploy")}}}, {"stop"}, {}, "Stopped.", Question, {}},
        {"StopReachesTheRequest", {Step{{}, "", {}, false, "end_turn", "", true}}, {"stop"}, {}, "Stopped.", Question, {}},
        {"FailingToolIsAResult", {Step{{}, "", {Call("a", "read_objects", R"({"fail":true})")}}, Step{{}, "It failed."}}, {},
            {You, "Action: read_objects||The action failed: Disk full.|Failed.", "Assistant|It failed.|-|-"}, "-", "",
            {"read_objects"}},
        {"ProviderFailureGivesTheQuestionBack", {Step{{}, "", {}, false, "end_turn", "The provider is down."}}, {}, {},
            "The provider is down.", Question, {}},
        {"EighthRoundOfActionsEndsTheTurn", Rounds(8), {}, {},
            "The assistant asked for 8 rounds of actions without answering. Ask again, more narrowly.", Question,
            QStringList(7, QStringLiteral("read_objects"))},
        {"SeventhRoundMayStillAnswer", Rounds(7) + QList<Step>{Step{{}, "At last."}}, {}, {}, "-", "",
            QStringList(7, QStringLiteral("read_objects"))},
        // A change that ran stays on the record when the turn then fails or stops.
        {"FailureAfterARunChangeKeepsIt",
            {Step{{}, "", {Call("a", "deploy")}}, Step{{}, "", {}, false, "end_turn", "The provider is down."}}, {"run"},
            {You, Deployed}, "The provider is down.", "", {"deploy"}},
        {"StopWhileAChangeRunsKeepsIt", {Step{{}, "", {Call("a", "deploy", R"({"hang":true})")}}}, {"run", "stop"},
            {You, "Action: deploy||The action was stopped while it ran; its outcome is not known.|Stopped."}, "Stopped.", "",
            {"deploy"}},
        // What the user typed during the turn stays after the question given back.
        {"StopKeepsWhatWasTypedMeanwhile", {Step{{}, "", {}, false, "end_turn", "", true}}, {"type:and views", "stop"}, {},
            "Stopped.", Question + "\nand views", {}},
    };
    return cases;
}

class ConversationTurn : public AssistantFixture, public ::testing::WithParamInterface<TurnCase> {
protected:
    ConversationTurn()
    {
        SetUp(AssistantProvider::Anthropic, QString(), QStringLiteral("claude-test"));
        service_.Provider = provider_;
    }

    // Waits until the turn waits for the user (a pending change, a hanging request or
    // run) or ends.
    bool TurnWaitsOrEnds(AssistantViewModel& vm)
    {
        return WaitUntil([&] { return vm.Pending.Get() || provider_->Waiting || host_.Waiting || !vm.IsBusy.Get(); });
    }

    std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>();
    Host host_;
};

TEST_P(ConversationTurn, ShowsTellsAndRunsWhatTheUserChose)
{
    const TurnCase& turn = GetParam();
    provider_->Script = turn.Script;
    AssistantViewModel vm(service_, [] { return AssistantContext{}; }, {}, host_.Actions());
    vm.Input.Set(QStringLiteral("  ") + Question + QStringLiteral("\n"));
    ASSERT_TRUE(vm.AskCommand()->CanExecute());
    vm.SendCommand()->Execute();
    for (const QString& then : turn.Then) {
        ASSERT_TRUE(TurnWaitsOrEnds(vm));
        ASSERT_TRUE(vm.IsBusy.Get()) << then.toStdString();
        EXPECT_FALSE(vm.ClearCommand()->CanExecute());
        EXPECT_FALSE(vm.AskCommand()->CanExecute());
        if (then == QLatin1String("run"))
            vm.Pending.Get()->RunCommand()->Execute();
        else if (then == QLatin1String("skip"))
            vm.Pending.Get()->SkipCommand()->Execute();
        else if (then.startsWith(QLatin1String("say:"))) {
            vm.Input.Set(then.mid(4));
            ASSERT_TRUE(vm.SendCommand()->CanExecute());
            vm.SendCommand()->Execute();
        } else if (then.startsWith(QLatin1String("type:")))
            vm.Input.Set(then.mid(5));
        else if (then == QLatin1String("stop"))
            vm.AskCancelCommand()->Execute();
        PumpEvents(1);
    }
    ASSERT_TRUE(WaitUntil([&] { return !vm.IsBusy.Get(); }));

    QStringList shown;
    for (const AssistantMessageViewModel* bubble : vm.Messages)
        shown.append(Shown(bubble));
    if (QLatin1String(turn.Name) == QLatin1String("SeventhRoundMayStillAnswer")) {
        ASSERT_EQ(shown.size(), 9);
        EXPECT_EQ(shown.back(), QStringLiteral("Assistant|At last.|-|-"));
    } else {
        EXPECT_EQ(shown, turn.Bubbles);
    }
    EXPECT_EQ(vm.Error.Get().value_or(QStringLiteral("-")), turn.Error);
    EXPECT_EQ(vm.Input.Get(), turn.Input);
    EXPECT_EQ(host_.Ran, turn.Ran);
    EXPECT_EQ(vm.Pending.Get(), nullptr);
    EXPECT_EQ(vm.IsEmpty.Get(), shown.isEmpty());
    EXPECT_TRUE(provider_->Script.isEmpty() || turn.Error != QLatin1String("-"));
    // The first request carries the question as the task and no history.
    ASSERT_FALSE(provider_->Roles.isEmpty());
    EXPECT_EQ(provider_->Roles.front(), QStringLiteral("User"));
    EXPECT_TRUE(provider_->LastTexts.front().contains(Question));
}

INSTANTIATE_TEST_SUITE_P(Table, ConversationTurn, ::testing::ValuesIn(TurnCases()),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.Name); });

using Conversation = ConversationTurn;

TEST_F(Conversation, SecondRequestOfTwoCallsCarriesBothWithAnEmptyTask)
{
    provider_->Script = {Step{{"Looking"}, "Looking", {Call("a", "read_objects"), Call("b", "read_objects")}},
        Step{{}, "Done."}};
    AssistantViewModel vm(service_, [] { return AssistantContext{}; }, {}, host_.Actions());
    vm.Input.Set(Question);
    Core::WaitFor(vm.AskCommand()->ExecuteAsync());
    ASSERT_EQ(provider_->Roles.size(), 2);
    EXPECT_EQ(provider_->Roles[1], QStringLiteral("User,Action,Result,Action,Result,User"));
    EXPECT_FALSE(provider_->LastTexts[1].contains(Question));
    // The next turn's history is built from the bubbles on show.
    const AssistantMessages history = vm.History();
    QStringList roles;
    for (const AssistantMessage& message : history)
        roles.append(ToString(message.Role));
    EXPECT_EQ(roles.join(QLatin1Char(',')), QStringLiteral("User,Action,Result,Action,Result,Assistant"));
    EXPECT_EQ(history[1].Text, QStringLiteral("Looking"));
    EXPECT_EQ(history[2].CallId, QStringLiteral("a"));
}

// A change that ran stays on the record of a failed or stopped turn, and the next
// question tells the model about it: the question, the action and its result.
TEST_F(Conversation, NextQuestionCarriesWhatAFailedOrStoppedTurnKept)
{
    struct Case {
        const char* Name;
        QString Arguments;
        bool Stop;
        QString Result;
    };
    for (const Case& c : {Case{"fails after the run", QStringLiteral("{}"), false, QStringLiteral("ran deploy")},
             Case{"stopped while it runs", QStringLiteral(R"({"hang":true})"), true,
                 QStringLiteral("The action was stopped while it ran; its outcome is not known.")}}) {
        SCOPED_TRACE(c.Name);
        provider_->Script = {Step{{}, QStringLiteral("Deploying."), {Call("a", "deploy", c.Arguments)}}};
        if (!c.Stop)
            provider_->Script.append(Step{{}, QString(), {}, false, "end_turn", QStringLiteral("The provider is down.")});
        provider_->Script.append(Step{{}, QStringLiteral("Noted.")});
        provider_->Sent.clear();
        host_.Ran.clear();
        AssistantViewModel vm(service_, [] { return AssistantContext{}; }, {}, host_.Actions());
        vm.Input.Set(Question);
        vm.SendCommand()->Execute();
        ASSERT_TRUE(WaitUntil([&] { return vm.Pending.Get() != nullptr; }));
        vm.Pending.Get()->RunCommand()->Execute();
        if (c.Stop) {
            ASSERT_TRUE(WaitUntil([&] { return host_.Waiting; }));
            vm.AskCancelCommand()->Execute();
        }
        ASSERT_TRUE(WaitUntil([&] { return !vm.IsBusy.Get(); }));
        ASSERT_TRUE(vm.Error.Get());

        vm.Input.Set(QStringLiteral("And now?"));
        Core::WaitFor(vm.AskCommand()->ExecuteAsync());
        EXPECT_EQ(host_.Ran, QStringList{QStringLiteral("deploy")});
        ASSERT_FALSE(provider_->Sent.isEmpty());
        QList<AssistantMessage> sent = provider_->Sent.back();
        ASSERT_EQ(sent.size(), 4);
        EXPECT_TRUE(sent.takeLast().Text.contains(QStringLiteral("And now?")));
        // The result went between the request's fence lines.
        EXPECT_EQ(Unfenced(sent[2].Text), u'[' + c.Result + u']');
        sent[2].Text = c.Result;
        const QList<AssistantMessage> kept = {
            AssistantMessage{AssistantRole::User, Question, std::nullopt, std::nullopt, std::nullopt},
            AssistantMessage{AssistantRole::Action, QStringLiteral("Deploying."), QStringLiteral("a"), QStringLiteral("deploy"),
                c.Arguments},
            AssistantMessage{AssistantRole::Result, c.Result, QStringLiteral("a"), std::nullopt, std::nullopt},
        };
        EXPECT_EQ(sent, kept);
        EXPECT_EQ(vm.Messages.Count(), 4);
    }
}

TEST_F(Conversation, ContextIsAskedAnewEveryRound)
{
    provider_->Script = Rounds(2) + QList<Step>{Step{{}, "Done."}};
    int asked = 0;
    AssistantViewModel vm(service_, [&asked] { ++asked; return AssistantContext{}; }, {}, host_.Actions());
    vm.Input.Set(Question);
    Core::WaitFor(vm.AskCommand()->ExecuteAsync());
    EXPECT_EQ(asked, 3);
}

TEST_F(Conversation, BlankQuestionCannotBeAskedAndEmptyAnswerLeavesTheHistory)
{
    provider_->Script = {Step{{}, ""}};
    AssistantViewModel vm(service_, [] { return AssistantContext{}; });
    vm.Input.Set(QStringLiteral(" \n\t"));
    EXPECT_FALSE(vm.AskCommand()->CanExecute());
    EXPECT_FALSE(vm.SendCommand()->CanExecute());
    vm.Input.Set(Question);
    Core::WaitFor(vm.AskCommand()->ExecuteAsync());
    ASSERT_EQ(vm.Messages.Count(), 2);
    EXPECT_EQ(vm.History().size(), 1);
    EXPECT_FALSE(vm.Messages.At(1)->CanCopy.Get());
    vm.Clear();
    EXPECT_TRUE(vm.IsEmpty.Get());
    EXPECT_FALSE(vm.Error.Get());
}

TEST_F(Conversation, RefreshReadsSetUpAndTheModelInUse)
{
    AssistantViewModel vm(service_, [] { return AssistantContext{}; });
    EXPECT_TRUE(vm.IsSetUp.Get());
    EXPECT_EQ(vm.Using.Get(), QStringLiteral("Anthropic, claude-test"));
    secrets_.Remove(AssistantSecrets::Key(AssistantProvider::Anthropic));
    vm.Refresh();
    EXPECT_FALSE(vm.IsSetUp.Get());
    EXPECT_EQ(vm.Using.Get(), QStringLiteral("Anthropic, claude-test"));
    QFile::remove(store_.Path);
    vm.Refresh();
    EXPECT_EQ(vm.Using.Get(), QString());
}

TEST_F(Conversation, AnAnswerIsCutAtItsLimitWithANoteAndNeverHalfACharacter)
{
    // 4 MB in 64 pieces, an emoji astride the limit: the stream stops at the limit, and
    // the answer keeps the characters before the emoji.
    const qsizetype limit = AssistantViewModel::AnswerLimit;
    const QString text = QString(limit - 1, u'a') + QString::fromUtf16(u"\U0001F600") + QString(3 * limit, u'b');
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += 65536)
        pieces.append(text.mid(at, 65536));
    Step step;
    step.Pieces = pieces;
    step.Text = text;
    provider_->Script = {step};
    AssistantViewModel vm(service_, [] { return AssistantContext{}; });
    vm.Input.Set(Question);
    auto* answer = static_cast<AssistantMessageViewModel*>(nullptr);
    QObject::connect(&vm.Messages, &Desktop::ViewModels::ObservableListSignals::Inserted, &vm,
        [&](int index) { answer = vm.Messages.At(index); });
    qsizetype longest = 0;
    vm.SendCommand()->Execute();
    ASSERT_TRUE(answer);
    QObject::connect(answer, &Desktop::ViewModels::ViewModelBase::PropertyChanged, answer,
        [&](const QString&) { longest = std::max(longest, answer->Text().size()); });
    ASSERT_TRUE(WaitUntil([&] { return !vm.IsBusy.Get(); }));
    EXPECT_FALSE(vm.Error.Get());
    EXPECT_EQ(answer->Text(), QString(limit - 1, u'a'));
    EXPECT_LE(longest, limit) << "the stream went past the limit";
    EXPECT_EQ(answer->Note.Get(), QStringLiteral("The answer was longer than 1 MB, so the rest was cut."));
    EXPECT_EQ(vm.History().back().Text.size(), limit - 1);
}

TEST_F(Conversation, RefreshClearsItsOwnErrorOnceTheFileReadsAgain)
{
    AssistantViewModel vm(service_, [] { return AssistantContext{}; });
    const QByteArray saved = [&] {
        QFile file(store_.Path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    // A file that opens but cannot be read, even by root.
    ASSERT_TRUE(QFile::remove(store_.Path));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), store_.Path));
    vm.Refresh();
    ASSERT_TRUE(vm.Error.Get());
    EXPECT_TRUE(vm.Error.Get()->startsWith(QStringLiteral("The assistant's settings cannot be read: ")))
        << vm.Error.Get()->toStdString();
    EXPECT_FALSE(vm.IsSetUp.Get());

    ASSERT_TRUE(QFile::remove(store_.Path));
    QFile file(store_.Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(saved);
    file.close();
    vm.Refresh();
    EXPECT_FALSE(vm.Error.Get());
    EXPECT_TRUE(vm.IsSetUp.Get());

    // Another failure on the line is not Refresh's to clear.
    vm.Error.Set(QStringLiteral("Stopped."));
    vm.Refresh();
    EXPECT_EQ(vm.Error.Get(), QStringLiteral("Stopped."));
}

TEST_F(Conversation, CopyHandsTheAnswerOrTheResultToTheCopier)
{
    QStringList copied;
    AssistantViewModel vm(service_, [] { return AssistantContext{}; }, [&copied](const QString& text) { copied.append(text); });
    AssistantMessageViewModel question(true, QStringLiteral("q"));
    AssistantMessageViewModel answer(false, QStringLiteral("a"));
    AssistantMessageViewModel action(Call("c", "deploy"), QStringLiteral("words"));
    vm.Copy(&question);
    vm.Copy(&answer);
    vm.Copy(&action);
    action.Result.Set(QStringLiteral("result"));
    vm.Copy(&action);
    vm.Copy(nullptr);
    vm.CopyText(QStringLiteral("code"));
    vm.CopyText(QString());
    EXPECT_EQ(copied, (QStringList{"q", "a", "result", "code"}));
    EXPECT_FALSE(question.CanCopy.Get());
    EXPECT_TRUE(answer.CanCopy.Get());
    EXPECT_TRUE(action.CanCopy.Get());
}

TEST(AssistantDecision, TakenOnceAndResumedOnlyAfterDecideReturns)
{
    AssistantMessageViewModel bubble(Call("c", "deploy"), QString());
    Tarnwick::Testing::StartedTask<Desktop::ViewModels::AssistantDecision> waiting(bubble.DecisionAsync({}));
    PumpEvents(1);
    EXPECT_TRUE(bubble.IsPending.Get());
    bubble.Decide(false, QStringLiteral("  not now "));
    EXPECT_FALSE(waiting.IsDone());
    bubble.Run();
    const auto decision = waiting.Result();
    EXPECT_EQ(decision, (Desktop::ViewModels::AssistantDecision{QStringLiteral("not now"), false}));
    EXPECT_FALSE(bubble.IsPending.Get());
}

TEST(AssistantDecision, BubbleGoneEndsTheWaitAsStopped)
{
    auto* bubble = new AssistantMessageViewModel(Call("c", "deploy"), QString());
    Tarnwick::Testing::StartedTask<Desktop::ViewModels::AssistantDecision> waiting(bubble->DecisionAsync({}));
    PumpEvents(1);
    delete bubble;
    EXPECT_THROW(waiting.Result(), Core::OperationCanceled);
}

TEST(AssistantMessage, GrowingAnswerUpdatesItsBlocksInPlace)
{
    AssistantMessageViewModel answer(false, QString());
    answer.AppendText(QStringLiteral("Look:\n```sql\nSELECT 1"));
    ASSERT_EQ(answer.Blocks.Count(), 2);
    const auto* code = answer.Blocks.At(1);
    answer.AppendText(QStringLiteral("\n```\nDone."));
    ASSERT_EQ(answer.Blocks.Count(), 3);
    EXPECT_EQ(answer.Blocks.At(1), code);
    EXPECT_EQ(code->Text.Get(), QStringLiteral("SELECT 1"));
    answer.SetText(QStringLiteral("Short."));
    ASSERT_EQ(answer.Blocks.Count(), 1);
    EXPECT_EQ(answer.Blocks.At(0)->Text.Get(), QStringLiteral("Short."));
    EXPECT_FALSE(answer.Blocks.At(0)->IsCode());
}

} // namespace
} // namespace Tarnwick::Assistant::Testing

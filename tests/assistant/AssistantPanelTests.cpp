// The assistant's panel, dock and pop-out window offscreen: what shows when, the keys,
// the width file, dragging, popping out and back, and model output shown as typed.

#include "AssistantFixture.h"
#include "ScriptedProvider.h"
#include "assistant/ui/AssistantBubble.h"
#include "assistant/ui/AssistantDock.h"
#include "assistant/ui/AssistantPanel.h"
#include "assistant/ui/AssistantSettingsWindow.h"
#include "assistant/ui/AssistantWindow.h"
#include "assistant/ui/InlineCode.h"
#include "desktop/Views/StyleClass.h"
#include "support/widgets/WidgetTestKit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace Tarnwick::Assistant::Testing {
namespace {

using Desktop::ViewModels::AssistantActions;
using Desktop::ViewModels::AssistantMessageViewModel;
using Desktop::ViewModels::AssistantViewModel;
using Desktop::Views::AssistantBubble;
using Desktop::Views::AssistantDock;
using Desktop::Views::AssistantPanel;
using Desktop::Views::AssistantSettingsWindow;
using Desktop::Views::AssistantWindow;
using Desktop::Views::InlineCode;
namespace StyleClass = Desktop::Views::StyleClass;

const QString Hostile = QStringLiteral(R"(<img src="file:///etc/passwd"> <a href="https://evil.example">x</a> <b>&amp;</b>)");

class PanelTest : public AssistantFixture {
protected:
    PanelTest()
    {
        SetUp(AssistantProvider::Anthropic, QString(), QStringLiteral("claude-test"));
        service_.Provider = provider_;
        vm_ = std::make_unique<AssistantViewModel>(service_, [] { return AssistantContext{}; },
            [this](const QString& text) { copied_.append(text); }, Actions());
        panel_ = std::make_unique<AssistantPanel>();
        panel_->resize(420, 700);
        panel_->SetViewModel(vm_.get());
        panel_->show();
        PumpEvents();
    }
    ~PanelTest() override
    {
        panel_.reset();
        vm_.reset();
        PumpEvents();
    }

    AssistantActions Actions()
    {
        AssistantActions actions;
        actions.Offered = AssistantActionList{AssistantAction{QStringLiteral("deploy"), QString(), QStringLiteral("{}"), true}};
        actions.Run = [](AssistantCall call, Core::CancellationToken) -> QCoro::Task<QString> {
            co_return QStringLiteral("ran ") + call.Name;
        };
        return actions;
    }

    void Ask(const QString& question)
    {
        panel_->Question()->setFocus();
        panel_->Question()->setPlainText(question);
        SendKey(Qt::Key_Return, Qt::ControlModifier);
    }
    void SendKey(int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(panel_->Question(), &press);
    }

    std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>();
    QStringList copied_;
    std::unique_ptr<AssistantViewModel> vm_;
    std::unique_ptr<AssistantPanel> panel_;
};

TEST_F(PanelTest, HeaderButtonsCarryTheirIconsTipsAndNames)
{
    struct Case {
        QToolButton* Button;
        QString Tip;
        QString Name;
    };
    const QList<Case> cases = {
        {panel_->ClearButton(), "Clear the conversation", "Clear"},
        {panel_->SettingsButton(), "Settings: the provider, the model and your key", "Settings"},
        {panel_->PopOutButton(), "Pop out: show the assistant in a window of its own", "Pop out"},
        {panel_->DockButton(), "Dock: put the assistant back beside the tool", "Dock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Button->toolTip(), c.Tip);
        EXPECT_EQ(c.Button->accessibleName(), c.Name);
        EXPECT_TRUE(StyleClass::Has(c.Button, QStringLiteral("icon")));
        EXPECT_FALSE(c.Button->icon().isNull());
    }
    EXPECT_FALSE(panel_->PopOutButton()->isVisible());
    panel_->SetCanPopOut(true);
    EXPECT_TRUE(panel_->PopOutButton()->isVisible());
    EXPECT_GE(panel_->minimumWidth(), 280);
    EXPECT_EQ(panel_->Question()->placeholderText(), QStringLiteral("Ask the assistant. Ctrl+Enter sends."));
}

TEST_F(PanelTest, CardHintAndQuestionFollowTheSetUp)
{
    struct Case {
        bool Settings;
        bool Key;
        bool Card;
        bool Hint;
    };
    for (const Case& c : {Case{true, true, false, true}, Case{true, false, true, false}, Case{false, false, true, false}}) {
        if (!c.Key)
            secrets_.Remove(AssistantSecrets::Key(AssistantProvider::Anthropic));
        if (!c.Settings)
            QFile::remove(store_.Path);
        vm_->Refresh();
        PumpEvents(1);
        EXPECT_EQ(panel_->Card()->isVisible(), c.Card);
        EXPECT_EQ(panel_->Hint()->isVisible(), c.Hint);
        EXPECT_EQ(panel_->Question()->isEnabled(), !c.Card);
        EXPECT_EQ(panel_->UsingText()->isVisible(), !c.Card);
        EXPECT_TRUE(StyleClass::Has(panel_->SetUpButton(), QStringLiteral("accent")));
    }
}

TEST_F(PanelTest, BubblesCarryTheirClassesAndShowWhatTheyHold)
{
    provider_->Script = {Step{{}, QStringLiteral("Checking."), {AssistantCall{"a", "deploy", R"({"objects":["dbo.T"]})"}}},
        Step{{"Done"}, QStringLiteral("Done")}};
    Ask(QStringLiteral("Deploy dbo.T"));
    ASSERT_TRUE(WaitUntil([&] { return vm_->Pending.Get() != nullptr; }));
    PumpEvents(1);
    // Ask is hidden for the whole turn and Stop shows; the question box stays open.
    EXPECT_FALSE(panel_->AskButton()->isVisible());
    EXPECT_TRUE(panel_->StopButton()->isVisible());
    EXPECT_TRUE(panel_->Question()->isEnabled());

    AssistantBubble* question = panel_->BubbleAt(0);
    AssistantBubble* action = panel_->BubbleAt(1);
    ASSERT_TRUE(question && action);
    EXPECT_EQ(StyleClass::Of(question->Box()), (QStringList{"message", "user"}));
    EXPECT_EQ(StyleClass::Of(action->Box()), (QStringList{"message", "action"}));
    EXPECT_EQ(question->WhoText()->text(), QStringLiteral("You"));
    EXPECT_EQ(action->WhoText()->text(), QStringLiteral("Action: deploy"));
    EXPECT_FALSE(question->CopyButton()->isVisible());
    EXPECT_FALSE(question->ArgumentsText()->isVisible());
    EXPECT_TRUE(action->ArgumentsText()->isVisible());
    EXPECT_EQ(action->ArgumentsText()->toPlainText(), QStringLiteral(R"(objects: ["dbo.T"])"));
    EXPECT_TRUE(action->Decision()->isVisible());
    EXPECT_TRUE(StyleClass::Has(action->RunButton(), QStringLiteral("accent")));

    action->RunButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    PumpEvents(1);
    EXPECT_FALSE(action->Decision()->isVisible());
    EXPECT_EQ(action->ResultText()->toPlainText(), QStringLiteral("ran deploy"));
    EXPECT_TRUE(action->CopyButton()->isVisible());
    AssistantBubble* answer = panel_->BubbleAt(2);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StyleClass::Of(answer->Box()), (QStringList{"message", "assistant"}));
    EXPECT_FALSE(answer->Thinking()->isVisible());
    EXPECT_TRUE(panel_->AskButton()->isVisible());
    EXPECT_FALSE(panel_->StopButton()->isVisible());
    action->CopyButton()->click();
    EXPECT_EQ(copied_, QStringList{QStringLiteral("ran deploy")});
}

TEST_F(PanelTest, ThinkingShowsUntilTheFirstPieceAndPiecesFoldIntoOneFrame)
{
    provider_->Script = {Step{{}, QString(), {}, false, "end_turn", QString(), true}};
    Ask(QStringLiteral("Why?"));
    ASSERT_TRUE(WaitUntil([&] { return provider_->Waiting; }));
    AssistantMessageViewModel* answerModel = vm_->Messages.At(1);
    AssistantBubble* answer = panel_->BubbleAt(1);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->Thinking()->isHidden());
    for (int i = 0; i < 50; ++i)
        answerModel->AppendText(QStringLiteral("word "));
    EXPECT_TRUE(answer->Thinking()->isHidden());
    ASSERT_EQ(answer->BlockCount(), 1);
    // The view model is exact at once; the widget takes the frame's last state.
    EXPECT_EQ(answerModel->Blocks.At(0)->Text.Get(), QStringLiteral("word ").repeated(50).trimmed());
    EXPECT_NE(answer->BlockAt(0)->Prose()->Text(), answerModel->Blocks.At(0)->Text.Get());
    EXPECT_TRUE(WaitUntil([&] { return answer->BlockAt(0)->Prose()->Text() == answerModel->Blocks.At(0)->Text.Get(); }));
    vm_->AskCancelCommand()->Execute();
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    EXPECT_EQ(panel_->ErrorText()->text(), QStringLiteral("Stopped."));
    EXPECT_EQ(panel_->Question()->toPlainText(), QStringLiteral("Why?"));
}

// While an answer grows, the blocks above the last one are final: their text is not laid
// out again and they are neither moved nor resized, whatever the last block does.
TEST_F(PanelTest, GrowingLastBlockLeavesTheFinalBlocksAlone)
{
    provider_->Script = {Step{{}, QString(), {}, false, "end_turn", QString(), true}};
    Ask(QStringLiteral("Why?"));
    ASSERT_TRUE(WaitUntil([&] { return provider_->Waiting; }));
    AssistantMessageViewModel* answerModel = vm_->Messages.At(1);
    // Taller than the panel from the start, so the scroll bar is already there.
    answerModel->AppendText(QStringLiteral("Column `c1` changes.\n").repeated(80) + QStringLiteral("```sql\nSELECT 1;\n```\n"));
    panel_->FlushFrame();
    PumpEvents();
    AssistantBubble* answer = panel_->BubbleAt(1);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->BlockCount(), 2);

    struct Watch : QObject {
        int Resized = 0;
        int Moved = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            Resized += event->type() == QEvent::Resize;
            Moved += event->type() == QEvent::Move;
            return false;
        }
    } watch;
    QList<QWidget*> finals = {answer->BlockAt(0), answer->BlockAt(0)->Prose(), answer->BlockAt(1), answer->BlockAt(1)->Code()};
    for (QWidget* widget : finals)
        widget->installEventFilter(&watch);
    int relaidFrom = INT_MAX;
    for (InlineCode* text : {answer->BlockAt(0)->Prose(), answer->BlockAt(1)->Code()})
        QObject::connect(text->document(), &QTextDocument::contentsChange, &watch, [&relaidFrom](int from, int, int) { relaidFrom = std::min(relaidFrom, from); });
    const QList<QRect> before = {finals[0]->geometry(), finals[2]->geometry()};

    for (int line = 0; line < 40; ++line) {
        answerModel->AppendText(QStringLiteral("More about `dbo.T_%1`, and more.\n").arg(line));
        panel_->FlushFrame();
        PumpEvents();
    }
    ASSERT_EQ(answer->BlockCount(), 3);
    EXPECT_TRUE(answer->BlockAt(2)->Prose()->toPlainText().endsWith(QStringLiteral("More about dbo.T_39, and more.")));
    EXPECT_GT(answer->BlockAt(2)->height(), 30 * answer->BlockAt(2)->fontMetrics().lineSpacing());
    EXPECT_EQ(watch.Resized, 0);
    EXPECT_EQ(watch.Moved, 0);
    EXPECT_EQ(relaidFrom, INT_MAX);
    EXPECT_EQ(finals[0]->geometry(), before[0]);
    EXPECT_EQ(finals[2]->geometry(), before[1]);
    vm_->AskCancelCommand()->Execute();
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
}

TEST_F(PanelTest, CtrlOrMetaEnterSendsAndEnterBreaksTheLine)
{
    provider_->Script = {Step{{}, QStringLiteral("One.")}, Step{{}, QStringLiteral("Two.")}};
    panel_->Question()->setFocus();
    SendKey(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(vm_->Messages.IsEmpty());
    panel_->Question()->setPlainText(QStringLiteral("first"));
    panel_->Question()->moveCursor(QTextCursor::End);
    QTest::keyClick(panel_->Question(), Qt::Key_Return);
    EXPECT_EQ(panel_->Question()->toPlainText(), QStringLiteral("first\n"));
    EXPECT_TRUE(vm_->Messages.IsEmpty());
    SendKey(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return vm_->Messages.Count() == 2 && !vm_->IsBusy.Get(); }));
    EXPECT_EQ(vm_->Messages.At(0)->Text(), QStringLiteral("first"));
    panel_->Question()->setPlainText(QStringLiteral("second"));
    SendKey(Qt::Key_Enter, Qt::MetaModifier);
    ASSERT_TRUE(WaitUntil([&] { return vm_->Messages.Count() == 4 && !vm_->IsBusy.Get(); }));
    EXPECT_EQ(panel_->Question()->toPlainText(), QString());
}

TEST_F(PanelTest, CtrlEnterWithAChangeWaitingSkipsItWithTheTypedText)
{
    provider_->Script = {Step{{}, QString(), {AssistantCall{"a", "deploy", "{}"}}}, Step{{}, QStringLiteral("Fine.")}};
    Ask(QStringLiteral("Deploy"));
    ASSERT_TRUE(WaitUntil([&] { return vm_->Pending.Get() != nullptr; }));
    panel_->Question()->setPlainText(QStringLiteral("only the views"));
    SendKey(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    EXPECT_EQ(vm_->Messages.At(1)->Note.Get(), QStringLiteral("Skipped. You said: only the views"));
}

TEST_F(PanelTest, HostileOutputShowsLiterallyAndOpensNothing)
{
    Tarnwick::Testing::LinkCatcher links;
    provider_->Script = {Step{{}, Hostile, {AssistantCall{"a", Hostile, R"({"x":"<b>&amp;</b>"})"}}},
        Step{{Hostile}, Hostile + QStringLiteral("\n```") + Hostile + QStringLiteral("\n") + Hostile + QStringLiteral("\n```")}};
    Ask(QStringLiteral("Go"));
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    panel_->FlushFrame();
    PumpEvents();
    AssistantBubble* action = panel_->BubbleAt(1);
    AssistantBubble* answer = panel_->BubbleAt(2);
    ASSERT_TRUE(action && answer);
    EXPECT_EQ(action->WhoText()->text(), QStringLiteral("Action: ") + Hostile);
    EXPECT_EQ(action->ResultText()->toPlainText(), QStringLiteral("There is no action called ") + Hostile + QStringLiteral("."));
    EXPECT_EQ(action->ArgumentsText()->toPlainText(), QStringLiteral("x: <b>&amp;</b>"));
    ASSERT_EQ(answer->BlockCount(), 2);
    EXPECT_EQ(answer->BlockAt(0)->Prose()->toPlainText(), Hostile);
    EXPECT_EQ(answer->BlockAt(1)->Code()->toPlainText(), Hostile);
    EXPECT_EQ(answer->BlockAt(1)->Language()->text(), Hostile);
    for (QLabel* label : panel_->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    // Clicking where the link would be opens nothing.
    QTest::mouseClick(answer->BlockAt(0)->Prose()->viewport(), Qt::LeftButton, {}, QPoint(120, 8));
    QTest::mouseClick(answer->BlockAt(1)->Code()->viewport(), Qt::LeftButton, {}, QPoint(120, 8));
    PumpEvents();
    EXPECT_TRUE(links.Opened().isEmpty());
}

// What the model writes shows every character it holds: one that shows nothing, or that
// turns the text after it around, is written out where it stands, in the answer, its
// code, the code's language, an action's name and its result.
TEST_F(PanelTest, HiddenCharactersShowAsTheirEscapesWhereverTheModelWrites)
{
    const QString name = QStringLiteral("deploy\u200B");
    provider_->Script = {Step{{}, QString(), {AssistantCall{"a", name, QStringLiteral("{\"objects\":[\"dbo.Pay\u200Broll\"]}")}}},
                         Step{{}, QStringLiteral("Deploy dbo.Pay\u200Broll now.\n```sql\u202Etxt\nSELECT 1 -- \u2066x\u2069\n```")}};
    Ask(QStringLiteral("Go"));
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    panel_->FlushFrame();
    PumpEvents();
    AssistantBubble* action = panel_->BubbleAt(1);
    AssistantBubble* answer = panel_->BubbleAt(2);
    ASSERT_TRUE(action && answer);
    EXPECT_EQ(action->WhoText()->text(), QStringLiteral("Action: deploy\\u200B"));
    EXPECT_EQ(action->ArgumentsText()->toPlainText(), QStringLiteral("objects: [\"dbo.Pay\\u200Broll\"]"));
    EXPECT_EQ(action->ResultText()->toPlainText(), QStringLiteral("There is no action called deploy\\u200B."));
    ASSERT_EQ(answer->BlockCount(), 2);
    EXPECT_EQ(answer->BlockAt(0)->Prose()->toPlainText(), QStringLiteral("Deploy dbo.Pay\\u200Broll now."));
    EXPECT_EQ(answer->BlockAt(1)->Language()->text(), QStringLiteral("sql\\u202Etxt"));
    EXPECT_EQ(answer->BlockAt(1)->Code()->toPlainText(), QStringLiteral("SELECT 1 -- \\u2066x\\u2069"));
}

TEST_F(PanelTest, CopyFailureShowsOnTheErrorLine)
{
    vm_->Copier = {};
    panel_->SetViewModel(nullptr);
    panel_->SetViewModel(vm_.get());
    const QTemporaryDir nothing;
    Tarnwick::Testing::ScopedEnvironment path("PATH", nothing.path());
    provider_->Script = {Step{{}, QStringLiteral("Copy me.")}};
    Ask(QStringLiteral("Say something"));
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    PumpEvents();
    AssistantBubble* answer = panel_->BubbleAt(1);
    ASSERT_TRUE(answer);
    answer->CopyButton()->click();
    EXPECT_TRUE(panel_->ErrorText()->isVisible());
    EXPECT_FALSE(panel_->ErrorText()->text().isEmpty());
}

TEST_F(PanelTest, EveryChangeOfTheListScrollsToTheEnd)
{
    provider_->Script = {Step{{}, QStringLiteral("line\n").repeated(60)}};
    Ask(QStringLiteral("Long"));
    ASSERT_TRUE(WaitUntil([&] { return !vm_->IsBusy.Get(); }));
    panel_->FlushFrame();
    vm_->Messages.Append(new AssistantMessageViewModel(true, QStringLiteral("end"), vm_.get()));
    QScrollBar* bar = panel_->Conversation()->verticalScrollBar();
    EXPECT_TRUE(WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << "max " << bar->maximum() << " value " << bar->value();
}

TEST_F(PanelTest, SettingsDialogOpensOverTheWindowAndIsReadAfter)
{
    secrets_.Remove(AssistantSecrets::Key(AssistantProvider::Anthropic));
    vm_->Refresh();
    ASSERT_FALSE(vm_->IsSetUp.Get());
    panel_->SetUpButton()->click();
    auto* dialog = Tarnwick::Testing::FindDialog<AssistantSettingsWindow>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), panel_.get());
    dialog->KeyBox()->setText(QStringLiteral("sk-typed"));
    dialog->SaveButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return vm_->IsSetUp.Get(); }));
    EXPECT_TRUE(panel_->Card()->isHidden());
}

// The pop-out window closed while its settings dialog is open and listing models: the
// dialog goes with the window, the listing still under way touches nothing freed, and
// the column comes back beside the tool.
TEST_F(PanelTest, ClosingThePopOutWithItsSettingsOpenFreesNothingInUse)
{
    QWidget window;
    window.resize(1000, 700);
    auto* dock = new AssistantDock(dir_.filePath(QStringLiteral("assistant-dock.txt")), &window);
    dock->SetAssistant(vm_.get());
    window.show();
    PumpEvents();
    dock->OnPopOut();
    QPointer<AssistantWindow> popped = dock->PoppedOut();
    ASSERT_TRUE(popped);
    popped->Panel()->SettingsButton()->click();
    QPointer<AssistantSettingsWindow> dialog = Tarnwick::Testing::FindDialog<AssistantSettingsWindow>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), popped.data());
    provider_->HoldModels = true;
    provider_->Models = {AssistantModel{QStringLiteral("m"), QStringLiteral("M"), std::nullopt}};
    dialog->KeyBox()->setText(QStringLiteral("sk-typed"));
    dialog->ListModelsButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return provider_->Waiting; }));

    popped->close();
    PumpEvents();
    EXPECT_FALSE(popped);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(dock->Frame()->isHidden());
    EXPECT_EQ(dock->Width(), 400);
    provider_->HoldModels = false;
    EXPECT_TRUE(WaitUntil([&] { return !provider_->Waiting; }));
    PumpEvents();
    // The conversation is whole and can pop out again.
    EXPECT_TRUE(vm_->IsSetUp.Get());
    dock->OnPopOut();
    ASSERT_TRUE(dock->PoppedOut());
    EXPECT_EQ(dock->PoppedOut()->Panel()->ViewModel(), vm_.get());
}

class DockTest : public ::testing::Test {
protected:
    QString WidthFile() const { return dir_.filePath(QStringLiteral("data/assistant-dock.txt")); }
    void Write(const QByteArray& text)
    {
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        QFile file(WidthFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString Read() const
    {
        QFile file(WidthFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(none)");
    }

    QTemporaryDir dir_;
};

TEST_F(DockTest, WidthFileReadsUsableNumbersOnly)
{
    struct Case {
        QByteArray Text;
        double Width;
    };
    const QList<Case> cases = {
        {"250", 400}, {"512.4", 512.4}, {" +512.4 \n", 512.4}, {"1,000", 1000}, {"wide", 400}, {"inf", 400},
        {"1e999", 400}, {"", 400}, {"300", 300},
    };
    for (const Case& c : cases) {
        Write(c.Text);
        EXPECT_EQ(AssistantDock::LoadWidth(WidthFile()), c.Width) << c.Text.toStdString();
    }
    QFile::remove(WidthFile());
    EXPECT_EQ(AssistantDock::LoadWidth(WidthFile()), 400);
    Write("512.4");
    AssistantDock dock(WidthFile(), nullptr);
    EXPECT_EQ(dock.Width(), 512.4);
}

TEST_F(DockTest, SavedWidthIsWholeWithHalvesToEven)
{
    for (const auto& [width, text] : QList<std::pair<double, QString>>{{600.5, "600"}, {601.5, "602"}, {512.4, "512"}, {700, "700"}}) {
        AssistantDock::SaveWidth(WidthFile(), width);
        EXPECT_EQ(Read(), text) << width;
    }
}

TEST_F(DockTest, DraggingKeepsTheColumnWithinTheWindow)
{
    struct Case {
        int Window;
        double Drag;
        double Width;
    };
    for (const Case& c : {Case{1000, -1000, 640}, Case{1000, 1000, 300}, Case{1000, -100.5, 500.5}, Case{600, -500, 300},
             Case{600, 500, 300}}) {
        QFile::remove(WidthFile());
        QWidget window;
        window.resize(c.Window, 700);
        auto* dock = new AssistantDock(WidthFile(), &window);
        dock->OnDragDelta(c.Drag);
        EXPECT_EQ(dock->Width(), c.Width) << c.Window << " " << c.Drag;
        dock->OnDragCompleted();
        EXPECT_EQ(AssistantDock::LoadWidth(WidthFile()), std::nearbyint(c.Width) < 300 ? 400 : std::nearbyint(c.Width));
    }
}

TEST_F(DockTest, PopOutDockBackAndHide)
{
    AssistantSettingsStore store(dir_.filePath(QStringLiteral("assistant.json")));
    FakeSecretStore secrets;
    AssistantService service(store, AssistantSecrets(secrets));
    AssistantViewModel vm(service, [] { return AssistantContext{}; });
    QWidget window;
    window.resize(1000, 700);
    auto* dock = new AssistantDock(WidthFile(), &window);
    dock->SetAssistant(&vm);
    window.show();
    PumpEvents();
    EXPECT_EQ(dock->Panel()->ViewModel(), &vm);
    EXPECT_TRUE(dock->Panel()->PopOutButton()->isVisible());
    EXPECT_FALSE(dock->Panel()->DockButton()->isVisible());
    dock->OnDragDelta(-100);
    ASSERT_EQ(dock->Width(), 500);

    dock->Panel()->PopOutButton()->click();
    QPointer<AssistantWindow> popped = dock->PoppedOut();
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->Panel()->ViewModel(), &vm);
    EXPECT_EQ(popped->windowTitle(), QStringLiteral("Tarnwick AI Assistant"));
    EXPECT_EQ(popped->size(), QSize(520, 720));
    EXPECT_EQ(popped->minimumSize(), QSize(320, 400));
    EXPECT_TRUE(popped->Panel()->DockButton()->isVisible());
    EXPECT_FALSE(popped->Panel()->PopOutButton()->isVisible());
    EXPECT_TRUE(dock->Frame()->isHidden());
    EXPECT_EQ(dock->Width(), 0);
    EXPECT_EQ(dock->width(), 0);

    // A second request brings the same window forward.
    dock->Panel()->PopOutButton()->click();
    EXPECT_EQ(dock->PoppedOut(), popped.data());
    EXPECT_EQ(Tarnwick::Testing::VisibleWindows<AssistantWindow>().size(), 1);

    popped->Panel()->DockButton()->click();
    PumpEvents();
    EXPECT_FALSE(popped);
    EXPECT_FALSE(dock->Frame()->isHidden());
    EXPECT_EQ(dock->Width(), 500);
    EXPECT_EQ(Read(), QStringLiteral("(none)"));

    // A new window opens at the end of a long conversation.
    for (int i = 0; i < 40; ++i)
        vm.Messages.Append(new AssistantMessageViewModel(i % 2 == 0, QStringLiteral("Line %1").arg(i), &vm));
    dock->OnPopOut();
    popped = dock->PoppedOut();
    ASSERT_TRUE(popped);
    QScrollBar* bar = popped->Panel()->Conversation()->verticalScrollBar();
    EXPECT_TRUE(WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << "max " << bar->maximum() << " value " << bar->value();
    dock->hide();
    PumpEvents();
    EXPECT_FALSE(popped);
    EXPECT_EQ(dock->Width(), 500);
}

} // namespace
} // namespace Tarnwick::Assistant::Testing

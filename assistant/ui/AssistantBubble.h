#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Tarnwick::Desktop::ViewModels {
class AssistantBlockViewModel;
class AssistantMessageViewModel;
} // namespace Tarnwick::Desktop::ViewModels

namespace Tarnwick::Desktop::Views {

class InlineCode;

// Folds the widget updates of one frame into one: a streaming answer changes its view
// model for every piece, and the widgets that show it take only the last state of each
// frame, so a fast stream never makes the window lay out thousands of times.
class FrameFold : public QObject {
    Q_OBJECT

public:
    explicit FrameFold(QObject* parent = nullptr);
    // Runs apply at the end of the frame, in place of an earlier one for the same target.
    void Schedule(QObject* target, std::function<void()> apply);
    // Runs what is waiting now.
    void Flush();

    static constexpr int FrameMilliseconds = 16;

private:
    struct Entry {
        QPointer<QObject> Target;
        std::function<void()> Apply;
    };
    QTimer timer_;
    QList<QObject*> order_;
    QHash<QObject*, Entry> pending_;
};

// A rounded box painted from the palette, so it follows theme switches without a style
// sheet of its own: the bubbles ("message" with "user", "assistant" or "action") and the
// code blocks ("code").
class ShadedBox : public QFrame {
    Q_OBJECT

public:
    enum class Shade { Bubble, Code };
    ShadedBox(Shade shade, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shade shade_;
};

// The blocks of an answer, one under another, each exactly as tall as its width needs.
// Placed by hand rather than by a box layout: while a growing answer's new height travels
// up to the scroll area, a box layout is briefly too short and squeezes every block,
// which then wraps its text again. Here a block keeps its place and its height unless it
// changed itself, so a frame costs the same however many blocks are already final.
class BlockColumn : public QWidget {
    Q_OBJECT

public:
    explicit BlockColumn(QWidget* parent = nullptr);

    // Takes block over and shows it at index.
    void Insert(int index, QWidget* block);
    // Deletes the block at index.
    void RemoveAt(int index);
    void Clear();
    QWidget* At(int index) const { return blocks_.value(index); }
    int Count() const noexcept { return int(blocks_.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Relayout();
    void Place();

    QList<QWidget*> blocks_;
};

// One block of an answer: prose with code spans, or a code block with its language and
// a copy button. The kind of widget follows the block's IsCode.
class AssistantBlockWidget : public QWidget {
    Q_OBJECT

public:
    AssistantBlockWidget(ViewModels::AssistantBlockViewModel* block, FrameFold* fold,
        std::function<void(const QString&)> copyText, QWidget* parent = nullptr);

    bool IsCode() const noexcept { return isCode_; }
    // The prose view, or none for a code block.
    InlineCode* Prose() const noexcept { return prose_; }
    // The code text, or none for prose.
    InlineCode* Code() const noexcept { return code_; }
    QLabel* Language() const noexcept { return language_; }

private:
    void Build();
    void Show();
    // Brings the widget in line with the block: rebuilt when the kind changed.
    void Sync();

    QPointer<ViewModels::AssistantBlockViewModel> block_;
    FrameFold* fold_;
    std::function<void(const QString&)> copyText_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    bool isCode_ = false;
    InlineCode* prose_ = nullptr;
    InlineCode* code_ = nullptr;
    QLabel* language_ = nullptr;
};

// One bubble of the conversation: a row holding the box of class "message", pushed to
// the right for the user's questions and to the left for answers and actions.
class AssistantBubble : public QWidget {
    Q_OBJECT

public:
    // copy: the conversation's copy of this bubble; copyText: of a code block.
    AssistantBubble(ViewModels::AssistantMessageViewModel* message, FrameFold* fold, std::function<void()> copy,
        std::function<void(const QString&)> copyText, QWidget* parent = nullptr);

    ViewModels::AssistantMessageViewModel* Message() const noexcept { return message_; }
    ShadedBox* Box() const noexcept { return box_; }
    QLabel* WhoText() const noexcept { return who_; }
    QToolButton* CopyButton() const noexcept { return copy_; }
    QLabel* Thinking() const noexcept { return thinking_; }
    InlineCode* ArgumentsText() const noexcept { return arguments_; }
    // What an action that changes something will change, as the host worked it out.
    InlineCode* ChangesText() const noexcept { return changes_; }
    QWidget* Decision() const noexcept { return decision_; }
    QPushButton* RunButton() const noexcept { return run_; }
    QPushButton* SkipButton() const noexcept { return skip_; }
    InlineCode* ResultText() const noexcept { return result_; }
    QLabel* NoteText() const noexcept { return note_; }
    AssistantBlockWidget* BlockAt(int index) const;
    int BlockCount() const;

private:
    QPointer<ViewModels::AssistantMessageViewModel> message_;
    ShadedBox* box_ = nullptr;
    QLabel* who_ = nullptr;
    QToolButton* copy_ = nullptr;
    QLabel* thinking_ = nullptr;
    InlineCode* arguments_ = nullptr;
    InlineCode* changes_ = nullptr;
    QWidget* decision_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* skip_ = nullptr;
    InlineCode* result_ = nullptr;
    QLabel* note_ = nullptr;
    BlockColumn* blocks_ = nullptr;
};

// An icon button of the frame's "icon" class with its tool tip and accessible name.
QToolButton* IconButton(QStringView icon, const QString& toolTip, const QString& name, QWidget* parent);

} // namespace Tarnwick::Desktop::Views

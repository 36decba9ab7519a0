#include "assistant/ui/AssistantBubble.h"

#include "assistant/ui/AssistantBlockViewModel.h"
#include "assistant/ui/AssistantLayout.h"
#include "assistant/ui/AssistantMessageViewModel.h"
#include "assistant/ui/InlineCode.h"
#include "assistant/ui/VisibleText.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/StyleClass.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Tarnwick::Desktop::Views {

using namespace AssistantLayout;
using ViewModels::AssistantBlockViewModel;
using ViewModels::AssistantMessageViewModel;

namespace {
QFont CodeFont(const QFont& base)
{
    QFont font = base;
    font.setFamilies(InlineCode::MonospaceFamilies());
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    return font;
}

// The shades of the bubbles, from the palette in force: the chrome shade (as code
// spans use) and a faint edge in the text colour.
QColor ChromeShade(const QPalette& palette) { return palette.color(QPalette::AlternateBase); }
QColor EdgeShade(const QPalette& palette)
{
    QColor edge = palette.color(QPalette::WindowText);
    edge.setAlphaF(0.2f);
    return edge;
}
} // namespace

FrameFold::FrameFold(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(FrameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &FrameFold::Flush);
}

void FrameFold::Schedule(QObject* target, std::function<void()> apply)
{
    auto found = pending_.find(target);
    if (found == pending_.end()) {
        order_.append(target);
        pending_.insert(target, Entry{target, std::move(apply)});
    } else {
        // A target gone and another made at its address takes the entry over.
        found->Target = target;
        found->Apply = std::move(apply);
    }
    if (!timer_.isActive())
        timer_.start();
}

void FrameFold::Flush()
{
    timer_.stop();
    const QList<QObject*> order = std::exchange(order_, {});
    const QHash<QObject*, Entry> pending = std::exchange(pending_, {});
    for (QObject* target : order) {
        const Entry entry = pending.value(target);
        if (entry.Target && entry.Apply)
            entry.Apply();
    }
}

BlockColumn::BlockColumn(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BlockColumn::Insert(int index, QWidget* block)
{
    block->setParent(this);
    blocks_.insert(std::clamp(index, 0, Count()), block);
    // Shown with the column when the column is not showing yet.
    if (isVisible())
        block->show();
    Relayout();
}

void BlockColumn::RemoveAt(int index)
{
    if (index < 0 || index >= Count())
        return;
    delete blocks_.takeAt(index);
    Relayout();
}

void BlockColumn::Clear()
{
    qDeleteAll(std::exchange(blocks_, {}));
    Relayout();
}

void BlockColumn::Relayout()
{
    // Placed once the column has its width, after the changes of this turn of the loop:
    // blocks measured at a width they never get would lay their text out for nothing.
    updateGeometry();
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

namespace {
int BlockHeight(const QWidget* block, int width)
{
    return block->hasHeightForWidth() ? block->heightForWidth(width) : block->sizeHint().height();
}
} // namespace

int BlockColumn::heightForWidth(int width) const
{
    // Nothing is measured before the column shows: a hidden bubble still has its
    // default size, and its text laid out at that width would be laid out for nothing.
    if (!isVisible())
        return 0;
    int height = 0;
    for (const QWidget* block : blocks_)
        height += BlockHeight(block, width);
    return height;
}

QSize BlockColumn::sizeHint() const
{
    // The height as placed; a layout asks heightForWidth for the height at a width.
    int height = 0;
    for (const QWidget* block : blocks_)
        height += block->height();
    // The width it has: a layout that asks for the height at the hinted width then asks
    // at the width the blocks are already laid out at.
    return {std::max(width(), 200), isVisible() ? height : 0};
}

bool BlockColumn::event(QEvent* event)
{
    // A block that changed asks its parent to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        Place();
    } else if (event->type() == QEvent::Show) {
        updateGeometry();
        Place();
    }
    return QWidget::event(event);
}

void BlockColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}

void BlockColumn::Place()
{
    if (!isVisible())
        return;
    const int width = this->width();
    int y = 0;
    for (QWidget* block : blocks_) {
        const QRect place(0, y, width, BlockHeight(block, width));
        if (block->geometry() != place)
            block->setGeometry(place);
        y += place.height();
    }
}

ShadedBox::ShadedBox(Shade shade, QWidget* parent)
    : QFrame(parent)
    , shade_(shade)
{
    setFrameShape(QFrame::NoFrame);
}

void ShadedBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool fill = shade_ == Shade::Code || StyleClass::Has(this, QStringLiteral("user")) || StyleClass::Has(this, QStringLiteral("action"));
    const bool edge = shade_ == Shade::Bubble && !StyleClass::Has(this, QStringLiteral("user"));
    const qreal radius = shade_ == Shade::Code ? 4 : 6;
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A long answer's box is far taller than what is drawn: the part outside the exposed
    // band (with room for the pen and the corners) is left out of the path, so a frame
    // costs the same however long the answer already is.
    const QRectF band = QRectF(event->rect()).adjusted(0, -2 * radius - 2, 0, 2 * radius + 2);
    box.setTop(std::max(box.top(), band.top()));
    box.setBottom(std::min(box.bottom(), band.bottom()));
    if (box.height() <= 0)
        return QFrame::paintEvent(event);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    if (fill)
        painter.fillPath(path, ChromeShade(palette()));
    if (edge) {
        painter.setPen(QPen(EdgeShade(palette()), 1));
        painter.drawPath(path);
    }
    QFrame::paintEvent(event);
}

QToolButton* IconButton(QStringView icon, const QString& toolTip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    StyleClass::Add(button, QStringLiteral("icon"));
    button->setIcon(Styles::TarnwickStyles::Icon(icon));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

AssistantBlockWidget::AssistantBlockWidget(AssistantBlockViewModel* block, FrameFold* fold,
    std::function<void(const QString&)> copyText, QWidget* parent)
    : QWidget(parent)
    , block_(block)
    , fold_(fold)
    , copyText_(std::move(copyText))
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 6);
    isCode_ = block->IsCode();
    Build();
    connect(block, &ViewModels::ViewModelBase::PropertyChanged, this, [this](const QString&) {
        fold_->Schedule(this, [this] { Sync(); });
    });
}

void AssistantBlockWidget::Sync()
{
    if (!block_)
        return;
    if (block_->IsCode() != isCode_) {
        isCode_ = block_->IsCode();
        Build();
    } else {
        Show();
    }
}

void AssistantBlockWidget::Build()
{
    delete content_;
    prose_ = nullptr;
    code_ = nullptr;
    language_ = nullptr;
    if (!isCode_) {
        prose_ = new InlineCode(this);
        content_ = prose_;
    } else {
        auto* box = new ShadedBox(ShadedBox::Shade::Code, this);
        StyleClass::Add(box, QStringLiteral("code"));
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(8, 6, 8, 6);
        rows->setSpacing(0);
        QHBoxLayout* head = Row(rows, 8);
        language_ = Plain(QString(), box);
        StyleClass::Add(language_, QStringLiteral("column"));
        head->addWidget(language_, 1, Qt::AlignVCenter);
        QToolButton* copy = IconButton(Styles::IconKey::Copy, QStringLiteral("Copy the code"), QStringLiteral("Copy"), box);
        connect(copy, &QToolButton::clicked, this, [this] {
            if (block_ && copyText_)
                copyText_(block_->Text.Get());
        });
        head->addWidget(copy);
        // Selectable like prose and filled the same way: a growing block adds its new
        // lines only. Long lines wrap at the box's width rather than running out of it.
        code_ = new InlineCode(box, InlineCode::Runs::Verbatim);
        code_->setFont(CodeFont(font()));
        rows->addSpacing(4);
        rows->addWidget(code_);
        content_ = box;
    }
    layout_->addWidget(content_);
    Show();
}

void AssistantBlockWidget::Show()
{
    if (!block_)
        return;
    if (prose_)
        prose_->SetText(block_->Text.Get());
    if (code_) {
        code_->SetText(block_->Text.Get());
        // The model wrote it after the fence: on its line, nothing in it hidden.
        language_->setText(ViewModels::VisibleText::OneLine(block_->Language.Get()));
    }
}

namespace {
// How tall an action's arguments and result grow before they scroll.
constexpr int MaximumViewHeight = 140;
} // namespace

AssistantBubble::AssistantBubble(AssistantMessageViewModel* message, FrameFold* fold, std::function<void()> copy,
    std::function<void(const QString&)> copyText, QWidget* parent)
    : QWidget(parent)
    , message_(message)
{
    auto* row = new QHBoxLayout(this);
    box_ = new ShadedBox(ShadedBox::Shade::Bubble, this);
    box_->setMaximumWidth(720);
    StyleClass::Add(box_, QStringLiteral("message"));
    StyleClass::Set(box_, QStringLiteral("user"), message->IsUser());
    StyleClass::Set(box_, QStringLiteral("assistant"), message->IsAnswer());
    StyleClass::Set(box_, QStringLiteral("action"), message->IsAction());
    // The box takes the whole width up to its maximum whatever it holds: a width that
    // followed the contents' size hints would change as an answer grows, and every
    // block above would wrap its text again.
    if (message->IsUser()) {
        row->setContentsMargins(40, 0, 0, 8);
        row->addStretch(0);
        row->addWidget(box_, 1);
    } else {
        row->setContentsMargins(0, 0, 40, 8);
        row->addWidget(box_, 1);
        row->addStretch(0);
    }

    auto* stack = new QVBoxLayout(box_);
    stack->setContentsMargins(10, 8, 10, 8);
    stack->setSpacing(4);

    QHBoxLayout* head = Row(stack, 8);
    who_ = Plain(message->Who(), box_);
    StyleClass::Add(who_, QStringLiteral("column"));
    head->addWidget(who_, 1, Qt::AlignVCenter);
    copy_ = IconButton(Styles::IconKey::Copy, QStringLiteral("Copy"), QStringLiteral("Copy"), box_);
    connect(copy_, &QToolButton::clicked, this, [copy] {
        if (copy)
            copy();
    });
    Bind::Visible(copy_, message->CanCopy);
    head->addWidget(copy_);

    thinking_ = Muted(QStringLiteral("Thinking..."), box_);
    stack->addWidget(thinking_);
    auto showThinking = [this] {
        if (message_)
            thinking_->setVisible(message_->IsAnswer() && message_->Text().isEmpty());
    };
    showThinking();
    connect(message, &ViewModels::ViewModelBase::PropertyChanged, this, [showThinking](const QString& name) {
        if (name == QLatin1String("Text"))
            showThinking();
    });

    // The arguments and the result come from the model and the tools: shown verbatim and
    // wrapped anywhere within the bubble, so a long unbroken token neither widens the
    // bubble nor loses the ends of its lines; past a few lines they scroll.
    arguments_ = new InlineCode(box_, InlineCode::Runs::Verbatim);
    arguments_->setFont(CodeFont(font()));
    arguments_->SetMuted(true);
    arguments_->SetMaximumViewHeight(MaximumViewHeight);
    StyleClass::Add(arguments_, QStringLiteral("muted"));
    arguments_->SetText(message->Arguments());
    arguments_->setVisible(message->IsAction());
    stack->addWidget(arguments_);

    // What a change will change, named by the host before the user decides: the whole
    // list, however long, so that nothing approved is out of sight above Run.
    changes_ = new InlineCode(box_, InlineCode::Runs::Verbatim);
    changes_->setFont(CodeFont(font()));
    auto showChanges = [this] {
        if (!message_)
            return;
        changes_->SetText(message_->Changes.Get());
        changes_->setVisible(!message_->Changes.Get().isEmpty());
    };
    showChanges();
    message->Changes.OnChanged(changes_, showChanges);
    stack->addWidget(changes_);

    decision_ = new QWidget(box_);
    auto* decision = new QVBoxLayout(decision_);
    decision->setContentsMargins(0, 0, 0, 0);
    decision->setSpacing(6);
    QHBoxLayout* buttons = Row(decision, 8);
    run_ = new QPushButton(QStringLiteral("Run"), decision_);
    StyleClass::Add(run_, QStringLiteral("accent"));
    Bind::Command(run_, message->RunCommand());
    skip_ = new QPushButton(QStringLiteral("Skip"), decision_);
    Bind::Command(skip_, message->SkipCommand());
    buttons->addWidget(run_);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    decision->addWidget(Muted(QStringLiteral("This changes something. Run it, skip it, or type what to do instead."), decision_, 12));
    Bind::Visible(decision_, message->IsPending);
    stack->addWidget(decision_);

    result_ = new InlineCode(box_, InlineCode::Runs::Verbatim);
    FontSize(result_, 12);
    result_->SetMaximumViewHeight(MaximumViewHeight);
    auto showResult = [this] {
        if (!message_)
            return;
        const Core::OptionalText& result = message_->Result.Get();
        result_->SetText(result.value_or(QString()));
        // An action's result shows once there is one: an empty result takes no room.
        result_->setVisible(message_->IsAction() && !Core::IsNullOrEmpty(result));
    };
    showResult();
    message->Result.OnChanged(result_, showResult);
    stack->addWidget(result_);

    blocks_ = new BlockColumn(box_);
    stack->addWidget(blocks_);
    FrameFold* blockFold = fold;
    const auto* list = &message->Blocks;
    auto make = [blockFold, copyText](AssistantBlockViewModel* block) { return new AssistantBlockWidget(block, blockFold, copyText); };
    auto follow = [column = blocks_, list, make] {
        column->Clear();
        for (int i = 0; i < list->Count(); ++i)
            column->Insert(i, make(list->At(i)));
    };
    follow();
    connect(list, &ViewModels::ObservableListSignals::Inserted, blocks_,
        [column = blocks_, list, make](int index) { column->Insert(index, make(list->At(index))); });
    connect(list, &ViewModels::ObservableListSignals::Removed, blocks_, [column = blocks_](int index) { column->RemoveAt(index); });
    connect(list, &ViewModels::ObservableListSignals::Reset, blocks_, follow);

    note_ = Muted(QString(), box_, 12);
    Bind::Text(note_, message->Note);
    Bind::Visible(note_, message->Note);
    stack->addWidget(note_);
}

AssistantBlockWidget* AssistantBubble::BlockAt(int index) const { return qobject_cast<AssistantBlockWidget*>(blocks_->At(index)); }

int AssistantBubble::BlockCount() const { return blocks_->Count(); }

} // namespace Tarnwick::Desktop::Views

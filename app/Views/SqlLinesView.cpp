#include "app/Views/SqlLinesView.h"

#include "app/Views/SqlLineBlock.h"
#include "desktop/Styles/TarnwickStyles.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

using Tarnwick::Desktop::Styles::TarnwickStyles;

// One line laid out without wrapping; the caller draws or measures it.
void LayOut(QTextLayout& layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace

SqlLinesView::SqlLinesView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFont(SqlLineBlock::CodeFont());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    UpdateScrollBars();
}

SqlLinesView::~SqlLinesView()
{
    // A long script's lines are hundreds of thousands of small allocations: freed on the
    // pool, so that closing its window does not hold up the UI. Nothing here is tied to
    // this thread.
    if (lines_.size() > 1000)
        QThreadPool::globalInstance()->start([lines = std::exchange(lines_, {})] {});
}

void SqlLinesView::SetLines(QList<SqlLine> lines)
{
    lines_ = std::move(lines);
    marks_.clear();
    anchor_ = cursor_ = Position{};
    // The width comes from the longest line in characters (the font is monospace), so
    // that nothing lays out the whole script; lines painted wider widen it.
    widestColumns_ = 0;
    for (int i = 0; i < lines_.size(); ++i)
        widestColumns_ = std::max(widestColumns_, LineLength(i));
    widestPainted_ = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
    Q_EMIT SelectionChanged();
}

void SqlLinesView::SetMarks(QList<bool> marks)
{
    marks_ = std::move(marks);
    viewport()->update();
}

void SqlLinesView::SetMarkColours(const QColor& light, const QColor& dark)
{
    markLight_ = light;
    markDark_ = dark;
    viewport()->update();
}

void SqlLinesView::SetTextMargins(const QMargins& margins)
{
    margins_ = margins;
    UpdateScrollBars();
    viewport()->update();
}

int SqlLinesView::LineLength(int line) const
{
    int length = 0;
    for (const SqlPiece& piece : lines_[line].Pieces)
        length += int(piece.Text.size());
    return length;
}

QString SqlLinesView::LineText(int line) const
{
    return line >= 0 && line < lines_.size() ? lines_[line].Text() : QString();
}

int SqlLinesView::LineHeight() const
{
    return std::max(1, QFontMetrics(font()).height());
}

int SqlLinesView::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int SqlLinesView::VisibleLineCount() const
{
    const int height = viewport()->height() - margins_.top() - margins_.bottom();
    return std::max(1, height / LineHeight());
}

void SqlLinesView::UpdateScrollBars()
{
    const int count = int(lines_.size());
    const int visible = VisibleLineCount();
    verticalScrollBar()->setRange(0, std::max(0, count - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);

    const QFontMetrics metrics(font());
    const int estimated = widestColumns_ * metrics.horizontalAdvance(QLatin1Char('M'));
    const int content = margins_.left() + std::max(estimated, widestPainted_) + margins_.right();
    horizontalScrollBar()->setRange(0, std::max(0, content - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(std::max(1, metrics.horizontalAdvance(QLatin1Char('M')) * 3));
}

void SqlLinesView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void SqlLinesView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widestPainted_ = 0;
        UpdateScrollBars();
    }
    // Colours are read from the palette at every paint, so a theme switch recolours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        viewport()->update();
}

void SqlLinesView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const SqlColours& sql = SqlColours::For(colours);
    const QColor mark = TarnwickStyles::IsDark(colours) ? markDark_ : markLight_;
    const int lineHeight = LineHeight();
    const int width = viewport()->width();
    const int height = viewport()->height();
    const qreal left = margins_.left() - horizontalScrollBar()->value();
    const Position begin = std::min(anchor_, cursor_);
    const Position end = std::max(anchor_, cursor_);

    QTextLayout::FormatRange selected;
    selected.format.setBackground(colours.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    selected.format.setForeground(colours.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));

    painter.setPen(colours.color(QPalette::Text));
    int widest = widestPainted_;
    int painted = 0;
    for (int i = FirstVisibleLine(), y = margins_.top(); i < lines_.size() && y < height; ++i, y += lineHeight) {
        ++painted;
        if (mark.isValid() && IsMarked(i))
            painter.fillRect(QRect(0, y, width, lineHeight), mark);
        const QString text = lines_[i].Text();
        QTextLayout layout(text, font());
        layout.setFormats(SqlLineBlock::RunsOf(lines_[i], sql));
        LayOut(layout);
        QList<QTextLayout::FormatRange> selections;
        if (HasSelection() && i >= begin.Line && i <= end.Line) {
            selected.start = i == begin.Line ? begin.Column : 0;
            selected.length = (i == end.Line ? end.Column : int(text.size())) - selected.start;
            if (selected.length > 0)
                selections.append(selected);
            // A selected line break shows as a narrow block after the line's text.
            if (i < end.Line) {
                const qreal x = left + layout.lineAt(0).naturalTextWidth();
                painter.fillRect(QRectF(x, y, QFontMetrics(font()).averageCharWidth(), lineHeight), selected.format.background());
            }
        }
        layout.draw(&painter, QPointF(left, y), selections);
        widest = std::max(widest, int(std::ceil(layout.lineAt(0).naturalTextWidth())));
        if (i == cursor_.Line && hasFocus()) {
            const qreal x = left + layout.lineAt(0).cursorToX(cursor_.Column);
            painter.fillRect(QRectF(x, y, 1, lineHeight), colours.color(QPalette::Text));
        }
    }
    linesPainted_ = painted;
    if (widest > widestPainted_) {
        widestPainted_ = widest;
        // Not from inside the paint: the scroll bar's change asks for another paint.
        QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
    }
}

SqlLinesView::Position SqlLinesView::PositionAt(const QPoint& point) const
{
    if (lines_.isEmpty())
        return {};
    const int offset = point.y() - margins_.top();
    const int line = std::clamp(FirstVisibleLine() + (offset < 0 ? -1 : offset / LineHeight()), 0, int(lines_.size()) - 1);
    QTextLayout layout(LineText(line), font());
    LayOut(layout);
    const qreal x = point.x() - margins_.left() + horizontalScrollBar()->value();
    return {line, layout.lineAt(0).xToCursor(x)};
}

qreal SqlLinesView::LineX(int line, int column) const
{
    QTextLayout layout(LineText(line), font());
    LayOut(layout);
    return layout.lineAt(0).cursorToX(column);
}

SqlLinesView::Position SqlLinesView::Clamp(Position position) const
{
    if (lines_.isEmpty())
        return {};
    position.Line = std::clamp(position.Line, 0, int(lines_.size()) - 1);
    position.Column = std::clamp(position.Column, 0, LineLength(position.Line));
    return position;
}

void SqlLinesView::Select(Position anchor, Position cursor)
{
    anchor = Clamp(anchor);
    cursor = Clamp(cursor);
    if (anchor == anchor_ && cursor == cursor_)
        return;
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
    Q_EMIT SelectionChanged();
}

void SqlLinesView::SelectAll()
{
    if (lines_.isEmpty())
        return;
    const int last = int(lines_.size()) - 1;
    Select({0, 0}, {last, LineLength(last)});
}

QString SqlLinesView::SelectedText() const
{
    const Position begin = std::min(anchor_, cursor_);
    const Position end = std::max(anchor_, cursor_);
    if (begin == end || lines_.isEmpty())
        return QString();
    QString text;
    for (int i = begin.Line; i <= end.Line; ++i) {
        const QString line = LineText(i);
        const int from = i == begin.Line ? begin.Column : 0;
        const int to = i == end.Line ? end.Column : int(line.size());
        text += QStringView(line).mid(from, to - from);
        if (i < end.Line)
            text += u'\n';
    }
    return text;
}

void SqlLinesView::Copy() const
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void SqlLinesView::ScrollToLine(int line)
{
    const int first = FirstVisibleLine();
    const int visible = VisibleLineCount();
    if (line < first)
        verticalScrollBar()->setValue(line);
    else if (line >= first + visible)
        verticalScrollBar()->setValue(line - visible + 1);
}

void SqlLinesView::EnsureCursorVisible()
{
    ScrollToLine(cursor_.Line);
    const qreal x = margins_.left() + LineX(cursor_.Line, cursor_.Column);
    QScrollBar* bar = horizontalScrollBar();
    const int room = viewport()->width();
    if (x - bar->value() < margins_.left())
        bar->setValue(int(x) - margins_.left());
    else if (x - bar->value() > room - margins_.right() - 2)
        bar->setValue(int(std::ceil(x)) - room + margins_.right() + 2);
}

void SqlLinesView::MoveCursor(Position to, bool extend)
{
    to = Clamp(to);
    Select(extend ? anchor_ : to, to);
    EnsureCursorVisible();
}

void SqlLinesView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (lines_.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int last = int(lines_.size()) - 1;
    const int page = VisibleLineCount();
    const Position at = cursor_;
    auto step = [this, at](bool forward) -> Position {
        const QString text = LineText(at.Line);
        if (forward) {
            if (at.Column >= text.size())
                return at.Line < lines_.size() - 1 ? Position{at.Line + 1, 0} : at;
            QTextLayout layout(text, font());
            return {at.Line, layout.nextCursorPosition(at.Column)};
        }
        if (at.Column == 0)
            return at.Line > 0 ? Position{at.Line - 1, LineLength(at.Line - 1)} : at;
        QTextLayout layout(text, font());
        return {at.Line, layout.previousCursorPosition(at.Column)};
    };
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        std::function<Position()> to;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, [&] { return step(true); }},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, [&] { return step(false); }},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, [&] { return Position{at.Line + 1, at.Column}; }},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, [&] { return Position{at.Line - 1, at.Column}; }},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, [&] { return Position{at.Line + page, at.Column}; }},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, [&] { return Position{at.Line - page, at.Column}; }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, [&] { return Position{at.Line, 0}; }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, [&] { return Position{at.Line, LineLength(at.Line)}; }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [&] { return Position{0, 0}; }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [&] { return Position{last, LineLength(last)}; }},
    };
    for (const Move& move : moves) {
        const bool select = event->matches(move.select);
        if (select || event->matches(move.move)) {
            MoveCursor(move.to(), select);
            return;
        }
    }
    // Enter, Escape and the rest belong to the window.
    QAbstractScrollArea::keyPressEvent(event);
}

void SqlLinesView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    MoveCursor(PositionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void SqlLinesView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons().testFlag(Qt::LeftButton))
        MoveCursor(PositionAt(event->position().toPoint()), true);
}

void SqlLinesView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lines_.isEmpty())
        return;
    // The word under the pointer, by the tokenizer's own idea of a word.
    const Position at = PositionAt(event->position().toPoint());
    const QString text = LineText(at.Line);
    int from = at.Column;
    int to = at.Column;
    while (from > 0 && SqlTokens::IsWordCharacter(text, from - 1))
        --from;
    while (SqlTokens::IsWordCharacter(text, to))
        ++to;
    Select({at.Line, from}, {at.Line, to});
}

void SqlLinesView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void SqlLinesView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views

#include "assistant/ui/InlineCode.h"

#include "assistant/ui/AssistantBlocks.h"
#include "assistant/ui/VisibleText.h"
#include "desktop/Styles/TarnwickStyles.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace Tarnwick::Desktop::Views {

InlineCode::InlineCode(QWidget* parent, Runs runs)
    : QTextEdit(parent)
    , runs_(runs)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    // Selecting and copying only: no link is ever followed from model output.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
}

const QStringList& InlineCode::MonospaceFamilies()
{
    static const QStringList families = QStringLiteral("Cascadia Mono, Consolas, Menlo, DejaVu Sans Mono, monospace")
                                            .split(QStringLiteral(", "));
    return families;
}

void InlineCode::SetText(const QString& text)
{
    text_ = text;
    Show(false);
}

void InlineCode::SetMuted(bool muted)
{
    if (muted_ == muted)
        return;
    muted_ = muted;
    Show(true);
}

void InlineCode::SetMaximumViewHeight(int pixels)
{
    capped_ = true;
    setMaximumHeight(pixels);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

namespace {
// Whether what shows for text stays the same once more text follows it: not when it ends
// with half of a surrogate pair or with a carriage return that a line feed may follow.
bool EndsSettled(const QString& text)
{
    return text.isEmpty() || (!text.back().isHighSurrogate() && text.back() != u'\r');
}
} // namespace

void InlineCode::Show(bool whole)
{
    using ViewModels::VisibleText::Piece;
    const QList<ViewModels::AssistantSpan> spans = runs_ == Runs::Prose ? ViewModels::AssistantBlocks::Spans(text_)
        : text_.isEmpty()                                                 ? QList<ViewModels::AssistantSpan>{}
                                                                          : QList<ViewModels::AssistantSpan>{{false, text_}};
    // The runs the new text keeps as they are; a growing plain run keeps what it had.
    // Positions count what the document holds, where a hidden character is its escape.
    qsizetype kept = 0;
    int position = 0;
    if (!whole) {
        while (kept < spans.size() && kept < shown_.size() && spans[kept] == shown_[kept])
            position += int(shownSizes_[kept++]);
    }
    if (kept == spans.size() && kept == shown_.size())
        return;
    qsizetype grownFrom = 0;
    if (!whole && kept < spans.size() && kept + 1 == shown_.size() && !spans[kept].IsCode && !shown_[kept].IsCode
        && spans[kept].Text.startsWith(shown_[kept].Text) && EndsSettled(shown_[kept].Text)) {
        grownFrom = shown_[kept].Text.size();
        position += int(shownSizes_[kept]);
    }

    QTextCharFormat plain;
    mutedShade_ = muted_ ? Styles::TarnwickStyles::MutedColor(palette()) : QColor();
    if (muted_)
        plain.setForeground(mutedShade_);
    QTextCharFormat code;
    code.setFontFamilies(MonospaceFamilies());
    code.setFontStyleHint(QFont::Monospace);
    shade_ = palette().brush(QPalette::AlternateBase);
    code.setBackground(shade_);
    // An escape stands apart from the text around it: a character that shows nothing is
    // named in the error colour, so a typed "\u200B" never reads as a hidden one.
    escapeShade_ = Styles::TarnwickStyles::ErrorColor(palette());
    const auto escapeOf = [this](QTextCharFormat format) {
        format.setForeground(escapeShade_);
        format.setFontFamilies(MonospaceFamilies());
        format.setFontStyleHint(QFont::Monospace);
        return format;
    };
    const QTextCharFormat plainEscape = escapeOf(plain);
    const QTextCharFormat codeEscape = escapeOf(code);
    if (position == 0)
        clear();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (position > 0) {
        cursor.setPosition(position);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    QList<qsizetype> sizes = shownSizes_.mid(0, kept);
    for (qsizetype i = kept; i < spans.size(); ++i) {
        const bool isCode = spans[i].IsCode;
        const QStringView text = i == kept && grownFrom > 0 ? QStringView(spans[i].Text).mid(grownFrom)
                                                              : QStringView(spans[i].Text);
        qsizetype size = i == kept && grownFrom > 0 ? shownSizes_[kept] : 0;
        for (const Piece& piece : ViewModels::VisibleText::Pieces(text)) {
            cursor.insertText(piece.Text, piece.IsEscape ? (isCode ? codeEscape : plainEscape) : (isCode ? code : plain));
            size += piece.Text.size();
        }
        sizes.append(size);
    }
    cursor.endEditBlock();
    // The view's own cursor followed the inserted text to the end; a view that scrolls
    // opens at the start of what it shows.
    if (capped_)
        moveCursor(QTextCursor::Start);
    shown_ = spans;
    shownSizes_ = std::move(sizes);
    measured_.clear();
    updateGeometry();
}

int InlineCode::heightForWidth(int width) const
{
    // Hidden (a block not shown yet, at a size no layout gave it): one line stands in
    // until it shows, when its layout asks again at the width it really has.
    if (!isVisible())
        return fontMetrics().lineSpacing() + 2 * frameWidth();
    // A layout pass asks many times for the same width; laying the whole text out again
    // for each would make a long answer crawl.
    if (const auto known = measured_.constFind(width); known != measured_.cend())
        return *known;
    QTextDocument* doc = document();
    const qreal textWidth = std::max(1, width - 2 * frameWidth());
    int height = 0;
    if (doc->textWidth() == textWidth) {
        // Already laid out at that width: the width it is shown at.
        height = int(std::ceil(doc->size().height())) + 2 * frameWidth();
    } else {
        const qreal old = doc->textWidth();
        doc->setTextWidth(textWidth);
        height = int(std::ceil(doc->size().height())) + 2 * frameWidth();
        doc->setTextWidth(old);
    }
    measured_.insert(width, height);
    return height;
}

QSize InlineCode::sizeHint() const
{
    // The width it was given: a layout that asks for the height at the hinted width then
    // finds the text already laid out there. (The bubble's width does not follow hints.)
    const int shownWidth = std::max(width(), 200);
    return {shownWidth, heightForWidth(shownWidth)};
}

QVariant InlineCode::loadResource(int, const QUrl&)
{
    return {};
}

void InlineCode::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        measured_.clear();
    // The code shade follows the palette; a change that leaves it as it was (a widget
    // polished by the style sheet) rebuilds nothing.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        && (palette().brush(QPalette::AlternateBase) != shade_
            || (muted_ && Styles::TarnwickStyles::MutedColor(palette()) != mutedShade_)
            || Styles::TarnwickStyles::ErrorColor(palette()) != escapeShade_))
        Show(true);
}

void InlineCode::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Only a new width changes the height this text needs.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace Tarnwick::Desktop::Views

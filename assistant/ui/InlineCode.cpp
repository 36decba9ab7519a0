#include "assistant/ui/InlineCode.h"

#include "assistant/ui/AssistantBlocks.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace Tarnwick::Desktop::Views {

InlineCode::InlineCode(QWidget* parent)
    : QTextEdit(parent)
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
    Show();
}

void InlineCode::Show()
{
    const QList<ViewModels::AssistantSpan> spans = ViewModels::AssistantBlocks::Spans(text_);
    const bool anyCode = std::any_of(spans.begin(), spans.end(), [](const auto& span) { return span.IsCode; });
    if (!anyCode) {
        // The whole text as it stands, an unpaired backtick included.
        setPlainText(text_);
    } else {
        clear();
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        QTextCharFormat plain;
        QTextCharFormat code;
        code.setFontFamilies(MonospaceFamilies());
        code.setFontStyleHint(QFont::Monospace);
        code.setBackground(palette().brush(QPalette::AlternateBase));
        for (const auto& span : spans)
            cursor.insertText(span.Text, span.IsCode ? code : plain);
        cursor.endEditBlock();
    }
    measured_.clear();
    updateGeometry();
}

int InlineCode::heightForWidth(int width) const
{
    // A layout pass asks many times for the same width; laying the whole text out again
    // for each would make a long answer crawl.
    if (const auto known = measured_.constFind(width); known != measured_.cend())
        return *known;
    QTextDocument* doc = document();
    const qreal old = doc->textWidth();
    doc->setTextWidth(std::max(1, width - 2 * frameWidth()));
    const int height = int(std::ceil(doc->size().height())) + 2 * frameWidth();
    doc->setTextWidth(old);
    measured_.insert(width, height);
    return height;
}

QSize InlineCode::sizeHint() const
{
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
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        Show();
}

void InlineCode::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Only a new width changes the height this text needs.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace Tarnwick::Desktop::Views

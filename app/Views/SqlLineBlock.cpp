#include "app/Views/SqlLineBlock.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

namespace Tarnwick::SchemaCompare::Desktop::Views {

QString SqlLineBlock::ClassOf(SqlTokenKind kind)
{
    return kind == SqlTokenKind::Plain ? QString() : SqlTokenKindName(kind).toLower();
}

QList<QTextLayout::FormatRange> SqlLineBlock::RunsOf(const SqlLine& line, const SqlColours& colours)
{
    QList<QTextLayout::FormatRange> runs;
    runs.reserve(line.Pieces.size());
    int start = 0;
    for (const SqlPiece& piece : line.Pieces) {
        QTextLayout::FormatRange run;
        run.start = start;
        run.length = int(piece.Text.size());
        if (piece.Kind != SqlTokenKind::Plain) {
            run.format.setProperty(ClassProperty, ClassOf(piece.Kind));
            run.format.setForeground(colours.Of(piece.Kind, QColor()));
        }
        runs.append(run);
        start += run.length;
    }
    return runs;
}

QFont SqlLineBlock::CodeFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    return font;
}

SqlLineBlock::SqlLineBlock(QWidget* parent)
    : QWidget(parent)
{
    setFont(CodeFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

SqlLineBlock::~SqlLineBlock() = default;

void SqlLineBlock::SetLine(std::optional<SqlLine> line)
{
    line_ = std::move(line);
    Rebuild();
    updateGeometry();
    update();
}

void SqlLineBlock::Rebuild()
{
    // New runs every time, so nothing of an earlier line or palette survives.
    text_ = line_ ? line_->Text() : QString();
    runs_ = line_ ? RunsOf(*line_, SqlColours::For(palette())) : QList<QTextLayout::FormatRange>();
}

void SqlLineBlock::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        Rebuild();
        update();
    } else if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

QSize SqlLineBlock::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text_), metrics.height());
}

QSize SqlLineBlock::minimumSizeHint() const
{
    return QSize(0, QFontMetrics(font()).height());
}

void SqlLineBlock::paintEvent(QPaintEvent*)
{
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(runs_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views

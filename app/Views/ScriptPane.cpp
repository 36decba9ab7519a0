#include "app/Views/ScriptPane.h"

#include "app/Views/SqlColours.h"
#include "app/Views/SqlLinesView.h"
#include "app/Views/ViewText.h"

#include "desktop/Views/StyleClass.h"

#include <QLabel>
#include <QStackedLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace StyleClass = ::Tarnwick::Desktop::Views::StyleClass;

ScriptPane::ScriptPane(Side side, QWidget* parent)
    : QFrame(parent)
    , side_(side)
    , stack_(new QStackedLayout(this))
    , missing_(ViewText::Plain(side == Side::Source ? QStringLiteral("Not in the source.") : QStringLiteral("Not in the target."), this,
          {QStringLiteral("muted")}))
    , lines_(new SqlLinesView(this))
{
    StyleClass::Add(this, QStringLiteral("script"));
    missing_->setContentsMargins(12, 8, 12, 8);
    missing_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lines padded 8 on either side, the list 6 from the top and the bottom.
    lines_->SetTextMargins(QMargins(8, 6, 8, 6));
    lines_->SetMarkColours(MarkColour(side, false), MarkColour(side, true));
    lines_->setFrameShape(QFrame::NoFrame);
    stack_->addWidget(missing_);
    stack_->addWidget(lines_);
}

ScriptPane::~ScriptPane() = default;

QColor ScriptPane::MarkColour(Side side, bool dark)
{
    const SqlColours& colours = dark ? SqlColours::Dark() : SqlColours::Light();
    return side == Side::Source ? colours.LineAdded : colours.LineRemoved;
}

void ScriptPane::Show(ViewModels::ObjectResultViewModel* object)
{
    const bool present = object && (side_ == Side::Source ? object->InSource() : object->InTarget());
    QList<SqlLine> lines;
    QList<bool> marks;
    if (present) {
        // Worked out once per object, on its first showing.
        const ViewModels::ObjectResultViewModel::ScriptLines shown = side_ == Side::Source ? object->SourceLines() : object->TargetLines();
        lines.reserve(shown.size());
        marks.reserve(shown.size());
        for (const ViewModels::ScriptLineViewModel& line : shown) {
            lines.append(line.Line);
            marks.append(line.Differs);
        }
    }
    lines_->SetLines(std::move(lines));
    lines_->SetMarks(std::move(marks));
    stack_->setCurrentWidget(present ? static_cast<QWidget*>(lines_) : missing_);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views

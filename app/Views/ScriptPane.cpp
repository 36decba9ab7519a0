#include "app/Views/ScriptPane.h"

#include "app/Views/SqlColours.h"
#include "app/Views/ViewText.h"

#include "desktop/Views/StyleClass.h"

#include <QEvent>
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
    , lines_(new QWidget(this))
{
    StyleClass::Add(this, QStringLiteral("script"));
    missing_->setContentsMargins(12, 8, 12, 8);
    missing_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack_->addWidget(missing_);
    stack_->addWidget(lines_);
}

ScriptPane::~ScriptPane() = default;

void ScriptPane::Show(ViewModels::ObjectResultViewModel* object)
{
    const bool present = object && (side_ == Side::Source ? object->InSource() : object->InTarget());
    stack_->setCurrentWidget(present ? lines_ : static_cast<QWidget*>(missing_));
    Recolour();
}

void ScriptPane::Recolour()
{
}

void ScriptPane::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        Recolour();
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views

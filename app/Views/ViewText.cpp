#include "app/Views/ViewText.h"

#include "desktop/Views/StyleClass.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views::ViewText {

namespace StyleClass = ::Tarnwick::Desktop::Views::StyleClass;

QLabel* Plain(const QString& text, QWidget* parent, const QStringList& classes)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!classes.isEmpty())
        StyleClass::SetAll(label, classes);
    return label;
}

QLabel* Wrapped(const QString& text, QWidget* parent, const QStringList& classes)
{
    QLabel* label = Plain(text, parent, classes);
    label->setWordWrap(true);
    return label;
}

QLabel* Selectable(const QString& text, QWidget* parent, const QStringList& classes)
{
    QLabel* label = Wrapped(text, parent, classes);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

void SetPixelSize(QWidget* widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

void SetWeight(QWidget* widget, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setWeight(weight);
    widget->setFont(font);
}

QVBoxLayout* Stack(int spacing)
{
    auto* stack = new QVBoxLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}


} // namespace Tarnwick::SchemaCompare::Desktop::Views::ViewText

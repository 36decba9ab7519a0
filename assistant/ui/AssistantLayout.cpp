#include "assistant/ui/AssistantLayout.h"

#include "desktop/Views/StyleClass.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views::AssistantLayout {

QLabel* Plain(const QString& text, QWidget* parent, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(wrap);
    label->setText(text);
    return label;
}

QLabel* Strong(const QString& text, QWidget* parent)
{
    QLabel* label = Plain(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* Muted(const QString& text, QWidget* parent, int pixelSize)
{
    QLabel* label = Plain(text, parent, true);
    StyleClass::Add(label, QStringLiteral("muted"));
    if (pixelSize > 0)
        FontSize(label, pixelSize);
    return label;
}

QVBoxLayout* Stack(QBoxLayout* outer, int spacing)
{
    auto* stack = new QVBoxLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    outer->addLayout(stack);
    return stack;
}

QHBoxLayout* Row(QBoxLayout* outer, int spacing)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    outer->addLayout(row);
    return row;
}

void FontSize(QWidget* widget, int pixelSize)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

} // namespace Tarnwick::Desktop::Views::AssistantLayout

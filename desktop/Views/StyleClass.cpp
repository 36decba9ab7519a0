#include "desktop/Views/StyleClass.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace Tarnwick::Desktop::Views::StyleClass {

QStringList Of(const QWidget* widget)
{
    if (!widget)
        return {};
    const QVariant value = widget->property(PropertyName);
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList();
    return value.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool Has(const QWidget* widget, const QString& name)
{
    return Of(widget).contains(name);
}

void Set(QWidget* widget, const QString& name, bool on)
{
    if (!widget || name.isEmpty())
        return;
    QStringList names = Of(widget);
    if (names.contains(name) == on)
        return;
    if (on)
        names.append(name);
    else
        names.removeAll(name);
    SetAll(widget, names);
}

void SetAll(QWidget* widget, const QStringList& names)
{
    if (!widget)
        return;
    const QVariant old = widget->property(PropertyName);
    if (old.metaType().id() == QMetaType::QStringList && old.toStringList() == names)
        return;
    widget->setProperty(PropertyName, names);
    Repolish(widget);
}

void Repolish(QWidget* widget)
{
    if (!widget)
        return;
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        // Windows parented to this widget (its dialogs) are not inside it.
        if (child->window() != widget->window())
            continue;
        QStyle* childStyle = child->style();
        childStyle->unpolish(child);
        childStyle->polish(child);
    }
    widget->updateGeometry();
    widget->update();
}

} // namespace Tarnwick::Desktop::Views::StyleClass

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace Tarnwick::Desktop::Views {

// Style classes of a widget. A widget's classes are its dynamic property "class": a
// string list such as {"account", "accent"} (a text of names separated by blanks is
// read as well). The shared style sheet matches a class with the attribute selector
// [class~="name"] (Qt joins a list with blanks and looks for one word of it), so a
// widget can carry several classes at once.
//
// Qt applies a style sheet when a widget is polished and not again when a dynamic
// property changes; every change made here therefore re-polishes the widget and the
// widgets inside it (a selector may look at a class on an ancestor).
namespace StyleClass {

inline constexpr const char* PropertyName = "class";

QStringList Of(const QWidget* widget);
bool Has(const QWidget* widget, const QString& name);
// Adds or removes one class; re-polishes only when the list really changed.
void Set(QWidget* widget, const QString& name, bool on);
inline void Add(QWidget* widget, const QString& name) { Set(widget, name, true); }
inline void Remove(QWidget* widget, const QString& name) { Set(widget, name, false); }
// Replaces the whole list.
void SetAll(QWidget* widget, const QStringList& names);
// Applies the style sheet again to the widget and everything inside it.
void Repolish(QWidget* widget);

} // namespace StyleClass

} // namespace Tarnwick::Desktop::Views

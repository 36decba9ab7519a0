#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace Tarnwick::SchemaCompare::Desktop::Views::ViewText {

// A label that shows its text as it stands: names, scripts and server messages come
// from outside and must never be read as markup or links.
QLabel* Plain(const QString& text, QWidget* parent, const QStringList& classes = {});
// The same, wrapped.
QLabel* Wrapped(const QString& text, QWidget* parent, const QStringList& classes = {});
// Plain, wrapped text that the user can select and copy with the mouse or keyboard.
QLabel* Selectable(const QString& text, QWidget* parent, const QStringList& classes = {});

// Font size in pixels and weight, on top of what the style gives the widget.
void SetPixelSize(QWidget* widget, int pixels);
void SetWeight(QWidget* widget, QFont::Weight weight);

// A vertical stack without margins and with that spacing.
QVBoxLayout* Stack(int spacing);

} // namespace Tarnwick::SchemaCompare::Desktop::Views::ViewText

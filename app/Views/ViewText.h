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

// A tool tip that shows the text as it stands (Qt reads a tool tip as rich text when
// it looks like markup).
QString PlainToolTip(const QString& text);

// Font size in pixels and weight, on top of what the style gives the widget.
void SetPixelSize(QWidget* widget, int pixels);
void SetWeight(QWidget* widget, QFont::Weight weight);

// A vertical stack without margins and with that spacing.
QVBoxLayout* Stack(int spacing);

// The code font: the first installed of the families, 12 pixels.
QFont CodeFont();

} // namespace Tarnwick::SchemaCompare::Desktop::Views::ViewText

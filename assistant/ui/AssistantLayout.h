#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

// The small pieces the assistant's panel and settings window are made of. Every text
// label here is plain text: whatever the model or the provider sent shows as typed.
namespace Tarnwick::Desktop::Views::AssistantLayout {

// A label in plain text format; wrapping when asked.
QLabel* Plain(const QString& text, QWidget* parent, bool wrap = false);
// A semi-bold heading of a section.
QLabel* Strong(const QString& text, QWidget* parent);
// A muted, wrapping remark; at the given pixel size when not 0.
QLabel* Muted(const QString& text, QWidget* parent, int pixelSize = 0);
// A vertical stack with that spacing, added to the outer layout.
QVBoxLayout* Stack(QBoxLayout* outer, int spacing);
// A horizontal row with that spacing, added to the outer layout.
QHBoxLayout* Row(QBoxLayout* outer, int spacing);
// Sets the pixel size of a widget's font.
void FontSize(QWidget* widget, int pixelSize);

} // namespace Tarnwick::Desktop::Views::AssistantLayout

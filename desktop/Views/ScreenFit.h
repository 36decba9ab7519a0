#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace Tarnwick::Desktop::Views::ScreenFit {

// Every window opens within the working area of its screen (the screen less panels and
// docks), whatever the screen's size and scaling: the sizes a window asks for are kept
// where they fit and cut down to the room where they do not.

// The working area of the screen that holds the window, or will when it opens: its
// owner's screen for an owned window.
QRect Area(const QWidget* window);
// The room for the window's own area there: the working area less the frame that the
// desktop draws around the window (known once it has been shown; none before).
QSize Room(const QWidget* window);
// Sets the window's minimum size and resizes it to its opening size, each cut down to
// the room.
void Fit(QWidget* window, QSize opening, QSize minimum);
// Moves the window so that its frame lies inside the working area; a frame larger than
// the area keeps its top-left corner inside it.
void KeepInside(QWidget* window);

} // namespace Tarnwick::Desktop::Views::ScreenFit

#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace Tarnwick::Desktop::Views::ScreenFit {

// Every window opens within the working area of its screen (the screen less panels and
// docks), whatever the screen's size and scaling: the sizes a window asks for are kept
// where they fit and cut down to the room where they do not. What has to fit is the
// window with the frame that the window manager draws around it (title bar and
// borders), which Qt learns only once the window is framed: until then the frame of
// the last window framed stands in for it, and once a window's own frame is known the
// window is fitted again by it.

// The working area of the screen that holds the window, or will when it opens: its
// owner's screen for an owned window.
QRect Area(const QWidget* window);
// The frame's width on each side of the window: its own once the window manager has
// framed it; before that the last frame seen on any window (a window manager frames an
// application's windows alike); none while no window has been framed (no window
// manager, or no window shown yet).
QMargins Frame(const QWidget* window);
// Where the window's frame lies, or will lie once framed: before the window shows, the
// window manager puts the frame's corner where the window was moved to; on the screen,
// the frame lies around the window's own area.
QRect FrameRect(const QWidget* window);
// The room for the window's own area there: the working area less the frame.
QSize Room(const QWidget* window);
// Sets the window's minimum size and resizes it to its opening size, each cut down to
// the room; and fits it again by its own frame once that is known (Follow), then runs
// `framed` when given.
void Fit(QWidget* window, QSize opening, QSize minimum, std::function<void()> framed = {});
// Moves the window so that its frame lies inside the working area; a frame larger than
// the area keeps its top-left corner inside it.
void KeepInside(QWidget* window);
// Moves the window so that its frame is centred on the working area.
void Centre(QWidget* window);
// Moves the window so that its frame is centred on `area` (none when it is empty), then
// keeps the frame inside the working area.
void CentreOn(QWidget* window, const QRect& area);
// Moves the window so that its frame's top-left corner lies at `corner`, by the frame as
// Frame() knows it (Qt's own move counts the frame the widget last learnt, which may lag
// behind the one the window manager drew).
void MoveFrameTo(QWidget* window, QPoint corner);
// Runs `fit` each time the window manager gives the window a frame of other widths than
// the window was last fitted by (the first frame after it shows, or a frame that
// changes), then keeps the frame inside the working area. One follower per window: a
// second call replaces the first one's `fit`.
void Follow(QWidget* window, std::function<void()> fit);

} // namespace Tarnwick::Desktop::Views::ScreenFit

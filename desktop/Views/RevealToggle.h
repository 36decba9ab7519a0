#pragma once

#include <QIcon>

class QAction;
class QLineEdit;

namespace Tarnwick::Desktop::Views {

// The eye at the end of a password box: pressed, the box shows the typed characters;
// pressed again, bullets. It is one Tab after the box (Space presses it) and is named
// for what pressing it does now, "Show the password" or "Hide the password", which also
// tells its state; its tool tip says the same.
QAction* AddRevealToggle(QLineEdit* box, const QIcon& icon);

} // namespace Tarnwick::Desktop::Views

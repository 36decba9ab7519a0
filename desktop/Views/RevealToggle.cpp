#include "desktop/Views/RevealToggle.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace Tarnwick::Desktop::Views {

namespace {

void Name(QAction* reveal, bool shown)
{
    const QString text = shown ? QStringLiteral("Hide the password") : QStringLiteral("Show the password");
    reveal->setText(text);
    reveal->setToolTip(text);
}

} // namespace

QAction* AddRevealToggle(QLineEdit* box, const QIcon& icon)
{
    QAction* reveal = box->addAction(icon, QLineEdit::TrailingPosition);
    reveal->setCheckable(true);
    Name(reveal, false);
    QObject::connect(reveal, &QAction::toggled, box, [box, reveal](bool shown) {
        box->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        Name(reveal, shown);
    });
    // The box's buttons take no focus of their own: this one does, from Tab only.
    for (QObject* shown : reveal->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(shown))
            button->setFocusPolicy(Qt::TabFocus);
    return reveal;
}

} // namespace Tarnwick::Desktop::Views

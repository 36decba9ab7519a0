#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace Tarnwick::Desktop::ViewModels {
class AccountViewModel;
}

namespace Tarnwick::Desktop::Views {

// The account button of the main window and its drop-down menu: who is signed in,
// sign in, cancel a running sign-in, the settings, and sign out.
class AccountMenu final : public QWidget {
    Q_OBJECT

public:
    explicit AccountMenu(ViewModels::AccountViewModel* viewModel, QWidget* parent = nullptr);
    ~AccountMenu() override;

    QToolButton* Button() const { return button_; }
    QMenu* Menu() const { return menu_; }
    // Opens the menu below the button, its right edge on the button's.
    void OpenMenu();

Q_SIGNALS:
    // "Settings..." was chosen; the main window opens the settings window.
    void SettingsClick();

private:
    QToolButton* button_;
    QMenu* menu_;
};

} // namespace Tarnwick::Desktop::Views

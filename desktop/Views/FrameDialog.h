#pragma once

#include <QDialog>
#include <QFlags>
#include <QPointer>
#include <QPushButton>
#include <qcoro/qcorotask.h>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace Tarnwick::Desktop::Views {

// The dialog every window of the frame is made of: a fixed width, a height that
// follows the content (growing when, say, an error line appears), not resizable, owned
// by and centred on its owner window, kept out of the task bar (a dialog with an owner
// is a transient window), with a right-aligned row of buttons at the bottom.
//
// Keys: Enter presses the push button that has the focus, else the one default button
// (and nothing when there is none or it is disabled); when the keyboard would start on
// another push button it starts on the default button instead. Escape presses the cancel button, or does nothing without one. No button
// becomes the default on its own: Qt's "auto default" is switched off for every push
// button in the dialog when it is shown. The buttons of one row are equally tall.
//
// Result: CloseWith(true/false) closes with that result; closing by the window frame
// leaves no result.
//
//     auto* dialog = new FrameDialog(owner, tr("Settings"), 560);
//     dialog->Content()->addWidget(...);
//     auto* save = dialog->AddButton(QStringLiteral("Save"), FrameDialog::Accent | FrameDialog::Default);
//     std::optional<bool> result = co_await dialog->ShowModalAsync();
class FrameDialog : public QDialog {
    Q_OBJECT

public:
    enum ButtonRole {
        Plain = 0,
        Accent = 1,  // style class "accent": the main button
        Default = 2, // pressed by Enter
        Cancel = 4,  // pressed by Escape
    };
    Q_DECLARE_FLAGS(ButtonRoles, ButtonRole)

    // The content stack has a margin of 20 on every side; its spacing is the caller's.
    FrameDialog(QWidget* owner, const QString& title, int width);
    ~FrameDialog() override;

    // The vertical stack that holds the dialog's content, top to bottom.
    QVBoxLayout* Content() const noexcept { return content_; }

    // Adds a button to the right-aligned row at the bottom (made on the first call and
    // placed after everything added to Content so far; spacing 10 between buttons).
    QPushButton* AddButton(const QString& text, ButtonRoles roles = Plain, int minimumWidth = 0);
    // The row itself, for a dialog that puts more than buttons into it.
    QHBoxLayout* ButtonRow();

    // Makes the button the one pressed by Enter (nullptr: none).
    void SetDefaultButton(QPushButton* button);
    // Makes the button the one pressed by Escape (nullptr: none).
    void SetCancelButton(QPushButton* button);
    QPushButton* DefaultButton() const { return defaultButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

    // Closes with the given result.
    void CloseWith(bool result);
    // The result of the last showing: none while open or after closing by the frame.
    std::optional<bool> Result() const noexcept { return result_; }

    // Shows the dialog window-modal over its owner and completes when it closes (or is
    // destroyed), with Result(). The caller keeps ownership.
    QCoro::Task<std::optional<bool>> ShowModalAsync();

    // Sets the height from the content for the fixed width, no taller than the room on
    // the screen. Runs by itself whenever the layout changes; public for windows that
    // change content outside the layout.
    void FitHeight();
    // The width the dialog asked for, cut down to the room on its screen.
    void SetWidth(int width);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CentreOnOwner();
    void SwitchOffAutoDefault();
    void EqualiseButtonHeights();
    void PlaceFirstFocus();

    QVBoxLayout* content_;
    QHBoxLayout* buttonRow_ = nullptr;
    QPointer<QPushButton> defaultButton_;
    QPointer<QPushButton> cancelButton_;
    std::optional<bool> result_;
    int width_ = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FrameDialog::ButtonRoles)

} // namespace Tarnwick::Desktop::Views

#pragma once

#include "desktop/Views/FrameDialog.h"
#include "workspace/SqlPasswordAnswer.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace Tarnwick::SchemaCompare::Desktop::Views {

// Asks for the password of one SQL login on one server, optionally saying why (the
// server refused the last one). It answers only through OK with a password that is not
// empty; Cancel, Escape and the title bar give no answer. The box is emptied however
// the window closes, so the password stays in it no longer than needed.
class PasswordWindow : public Tarnwick::Desktop::Views::FrameDialog {
    Q_OBJECT

public:
    PasswordWindow(QWidget* owner, const QString& server, const QString& userName, const std::optional<QString>& reason);
    ~PasswordWindow() override;

    // The answer of the last showing: none unless it closed through OK.
    const std::optional<SqlPasswordAnswer>& Answer() const noexcept { return answer_; }
    // Shows the window modal over its owner and completes with Answer() when it closes.
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskAsync();

    void OnOk();
    void OnCancel();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* heading_;
    QLabel* reason_;
    QLineEdit* passwordBox_;
    QCheckBox* rememberBox_;
    std::optional<SqlPasswordAnswer> answer_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views

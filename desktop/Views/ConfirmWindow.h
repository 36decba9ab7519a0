#pragma once

#include "desktop/Views/FrameDialog.h"

class QLabel;

namespace Tarnwick::Desktop::Views {

// The yes/no question of the frame. "No" is both the default and the cancel button,
// so Enter and Escape both answer No; "Yes" (the accent button) must be pressed.
class ConfirmWindow final : public FrameDialog {
    Q_OBJECT

public:
    explicit ConfirmWindow(QWidget* owner);
    ~ConfirmWindow() override;

    void SetQuestion(const QString& question);
    void SetDetail(const QString& detail);

    QLabel* QuestionText() const noexcept { return questionText_; }
    QLabel* DetailText() const noexcept { return detailText_; }

private:
    void OnYes();
    void OnNo();

    QLabel* questionText_;
    QLabel* detailText_;
};

} // namespace Tarnwick::Desktop::Views

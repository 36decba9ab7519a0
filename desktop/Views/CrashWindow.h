#pragma once

#include "desktop/Views/FrameDialog.h"

#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Tarnwick::Desktop::Views {

// Shows a crash report with the means to pass it on: copy it, write to support, open
// the logs folder. lastTime: the report comes from the previous run.
class CrashWindow final : public FrameDialog {
    Q_OBJECT

public:
    CrashWindow(QWidget* owner, const QString& appName, const QString& report, bool lastTime);
    ~CrashWindow() override;

    // The application name, the version (empty when unknown) and "crash".
    const QString& MailSubject() const { return subject_; }

    QLabel* HeadingText() const { return headingText_; }
    QLabel* NoteText() const { return noteText_; }
    QPlainTextEdit* DetailsBox() const { return detailsBox_; }
    QPushButton* EmailButton() const { return emailButton_; }
    QLabel* StatusText() const { return statusText_; }

    void OnCopy();
    void OnEmail();
    void OnOpenLogs();
    void OnClose();

private:
    QString subject_;
    QLabel* headingText_;
    QLabel* noteText_;
    QPlainTextEdit* detailsBox_;
    QPushButton* emailButton_;
    QLabel* statusText_;
};

} // namespace Tarnwick::Desktop::Views

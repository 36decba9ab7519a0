#pragma once

#include "core/Text.h"
#include "desktop/Views/StatusHub.h"

#include <QLabel>
#include <QPointer>

namespace Tarnwick::Desktop::Views {

// A one-line outcome message. It reports its text to the window's hub; it shows the
// text itself only while the window has no status bar.
class StatusNote final : public QLabel {
    Q_OBJECT

public:
    explicit StatusNote(QWidget* parent = nullptr);
    ~StatusNote() override;

    const Core::OptionalText& Text() const { return text_; }
    void SetText(const Core::OptionalText& text);

private:
    void Rejoin();
    void Place();

    Core::OptionalText text_;
    QPointer<StatusHub> hub_;
    QMetaObject::Connection hubConnection_;
    AncestorWatch watch_;
};

} // namespace Tarnwick::Desktop::Views

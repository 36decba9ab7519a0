#pragma once

#include <QLabel>

namespace Tarnwick::Desktop::Views {

// A one-line label that cuts its text with a trailing ellipsis when it is too narrow,
// instead of widening its window. text() stays the whole text; with ShowFullTextAsToolTip
// the tool tip is the whole text as well. Style classes and the style sheet apply as
// to any QLabel.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    ~ElidedLabel() override;

    // The tool tip follows the text (the whole path of a folder, say).
    void SetShowFullTextAsToolTip(bool on);
    // The text as drawn now, ellipsis included.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool fullTextAsToolTip_ = false;
};

} // namespace Tarnwick::Desktop::Views

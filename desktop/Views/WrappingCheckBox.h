#pragma once

#include <QCheckBox>

namespace Tarnwick::Desktop::Views {

// A tick box whose caption wraps to the width it is given (at word boundaries, and
// inside a word that is wider than the room), as a wrapped label does; its height
// follows its width. A click anywhere on the box or its caption ticks it. text() is the
// caption as given, so the box reads as any other to a screen reader.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit WrappingCheckBox(const QString& caption, QWidget* parent = nullptr);
    ~WrappingCheckBox() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the caption starts: after the indicator and the style's spacing.
    int CaptionLeft() const;
};

} // namespace Tarnwick::Desktop::Views

#pragma once

#include <QLabel>

namespace Tarnwick::Desktop::Views {

// A label whose plain text wraps at word boundaries, and inside a word where one word is
// wider than the label (a long server name, a path): nothing is cut and the window never
// widens for it. Its height follows its width. Style classes and the style sheet apply as
// to any QLabel; text() stays the text as given.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);
    ~WrappingLabel() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The height the text takes in that width, wrapped anywhere if it must; the
    // wrapping check box lays out its caption with the same rule.
    static int TextHeight(const QString& text, const QFont& font, int width);
    // Draws the text so wrapped into the rectangle, in the painter's pen.
    static void DrawText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, Qt::Alignment alignment);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Tarnwick::Desktop::Views

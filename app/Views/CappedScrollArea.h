#pragma once

#include <QScrollArea>

namespace Tarnwick::SchemaCompare::Desktop::Views {

// A vertically scrolling area that is as tall as its content up to a cap, then stops
// growing and scrolls: the warnings of a deploy, the changes of an object. It never
// scrolls sideways; the content is laid out at the area's width, so wrapped text
// wraps at the edge. Its height is a height-for-width, so a window whose height
// follows its content grows with it.
class CappedScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    CappedScrollArea(QWidget* content, int cap, QWidget* parent = nullptr);
    ~CappedScrollArea() override;

    int Cap() const noexcept { return cap_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int cap_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views

#pragma once

// Screenshots of windows in both themes: a scope that applies a theme variant and puts
// the application's look back afterwards, grabbing a widget once its events settled,
// and counting the pixels near a colour (so a look test fails on a blank or unthemed
// window). Images are kept with SaveScreenshot (WidgetTestKit).

#include "desktop/Styles/TarnwickStyles.h"

#include <QImage>
#include <QPalette>
#include <QString>

class QWidget;

namespace Tarnwick::Testing {

class ScopedTheme {
public:
    explicit ScopedTheme(Desktop::Styles::ThemeVariant variant);
    ~ScopedTheme();
    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

private:
    QString sheet_;
    QPalette palette_;
    Desktop::Styles::ThemeVariant variant_;
};

QImage GrabSettled(QWidget* widget);
// Pixels within tolerance (per channel) of the colour.
int PixelsNear(const QImage& image, const QColor& colour, int tolerance = 6);

} // namespace Tarnwick::Testing

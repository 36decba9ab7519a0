#pragma once

// Screenshots of windows in both themes: a scope that applies a theme variant and puts
// the application's look back afterwards, grabbing a widget once its events settled,
// keeping an image under $TARNWICK_SCREENSHOTS, and counting the pixels near a colour
// (so a look test fails on a blank or unthemed window).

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
// Saves image as <name>.png in $TARNWICK_SCREENSHOTS; nothing when the variable is unset.
void KeepScreenshot(const QImage& image, const QString& name);
// Pixels within tolerance (per channel) of the colour.
int PixelsNear(const QImage& image, const QColor& colour, int tolerance = 6);

} // namespace Tarnwick::Testing

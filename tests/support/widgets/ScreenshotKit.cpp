#include "support/widgets/ScreenshotKit.h"

#include "support/widgets/WidgetTestKit.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

namespace Tarnwick::Testing {

using Desktop::Styles::TarnwickStyles;

ScopedTheme::ScopedTheme(Desktop::Styles::ThemeVariant variant)
    : sheet_(qApp->styleSheet())
    , palette_(QApplication::palette())
    , variant_(TarnwickStyles::Current())
{
    TarnwickStyles::Apply(variant);
}

ScopedTheme::~ScopedTheme()
{
    TarnwickStyles::Apply(variant_);
    QApplication::setPalette(palette_);
    qApp->setStyleSheet(sheet_);
}

QImage GrabSettled(QWidget* widget)
{
    PumpEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

int PixelsNear(const QImage& image, const QColor& colour, int tolerance)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance && std::abs(qGreen(line[x]) - colour.green()) <= tolerance
                && std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++count;
    }
    return count;
}

} // namespace Tarnwick::Testing

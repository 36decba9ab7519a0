#include "desktop/Styles/TarnwickStyles.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyle>
#include <QStyleFactory>
#include <QHash>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include <cmath>

namespace Tarnwick::Desktop::Styles {

namespace {

ThemeVariant currentVariant = ThemeVariant::Default;

// The classes a state tag may carry with "tag", in the order the sheet lists them.
constexpr QLatin1String TagNames[] = {ClassName::Warn, ClassName::Differs, ClassName::Source, ClassName::Target, ClassName::Failed};

// a * (1 - t) + b * t, channel by channel: an opaque blend, so that text drawn in it
// reads the same over any background of the window.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    auto channel = [t](int x, int y) { return int(x * (1.0 - t) + y * t + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QString Css(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// Outlines drawn as filled shapes, so every icon is painted the same way.
QPainterPath Outline(const QPainterPath& path, double width = 2.0)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath Star(double cx, double cy, double r)
{
    QPainterPath p;
    p.moveTo(cx, cy - r);
    p.quadTo(cx, cy, cx + r, cy);
    p.quadTo(cx, cy, cx, cy + r);
    p.quadTo(cx, cy, cx - r, cy);
    p.quadTo(cx, cy, cx, cy - r);
    p.closeSubpath();
    return p;
}

QPainterPath MakeIcon(QStringView key)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (key == IconKey::Assistant) {
        path.addPath(Star(10, 14, 8));
        path.addPath(Star(18.5, 5.5, 3.5));
    } else if (key == IconKey::Copy) {
        QPainterPath back;
        back.moveTo(15, 5);
        back.lineTo(15, 4.5);
        back.cubicTo(15, 3.7, 14.3, 3, 13.5, 3);
        back.lineTo(5.5, 3);
        back.cubicTo(4.7, 3, 4, 3.7, 4, 4.5);
        back.lineTo(4, 15.5);
        back.cubicTo(4, 16.3, 4.7, 17, 5.5, 17);
        back.lineTo(7, 17);
        QPainterPath front;
        front.addRoundedRect(QRectF(9, 7, 11, 14), 1.5, 1.5);
        path.addPath(Outline(back));
        path.addPath(Outline(front));
    } else if (key == IconKey::Clear) {
        QPainterPath lines;
        lines.moveTo(4, 6.5);
        lines.lineTo(20, 6.5);
        lines.moveTo(9.5, 6.5);
        lines.lineTo(9.5, 4);
        lines.lineTo(14.5, 4);
        lines.lineTo(14.5, 6.5);
        lines.moveTo(6.5, 6.5);
        lines.lineTo(7.5, 20);
        lines.lineTo(16.5, 20);
        lines.lineTo(17.5, 6.5);
        lines.moveTo(10.5, 10);
        lines.lineTo(10.5, 16.5);
        lines.moveTo(13.5, 10);
        lines.lineTo(13.5, 16.5);
        path.addPath(Outline(lines));
    } else if (key == IconKey::Settings) {
        // Sliders: the knobs overlap their bars, which the non-zero rule fills as one.
        const double rows[3] = {6, 12, 18};
        const double knobs[3] = {8, 16, 11};
        for (int i = 0; i < 3; ++i) {
            path.addRoundedRect(QRectF(3, rows[i] - 1, 18, 2), 1, 1);
            path.addEllipse(QPointF(knobs[i], rows[i]), 2.6, 2.6);
        }
    } else if (key == IconKey::PopOut) {
        QPainterPath lines;
        lines.moveTo(11, 4.5);
        lines.lineTo(6.5, 4.5);
        lines.quadTo(4.5, 4.5, 4.5, 6.5);
        lines.lineTo(4.5, 17.5);
        lines.quadTo(4.5, 19.5, 6.5, 19.5);
        lines.lineTo(17.5, 19.5);
        lines.quadTo(19.5, 19.5, 19.5, 17.5);
        lines.lineTo(19.5, 13);
        lines.moveTo(12, 12);
        lines.lineTo(20, 4);
        lines.moveTo(14.5, 4);
        lines.lineTo(20, 4);
        lines.lineTo(20, 9.5);
        path.addPath(Outline(lines));
    } else if (key == IconKey::Dock) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        path.addPath(Outline(frame));
        path.addRoundedRect(QRectF(3, 4.5, 7, 15), 2, 2);
    }
    return path;
}

// Paints its path scaled from the 24 by 24 grid into whatever size is asked, in the
// colour of the application palette at that moment.
class PathIconEngine final : public QIconEngine {
public:
    PathIconEngine(QPainterPath path, QPalette::ColorRole role)
        : path_(std::move(path))
        , role_(role)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QApplication::palette();
        QColor color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, role_);
        if (mode == QIcon::Selected)
            color = palette.color(QPalette::HighlightedText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 24.0, side / 24.0);
        painter->fillPath(path_, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap out(size);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return out;
    }

    QIconEngine* clone() const override { return new PathIconEngine(path_, role_); }
    QString key() const override { return QStringLiteral("TarnwickPathIcon"); }

private:
    QPainterPath path_;
    QPalette::ColorRole role_;
};

// Fusion draws the edges of text boxes and areas, drop-down lists, check boxes and radio
// buttons, and the separators of menus, a little darker than the window, which on a dark
// window cannot be seen. This style draws them again in the edge colour (leaving a
// focused text box its focus frame).
class EdgeStyle final : public QProxyStyle {
public:
    explicit EdgeStyle(QStyle* fusion)
        : QProxyStyle(fusion)
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool focused = option->state.testFlag(State_HasFocus);
        if ((element == PE_FrameLineEdit && !focused) || element == PE_IndicatorCheckBox)
            DrawEdge(painter, option->rect, option->palette, element == PE_IndicatorCheckBox ? 1.5 : 2.0);
        else if (element == PE_IndicatorRadioButton)
            DrawEdge(painter, option->rect, option->palette, std::min(option->rect.width(), option->rect.height()) / 2.0);
        // The frame of a text area or list (a scroll area's styled panel).
        else if (element == PE_Frame && qobject_cast<const QAbstractScrollArea*>(widget))
            DrawEdge(painter, option->rect, option->palette, 0.0);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator || !item->text.isEmpty())
            return;
        // Over Fusion's own line, with its margins.
        const double margin = 5.0;
        const double y = option->rect.center().y() + 0.5;
        painter->save();
        painter->setPen(QPen(TarnwickStyles::EdgeColor(option->palette), 1.0));
        painter->drawLine(QPointF(option->rect.left() + margin, y), QPointF(option->rect.right() - margin, y));
        painter->restore();
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ComboBox && !option->state.testFlag(State_HasFocus))
            DrawEdge(painter, option->rect, option->palette, 2.0);
    }

private:
    static void DrawEdge(QPainter* painter, const QRect& rect, const QPalette& palette, double radius)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(TarnwickStyles::EdgeColor(palette), 1.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter->restore();
    }
};

// While the variant is the desktop's own, a change of the desktop's light or dark
// setting changes the application palette; the style sheet is rebuilt from it.
class SystemFollower final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && !rebuilding_ && currentVariant == ThemeVariant::Default
            && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
            const QString sheet = TarnwickStyles::StyleSheet(QApplication::palette());
            if (sheet != qApp->styleSheet()) {
                rebuilding_ = true;
                qApp->setStyleSheet(sheet);
                rebuilding_ = false;
            }
        }
        return false;
    }

private:
    bool rebuilding_ = false;
};

} // namespace

QPalette TarnwickStyles::LightPalette()
{
    QPalette p(QColor(0xEF, 0xEF, 0xEF));
    p.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    p.setColor(QPalette::WindowText, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Text, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Button, QColor(0xF4, 0xF4, 0xF4));
    p.setColor(QPalette::ButtonText, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x5F, 0xB8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x00, 0x5F, 0xB8));
    p.setColor(QPalette::LinkVisited, QColor(0x5A, 0x2D, 0x91));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xC8, 0xC8, 0xC8));
    return p;
}

QPalette TarnwickStyles::DarkPalette()
{
    QPalette p(QColor(0x2D, 0x2D, 0x2D));
    p.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::Base, QColor(0x17, 0x17, 0x17));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::Button, QColor(0x2D, 0x2D, 0x2D));
    p.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::ToolTipBase, QColor(0x2D, 0x2D, 0x2D));
    p.setColor(QPalette::ToolTipText, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Highlight, QColor(0x4C, 0xC2, 0xFF));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, QColor(0x99, 0xEB, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0xC8, 0xA8, 0xF0));
    p.setColor(QPalette::Light, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Midlight, QColor(0x36, 0x36, 0x36));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x78, 0x78, 0x78));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return p;
}

bool TarnwickStyles::IsDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

double TarnwickStyles::Contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TarnwickStyles::MutedColor(const QPalette& palette)
{
    return Mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.65);
}

QColor TarnwickStyles::EdgeColor(const QPalette& palette)
{
    return Mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), IsDark(palette) ? 0.42 : 0.5);
}

QColor TarnwickStyles::ErrorColor(const QPalette& palette)
{
    return IsDark(palette) ? QColor(0xFF, 0x99, 0xA4) : QColor(0xC4, 0x2B, 0x1C);
}

bool TarnwickStyles::TagColors(const QString& name, QColor& back, QColor& fore)
{
    struct Coloured {
        QLatin1String name;
        QRgb back;
        QRgb fore;
    };
    static constexpr Coloured coloured[] = {
        {ClassName::Warn, 0xFFD9A300, 0xFF000000},
        {ClassName::Differs, 0xFFD9A300, 0xFF000000},
        {ClassName::Source, 0xFF2E9E4F, 0xFFFFFFFF},
        {ClassName::Target, 0xFFD64545, 0xFFFFFFFF},
        {ClassName::Failed, 0xFFD64545, 0xFFFFFFFF},
    };
    for (const Coloured& c : coloured) {
        if (name == c.name) {
            back = QColor::fromRgb(c.back);
            fore = QColor::fromRgb(c.fore);
            return true;
        }
    }
    return false;
}

QString TarnwickStyles::MonospaceFamilies()
{
    return QStringLiteral("\"Cascadia Mono\", Consolas, Menlo, \"DejaVu Sans Mono\", monospace");
}

QString TarnwickStyles::StyleSheet(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    const bool dark = IsDark(palette);
    // The three shades every rule is made of: a faint line, a muted text and the
    // slightly raised surface of bars and hovered rows.
    const QString low = Css(Mix(window, text, 0.2));
    const QString medium = Css(MutedColor(palette));
    const QString chrome = Css(dark ? window.lighter(125) : window.darker(104));
    const QString hover = Css(Mix(window, text, 0.1));
    const QString ring = Css(text); // the focus ring: the text colour stands out on any surface here
    const QColor accent = palette.color(QPalette::Highlight);
    const QString accentText = Css(palette.color(QPalette::HighlightedText));
    const QString accentHover = Css(dark ? accent.lighter(112) : accent.lighter(118));
    const QString accentPressed = Css(dark ? accent.darker(115) : accent.darker(118));
    const QString disabledBack = Css(Mix(window, text, 0.12));
    const QString disabledText = Css(palette.color(QPalette::Disabled, QPalette::ButtonText));
    const QString link = Css(palette.color(QPalette::Link));
    const QString paneBack = Css(window);

    QString sheet;
    auto rule = [&sheet](const QString& selector, const QString& body) {
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };
    auto cls = [](const char* type, QLatin1String name) {
        return QString::fromLatin1(type) + QStringLiteral("[class~=\"") + name + QStringLiteral("\"]");
    };
    const QString tag = cls("QFrame", ClassName::Tag);
    auto tagWith = [&](QLatin1String name) { return tag + QStringLiteral("[class~=\"") + name + QStringLiteral("\"]"); };

    rule(cls("QFrame", ClassName::Header),
        QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2; padding: 4px 12px 4px 4px;").arg(chrome, low));
    // The menu bar sits on the header's own background, with no patch of its own.
    rule(cls("QFrame", ClassName::Header) + QStringLiteral(" QMenuBar"), QStringLiteral("background: transparent; border: none;"));
    rule(cls("QFrame", ClassName::Header) + QStringLiteral(" QMenuBar::item"), QStringLiteral("background: transparent; padding: 4px 8px;"));
    rule(cls("QFrame", ClassName::Header) + QStringLiteral(" QMenuBar::item:selected, ") + cls("QFrame", ClassName::Header)
            + QStringLiteral(" QMenuBar::item:pressed"),
        QStringLiteral("background: %1; border-radius: 4px;").arg(hover));
    rule(cls("QFrame", ClassName::StatusBar),
        QStringLiteral("background: %1; border: none; border-top: 1px solid %2; padding: 3px 12px; min-height: 28px;").arg(chrome, low));
    rule(cls("QFrame", ClassName::StatusBar) + QStringLiteral(" QPushButton, ") + cls("QFrame", ClassName::StatusBar) + QStringLiteral(" QToolButton"),
        QStringLiteral("min-height: 0px; padding: 1px 8px; font-size: 12px; qproperty-iconSize: 14px 14px;"));
    // A toggle of the bar (the assistant's) says whether it is on: checked, it takes an
    // edge in the accent colour on an accent-tinted ground; the focus ring wins the edge.
    const QString barToggle = cls("QFrame", ClassName::StatusBar) + QStringLiteral(" QToolButton");
    rule(barToggle, QStringLiteral("border: 1px solid transparent; border-radius: 4px; background: transparent;"));
    rule(barToggle + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(hover));
    rule(barToggle + QStringLiteral(":checked"),
        QStringLiteral("background: %1; border-color: %2;").arg(Css(Mix(window, accent, 0.3)), Css(accent)));
    rule(barToggle + QStringLiteral(":focus"), QStringLiteral("border-color: %1;").arg(ring));

    rule(cls("QPushButton", ClassName::Accent),
        QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 5px 14px;")
            .arg(Css(accent), accentText, accentPressed));
    // Focus: a ring in the text colour, one pixel wider than the border, the padding one
    // narrower, so the button keeps its size.
    rule(cls("QPushButton", ClassName::Accent) + QStringLiteral(":focus"), QStringLiteral("border: 2px solid %1; padding: 4px 13px;").arg(ring));
    rule(cls("QPushButton", ClassName::Accent) + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(accentHover));
    rule(cls("QPushButton", ClassName::Accent) + QStringLiteral(":pressed"), QStringLiteral("background: %1;").arg(accentPressed));
    rule(cls("QPushButton", ClassName::Accent) + QStringLiteral(":disabled"),
        QStringLiteral("background: %1; color: %2; border-color: %1;").arg(disabledBack, disabledText));

    const QString account = cls("QPushButton", ClassName::Account) + QStringLiteral(", ") + cls("QToolButton", ClassName::Account);
    rule(account,
        QStringLiteral("min-width: 34px; max-width: 34px; min-height: 34px; max-height: 34px; border-radius: 17px; padding: 0px; "
                       "background: %1; border: 1px solid %2; qproperty-iconSize: 16px 16px;")
            .arg(chrome, low));
    rule(cls("QPushButton", ClassName::Account) + QStringLiteral("[class~=\"accent\"], ") + cls("QToolButton", ClassName::Account)
            + QStringLiteral("[class~=\"accent\"]"),
        QStringLiteral("background: %1; color: %2; border-color: %3;").arg(Css(accent), accentText, accentPressed));
    rule(cls("QToolButton", ClassName::Account) + QStringLiteral("::menu-indicator"), QStringLiteral("image: none; width: 0px;"));
    rule(cls("QPushButton", ClassName::Account) + QStringLiteral(":focus, ") + cls("QToolButton", ClassName::Account) + QStringLiteral(":focus"),
        QStringLiteral("border: 2px solid %1;").arg(ring));

    // A button that looks and acts like a link; the focus shows as a frame around it.
    const QString linkButton = cls("QPushButton", ClassName::Link);
    rule(linkButton,
        QStringLiteral("padding: 0px 2px; border: 1px solid transparent; border-radius: 3px; background: transparent; color: %1; text-align: left;")
            .arg(link));
    rule(linkButton + QStringLiteral(":hover"), QStringLiteral("text-decoration: underline;"));
    rule(linkButton + QStringLiteral(":focus"), QStringLiteral("border: 1px solid %1;").arg(ring));

    rule(cls("QLabel", ClassName::Heading), QStringLiteral("font-size: 20px; font-weight: 600;"));
    rule(cls("QLabel", ClassName::Muted), QStringLiteral("color: %1;").arg(medium));
    rule(cls("QLabel", ClassName::Error), QStringLiteral("color: %1;").arg(Css(ErrorColor(palette))));
    rule(cls("QFrame", ClassName::Card), QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 16px;").arg(low));
    // Tabs, whole: a raised surface with edges for every tab, the window's own colour,
    // the text colour and an accent line under the selected one.
    const QString edge = Css(EdgeColor(palette));
    const QString tabBack = Css(Mix(window, text, 0.12));
    rule(QStringLiteral("QTabWidget::pane"), QStringLiteral("border: 1px solid %1; top: -1px; background: %2;").arg(edge, paneBack));
    rule(QStringLiteral("QTabBar::tab"),
        QStringLiteral("font-size: 16px; min-height: 40px; padding: 0px 12px; color: %1; background: %2; border: 1px solid %3; "
                       "border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px; margin-right: 2px;")
            .arg(medium, tabBack, edge));
    rule(QStringLiteral("QTabBar::tab:hover"), QStringLiteral("background: %1; color: %2;").arg(hover, Css(text)));
    rule(QStringLiteral("QTabBar::tab:selected"),
        QStringLiteral("background: %1; color: %2; border-bottom: 3px solid %3;").arg(paneBack, Css(text), Css(accent)));
    rule(QStringLiteral("QTabBar::tab:focus"), QStringLiteral("border: 2px solid %1; border-bottom: 3px solid %2;").arg(ring, Css(accent)));
    rule(cls("QLabel", ClassName::Column), QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(medium));
    rule(cls("QFrame", ClassName::Row),
        QStringLiteral("border: none; border-bottom: 1px solid %1; padding: 6px 12px; background: transparent;").arg(low));
    rule(cls("QFrame", ClassName::Row) + QStringLiteral(":hover"), QStringLiteral("background: %1;").arg(chrome));

    // A transparent border of one pixel that the focus colours in: the tag keeps its
    // size and its rounded corners.
    rule(tag, QStringLiteral("background: %1; border: 1px solid transparent; border-radius: 8px; padding: 0px 5px; margin-left: 8px;").arg(low));
    rule(tag + QStringLiteral(":focus"), QStringLiteral("border: 1px solid %1;").arg(ring));
    rule(tag + QStringLiteral(" QLabel"), QStringLiteral("font-size: 11px; background: transparent;"));
    for (QLatin1String name : TagNames) {
        QColor back;
        QColor fore;
        TagColors(name, back, fore);
        rule(tagWith(name), QStringLiteral("background: %1;").arg(Css(back)));
        rule(tagWith(name) + QStringLiteral(" QLabel"), QStringLiteral("color: %1;").arg(Css(fore)));
    }

    rule(cls("QLabel", ClassName::Value) + QStringLiteral(", ") + cls("QLineEdit", ClassName::Value) + QStringLiteral(", ")
            + cls("QPlainTextEdit", ClassName::Value) + QStringLiteral(", ") + cls("QTextEdit", ClassName::Value),
        QStringLiteral("font-family: %1;").arg(MonospaceFamilies()));
    rule(cls("QPushButton", ClassName::Icon) + QStringLiteral(", ") + cls("QToolButton", ClassName::Icon),
        QStringLiteral("padding: 5px; min-height: 0px; min-width: 0px; qproperty-iconSize: 14px 14px;"));
    rule(cls("QPushButton", ClassName::Small), QStringLiteral("padding: 3px 8px; min-width: 58px; max-width: 58px;"));

    // The comparison view's database cards: a bar on the left in the accent colour, an
    // amber one on the target's, so the two sides never look alike.
    rule(cls("QFrame", ClassName::Side),
        QStringLiteral("background: %1; border: none; border-left: 4px solid %2; border-radius: 4px; padding: 6px 12px;")
            .arg(chrome, Css(accent)));
    rule(cls("QFrame", ClassName::Side) + QStringLiteral("[class~=\"") + ClassName::Target + QStringLiteral("\"]"),
        QStringLiteral("border-left-color: #D9A300;"));
    rule(cls("QFrame", ClassName::Side) + QStringLiteral(" QLabel"), QStringLiteral("background: transparent;"));
    // Buttons padded 16 by 5 (a window's main actions) and 10 by 4 ("Browse...").
    rule(cls("QPushButton", ClassName::Wide), QStringLiteral("padding: 5px 16px;"));
    rule(cls("QPushButton", ClassName::Wide) + QStringLiteral("[class~=\"accent\"]:focus"), QStringLiteral("padding: 4px 15px;"));
    rule(cls("QPushButton", ClassName::Browse), QStringLiteral("padding: 4px 10px;"));
    // A script beside the other side's: a thin outline; columns split by a gap that
    // shows nothing but can be dragged.
    rule(cls("QFrame", ClassName::Script), QStringLiteral("border: 1px solid %1; border-radius: 4px;").arg(low));
    rule(cls("QSplitter", ClassName::Columns) + QStringLiteral("::handle"), QStringLiteral("background: transparent;"));
    return sheet;
}

void TarnwickStyles::Apply(ThemeVariant variant)
{
    // Made once; the application owns it from then on.
    static QPointer<QStyle> style;
    if (!style) {
        style = new EdgeStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setStyle(style);
    }
    static SystemFollower* follower = nullptr;
    if (!follower) {
        follower = new SystemFollower(qApp);
        qApp->installEventFilter(follower);
    }
    switch (variant) {
    case ThemeVariant::Light:
        QApplication::setPalette(LightPalette());
        break;
    case ThemeVariant::Dark:
        QApplication::setPalette(DarkPalette());
        break;
    case ThemeVariant::Default:
        // An empty palette gives back the desktop's own (through the style's).
        QApplication::setPalette(QPalette());
        break;
    }
    currentVariant = variant;
    qApp->setStyleSheet(StyleSheet(QApplication::palette()));
}

ThemeVariant TarnwickStyles::Current()
{
    return currentVariant;
}

QPainterPath TarnwickStyles::IconPath(QStringView key)
{
    // Built on first use and kept: the shapes never change.
    static QHash<QString, QPainterPath> cache;
    const QString name = key.toString();
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QPainterPath path = MakeIcon(key);
    if (!path.isEmpty())
        cache.insert(name, path);
    return path;
}

QPainterPath TarnwickStyles::PersonPath()
{
    // A head (a circle of radius 4.5 about 12,7) over shoulders that curve from 3,21
    // up to 12,14 and down to 21,21.
    QPainterPath path;
    path.addEllipse(QPointF(12, 7), 4.5, 4.5);
    path.moveTo(3, 21);
    path.cubicTo(3, 16.5, 7, 14, 12, 14);
    path.cubicTo(17, 14, 21, 16.5, 21, 21);
    path.closeSubpath();
    return path;
}

QIcon TarnwickStyles::PathIcon(const QPainterPath& path, QPalette::ColorRole role)
{
    return QIcon(new PathIconEngine(path, role));
}

} // namespace Tarnwick::Desktop::Styles

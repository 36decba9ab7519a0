#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QStringView>

class QWidget;

namespace Tarnwick::Desktop::Styles {

// The theme variants of the application: Default follows the desktop's own palette.
enum class ThemeVariant {
    Default,
    Light,
    Dark,
};

// The style classes that layouts put on widgets. A widget carries its classes in the
// dynamic property "class" (a string list), and the one style sheet matches them with
// [class~="name"] selectors.
namespace StyleClass {
inline constexpr char16_t Accent[] = u"accent";
inline constexpr char16_t Account[] = u"account";
inline constexpr char16_t Card[] = u"card";
inline constexpr char16_t Column[] = u"column";
inline constexpr char16_t Differs[] = u"differs";
inline constexpr char16_t Error[] = u"error";
inline constexpr char16_t Failed[] = u"failed";
inline constexpr char16_t Header[] = u"header";
inline constexpr char16_t Heading[] = u"heading";
inline constexpr char16_t Icon[] = u"icon";
inline constexpr char16_t Muted[] = u"muted";
inline constexpr char16_t Row[] = u"row";
inline constexpr char16_t Small[] = u"small";
inline constexpr char16_t Source[] = u"source";
inline constexpr char16_t StatusBar[] = u"statusbar";
inline constexpr char16_t Tag[] = u"tag";
inline constexpr char16_t Target[] = u"target";
inline constexpr char16_t Value[] = u"value";
inline constexpr char16_t Warn[] = u"warn";
} // namespace StyleClass

// The icon shapes, drawn on a 24 by 24 grid.
namespace IconKey {
inline constexpr char16_t Assistant[] = u"IconAssistant";
inline constexpr char16_t Copy[] = u"IconCopy";
inline constexpr char16_t Clear[] = u"IconClear";
inline constexpr char16_t Settings[] = u"IconSettings";
inline constexpr char16_t PopOut[] = u"IconPopOut";
inline constexpr char16_t Dock[] = u"IconDock";
} // namespace IconKey

// The shared face of every window: the Fusion style, a light and a dark palette, the
// one style sheet generated from the palette in force, the style classes and the icons.
class TarnwickStyles {
public:
    // The dynamic property that holds a widget's style classes.
    static constexpr const char* ClassProperty = "class";

    static QStringList Classes(const QWidget* widget);
    static bool HasClass(const QWidget* widget, QStringView name);
    // Adds or removes one class and makes the style sheet look at the widget again.
    static void SetClass(QWidget* widget, const QString& name, bool on = true);

    static QPalette LightPalette();
    static QPalette DarkPalette();

    // The style sheet for a palette: every colour it uses comes from the palette, so
    // the same rules serve the light, the dark and the desktop's own variant.
    static QString StyleSheet(const QPalette& palette);

    // Makes the variant the application's: Fusion, its palette and the style sheet.
    static void Apply(ThemeVariant variant);
    static ThemeVariant Current();

    // True when the palette's window is dark (the dark variant, or a dark desktop).
    static bool IsDark(const QPalette& palette);
    // The colour of error text on that palette.
    static QColor ErrorColor(const QPalette& palette);
    // The font family list of values and code.
    static QString MonospaceFamilies();

    // One of the six icon shapes on the 24 by 24 grid; empty for an unknown key.
    static QPainterPath IconPath(QStringView key);
    // The person outline of the account button, on the same grid.
    static QPainterPath PersonPath();
    // An icon that paints a path in the palette's button-text colour at paint time,
    // so it follows theme switches.
    static QIcon PathIcon(const QPainterPath& path);
    static QIcon Icon(QStringView key) { return PathIcon(IconPath(key)); }
};

} // namespace Tarnwick::Desktop::Styles

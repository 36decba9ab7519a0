#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPalette>
#include <QString>
#include <QLatin1String>
#include <QStringView>

namespace Tarnwick::Desktop::Styles {

// The theme variants of the application: Default follows the desktop's own palette.
enum class ThemeVariant {
    Default,
    Light,
    Dark,
};

// The style classes that layouts put on widgets (see Views::StyleClass for how a
// widget carries them); the one style sheet matches them with [class~="name"].
namespace ClassName {
inline constexpr QLatin1String Accent{"accent"};
inline constexpr QLatin1String Account{"account"};
inline constexpr QLatin1String Card{"card"};
inline constexpr QLatin1String Column{"column"};
inline constexpr QLatin1String Differs{"differs"};
inline constexpr QLatin1String Error{"error"};
inline constexpr QLatin1String Failed{"failed"};
inline constexpr QLatin1String Header{"header"};
inline constexpr QLatin1String Heading{"heading"};
inline constexpr QLatin1String Icon{"icon"};
inline constexpr QLatin1String Link{"link"};
inline constexpr QLatin1String Muted{"muted"};
inline constexpr QLatin1String Row{"row"};
inline constexpr QLatin1String Side{"side"};
inline constexpr QLatin1String Small{"small"};
inline constexpr QLatin1String Source{"source"};
inline constexpr QLatin1String StatusBar{"statusbar"};
inline constexpr QLatin1String Tag{"tag"};
inline constexpr QLatin1String Target{"target"};
inline constexpr QLatin1String Value{"value"};
inline constexpr QLatin1String Warn{"warn"};
inline constexpr QLatin1String Wide{"wide"};
inline constexpr QLatin1String Browse{"browse"};
inline constexpr QLatin1String Script{"script"};
inline constexpr QLatin1String Columns{"columns"};
} // namespace ClassName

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
    // Muted text ("muted", "column"): at least 4.5:1 against the window.
    static QColor MutedColor(const QPalette& palette);
    // The edge of text boxes, drop-down lists and check boxes: at least 3:1 against
    // the window.
    static QColor EdgeColor(const QPalette& palette);
    // The contrast ratio of two colours as the accessibility guidelines define it,
    // from 1 (the same) to 21 (black on white).
    static double Contrast(const QColor& a, const QColor& b);
    // The colours of a state tag with that class ("differs", "source", "target", "warn",
    // "failed"): background and text. False for another name. For the tags that a list
    // paints itself, so they match the tags the sheet styles.
    static bool TagColors(const QString& name, QColor& back, QColor& fore);
    // The font family list of values and code.
    static QString MonospaceFamilies();

    // One of the six icon shapes on the 24 by 24 grid; empty for an unknown key.
    static QPainterPath IconPath(QStringView key);
    // The person outline of the account button, on the same grid.
    static QPainterPath PersonPath();
    // An icon that paints a path in a colour of the application palette (button
    // text unless told otherwise) at paint time, so it follows theme switches.
    static QIcon PathIcon(const QPainterPath& path, QPalette::ColorRole role = QPalette::ButtonText);
    static QIcon Icon(QStringView key) { return PathIcon(IconPath(key)); }
};

} // namespace Tarnwick::Desktop::Styles

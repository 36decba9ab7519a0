#pragma once

#include "core/Exception.h"
#include "core/Json.h"
#include "core/Text.h"

#include <QByteArray>
#include <QString>

namespace Tarnwick::Desktop::Settings {

// The colour theme. Values outside the three members can come from a file that
// stores a number; they count as System wherever a theme is applied.
enum class ThemeChoice {
    System = 0, // follow the desktop's light or dark setting
    Light = 1,
    Dark = 2,
};

// "System", "Light", "Dark"; the number as text for a value outside the enumeration.
QString ThemeChoiceName(ThemeChoice theme);

// The desktop settings kept in "desktop.json".
struct DesktopSettings {
    // The cloud tenant to use; none means the account's home tenant.
    Core::OptionalText TenantId;
    // Path of a rules file; none means none. Only checked for existence on saving.
    Core::OptionalText RulesFile;
    // Sign in through the Azure command-line tool instead of the browser.
    bool UseAzureCli = false;
    ThemeChoice Theme = ThemeChoice::System;
    // Write the diagnostic log.
    bool Diagnostics = false;

    friend bool operator==(const DesktopSettings&, const DesktopSettings&) = default;
    QString ToString() const;
};

// The file form of the settings: one JSON object, two-space indentation, no final
// line feed, members always present in the order of the record with camelCase names.
namespace DesktopJsonContext {

QByteArray Serialize(const DesktopSettings& settings);

// Reads the file form: members matched by their exact names, missing members take the
// defaults, unknown members are ignored, "theme" is a member name or an integer. The
// JSON literal null gives none. Throws SettingsFormatException for text that is not
// JSON or does not fit the settings (a member of the wrong type, an unknown theme).
std::optional<DesktopSettings> Deserialize(const QByteArray& utf8);

} // namespace DesktopJsonContext

// The text of a settings file is not valid JSON for the settings.
class SettingsFormatException : public Core::Exception {
public:
    using Core::Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Desktop.Settings.SettingsFormatException"); }
};

} // namespace Tarnwick::Desktop::Settings

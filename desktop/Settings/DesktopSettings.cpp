#include "desktop/Settings/DesktopSettings.h"

#include <limits>

namespace Tarnwick::Desktop::Settings {

namespace {
using Core::Json;

const char* const TenantIdKey = "tenantId";
const char* const RulesFileKey = "rulesFile";
const char* const UseAzureCliKey = "useAzureCli";
const char* const ThemeKey = "theme";
const char* const DiagnosticsKey = "diagnostics";

[[noreturn]] void Unfit(const char* key, const char* expected)
{
    throw SettingsFormatException(
        QStringLiteral("The member \"%1\" of the settings must be %2.").arg(QLatin1String(key), QLatin1String(expected)));
}

Core::OptionalText ReadText(const Json& object, const char* key, const Core::OptionalText& fallback)
{
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_null())
        return std::nullopt;
    if (!it->is_string())
        Unfit(key, "a string or null");
    return Core::JsonText::ToQString(*it);
}

bool ReadFlag(const Json& object, const char* key, bool fallback)
{
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_boolean())
        Unfit(key, "true or false");
    return it->get<bool>();
}

ThemeChoice ReadTheme(const Json& object, ThemeChoice fallback)
{
    const auto it = object.find(ThemeKey);
    if (it == object.end())
        return fallback;
    if (it->is_string()) {
        // A name written by hand in another letter case ("dark") is still that theme.
        const QString name = QString::fromStdString(it->get<std::string>());
        for (ThemeChoice theme : {ThemeChoice::System, ThemeChoice::Light, ThemeChoice::Dark}) {
            if (Core::OrdinalIgnoreCase::Equals(ThemeChoiceName(theme), name))
                return theme;
        }
        Unfit(ThemeKey, "\"System\", \"Light\", \"Dark\" or a whole number");
    }
    if (it->is_number_integer()) {
        // Any whole number that fits the enumeration's type is kept as it is.
        if (it->is_number_unsigned()) {
            const quint64 value = it->get<quint64>();
            if (value <= quint64(std::numeric_limits<int>::max()))
                return ThemeChoice(int(value));
        } else {
            const qint64 value = it->get<qint64>();
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                return ThemeChoice(int(value));
        }
    }
    Unfit(ThemeKey, "\"System\", \"Light\", \"Dark\" or a whole number");
}
} // namespace

QString ThemeChoiceName(ThemeChoice theme)
{
    switch (theme) {
    case ThemeChoice::System:
        return QStringLiteral("System");
    case ThemeChoice::Light:
        return QStringLiteral("Light");
    case ThemeChoice::Dark:
        return QStringLiteral("Dark");
    }
    return QString::number(int(theme));
}

QString DesktopSettings::ToString() const
{
    return Core::RecordText(u"DesktopSettings")
        .Add(u"TenantId", TenantId)
        .Add(u"RulesFile", RulesFile)
        .Add(u"UseAzureCli", UseAzureCli)
        .Add(u"Theme", ThemeChoiceName(Theme))
        .Add(u"Diagnostics", Diagnostics)
        .ToString();
}

namespace DesktopJsonContext {

QByteArray Serialize(const DesktopSettings& settings)
{
    Json object = Json::object();
    object[TenantIdKey] = settings.TenantId;
    object[RulesFileKey] = settings.RulesFile;
    object[UseAzureCliKey] = settings.UseAzureCli;
    switch (settings.Theme) {
    case ThemeChoice::System:
    case ThemeChoice::Light:
    case ThemeChoice::Dark:
        object[ThemeKey] = ThemeChoiceName(settings.Theme);
        break;
    default:
        // A number read from the file is written back as that number.
        object[ThemeKey] = int(settings.Theme);
        break;
    }
    object[DiagnosticsKey] = settings.Diagnostics;
    return Core::JsonText::Dump(object);
}

std::optional<DesktopSettings> Deserialize(const QByteArray& utf8)
{
    QByteArray text = utf8;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    std::optional<Json> parsed = Core::JsonText::TryParse(text);
    if (!parsed)
        throw SettingsFormatException(QStringLiteral("The settings file is not valid JSON."));
    const Json& root = *parsed;
    if (root.is_null())
        return std::nullopt;
    if (!root.is_object())
        throw SettingsFormatException(QStringLiteral("The settings file does not hold a JSON object."));
    const DesktopSettings defaults;
    DesktopSettings settings;
    settings.TenantId = ReadText(root, TenantIdKey, defaults.TenantId);
    settings.RulesFile = ReadText(root, RulesFileKey, defaults.RulesFile);
    settings.UseAzureCli = ReadFlag(root, UseAzureCliKey, defaults.UseAzureCli);
    settings.Theme = ReadTheme(root, defaults.Theme);
    settings.Diagnostics = ReadFlag(root, DiagnosticsKey, defaults.Diagnostics);
    return settings;
}

} // namespace DesktopJsonContext

} // namespace Tarnwick::Desktop::Settings

#include "core/Json.h"

#include "core/Exception.h"

namespace Tarnwick::Core::JsonText {

QByteArray Dump(const Json& value)
{
    const std::string text = value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray DumpCompact(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json Parse(const QByteArray& utf8)
{
    try {
        return Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw Exception(QStringLiteral("The text is not valid JSON: %1.").arg(QString::fromUtf8(e.what())));
    }
}

std::optional<Json> TryParse(const QByteArray& utf8)
{
    Json value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

OptionalText GetText(const Json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return FromUtf8(it->get_ref<const std::string&>());
}

std::optional<bool> GetBool(const Json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<qint64> GetInteger(const Json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

std::optional<double> GetNumber(const Json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

} // namespace Tarnwick::Core::JsonText

#pragma once

#include "core/Text.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <nlohmann/json.hpp>
#include <optional>

namespace Tarnwick::Core::JsonText {
// The text of a JSON string's UTF-8. Unlike QString::fromUtf8 it keeps a leading
// U+FEFF: inside a value that is a character of the value, not a byte-order mark.
// Inline, as the helpers below, so that code which does not link core may use them.
inline QString FromUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(utf8);
}
inline QString FromUtf8(const std::string& utf8)
{
    return FromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}
} // namespace Tarnwick::Core::JsonText

// QString <-> JSON string, so records can be written member by member.
namespace nlohmann {
template <>
struct adl_serializer<QString> {
    static void to_json(ordered_json& j, const QString& value) { j = value.toStdString(); }
    static void from_json(const ordered_json& j, QString& value)
    {
        value = Tarnwick::Core::JsonText::FromUtf8(j.get_ref<const std::string&>());
    }
};
template <>
struct adl_serializer<std::optional<QString>> {
    static void to_json(ordered_json& j, const std::optional<QString>& value)
    {
        if (value)
            j = value->toStdString();
        else
            j = nullptr;
    }
    static void from_json(const ordered_json& j, std::optional<QString>& value)
    {
        if (j.is_null())
            value.reset();
        else
            value = Tarnwick::Core::JsonText::FromUtf8(j.get_ref<const std::string&>());
    }
};
} // namespace nlohmann

namespace Tarnwick::Core {

using Json = nlohmann::ordered_json;

namespace JsonText {

// The two-space layout of every file the system writes: members in the order they
// were added, no final line feed.
QByteArray Dump(const Json& value);
// One line, no blanks, for payloads.
QByteArray DumpCompact(const Json& value);
// Parses UTF-8 JSON; throws Tarnwick::Core::Exception with a readable sentence.
Json Parse(const QByteArray& utf8);
// Parses, giving none for text that is not JSON.
std::optional<Json> TryParse(const QByteArray& utf8);

// Members read leniently: absent, null or of another type gives none.
OptionalText GetText(const Json& object, const char* name);
std::optional<bool> GetBool(const Json& object, const char* name);
std::optional<qint64> GetInteger(const Json& object, const char* name);
std::optional<double> GetNumber(const Json& object, const char* name);

inline Json From(const QString& text) { return Json(text.toStdString()); }
inline QString ToQString(const Json& value) { return FromUtf8(value.get_ref<const std::string&>()); }

} // namespace JsonText

} // namespace Tarnwick::Core

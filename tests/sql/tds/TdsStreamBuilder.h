#pragma once

// Builds server token streams byte by byte, as the protocol document lays them out, so
// the decoder can be checked without a server.

#include "sql/tds/TdsWire.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace TdsTest {

class Stream {
public:
    std::vector<std::uint8_t> bytes;

    Stream& U8(std::uint8_t v) { bytes.push_back(v); return *this; }
    Stream& U16(std::uint16_t v) { return Raw(&v, 2); }
    Stream& U32(std::uint32_t v) { return Raw(&v, 4); }
    Stream& U64(std::uint64_t v) { return Raw(&v, 8); }
    Stream& Raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    Stream& Bytes(std::initializer_list<std::uint8_t> list) { bytes.insert(bytes.end(), list); return *this; }
    Stream& Utf16(const QString& s) { return Raw(s.utf16(), static_cast<std::size_t>(s.size()) * 2); }
    Stream& BVarChar(const QString& s) { U8(static_cast<std::uint8_t>(s.size())); return Utf16(s); }
    Stream& UsVarChar(const QString& s) { U16(static_cast<std::uint16_t>(s.size())); return Utf16(s); }
    Stream& Append(const Stream& other) { bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end()); return *this; }

    // A token with a two-byte length before its body.
    Stream& Token16(std::uint8_t token, const Stream& body)
    {
        U8(token);
        U16(static_cast<std::uint16_t>(body.bytes.size()));
        return Append(body);
    }
    Stream& Message(bool error, std::int32_t number, std::uint8_t cls, const QString& text)
    {
        Stream body;
        body.U32(static_cast<std::uint32_t>(number)).U8(1).U8(cls).UsVarChar(text).BVarChar(QStringLiteral("srv"))
            .BVarChar(QString()).U32(1);
        return Token16(error ? 0xAA : 0xAB, body);
    }
    Stream& Done(std::uint8_t token, std::uint16_t status, std::uint64_t rows = 0)
    {
        return U8(token).U16(status).U16(0xC1).U64(rows);
    }
    Stream& EnvChangeText(std::uint8_t type, const QString& value)
    {
        Stream body;
        body.U8(type).BVarChar(value).BVarChar(QString());
        return Token16(0xE3, body);
    }
    Stream& EnvChangeBytes(std::uint8_t type, const std::vector<std::uint8_t>& newValue, const std::vector<std::uint8_t>& oldValue)
    {
        Stream body;
        body.U8(type).U8(static_cast<std::uint8_t>(newValue.size())).Raw(newValue.data(), newValue.size())
            .U8(static_cast<std::uint8_t>(oldValue.size())).Raw(oldValue.data(), oldValue.size());
        return Token16(0xE3, body);
    }
    Stream& LoginAck(std::uint8_t major, std::uint8_t minor, std::uint16_t build)
    {
        Stream body;
        body.U8(1).Bytes({0x74, 0x00, 0x00, 0x04}).BVarChar(QStringLiteral("Microsoft SQL Server")).U8(major).U8(minor)
            .U8(static_cast<std::uint8_t>(build >> 8)).U8(static_cast<std::uint8_t>(build));
        return Token16(0xAD, body);
    }
};

// A column definition: user type, flags, then TYPE_INFO bytes, then the name.
inline Stream Column(std::initializer_list<std::uint8_t> typeInfo, const QString& name, std::uint16_t flags = 0x0001)
{
    Stream s;
    s.U32(0).U16(flags).Bytes(typeInfo).BVarChar(name);
    return s;
}

inline const std::initializer_list<std::uint8_t> Latin1Collation = {0x09, 0x04, 0xD0, 0x00, 0x34};

} // namespace TdsTest

#pragma once

#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Tarnwick::Sql::Tds {

// Packet types of the messages this client sends and reads.
namespace PacketType {
inline constexpr std::uint8_t SqlBatch = 0x01;
inline constexpr std::uint8_t Rpc = 0x03;
inline constexpr std::uint8_t TabularResult = 0x04;
inline constexpr std::uint8_t Attention = 0x06;
inline constexpr std::uint8_t FedAuthToken = 0x08;
inline constexpr std::uint8_t TransactionManager = 0x0E;
inline constexpr std::uint8_t Login7 = 0x10;
inline constexpr std::uint8_t Sspi = 0x11;
inline constexpr std::uint8_t PreLogin = 0x12;
} // namespace PacketType

inline constexpr std::size_t PacketHeaderSize = 8;
inline constexpr std::uint8_t StatusEndOfMessage = 0x01;

// Appends little-endian values (the byte order of everything but the packet header and
// the PRELOGIN option table) to a growing buffer.
class TdsWriter {
public:
    std::vector<std::uint8_t>& Bytes() noexcept { return bytes_; }
    const std::vector<std::uint8_t>& Bytes() const noexcept { return bytes_; }
    std::size_t Size() const noexcept { return bytes_.size(); }

    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) { Raw(&v, 2); }
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void U64(std::uint64_t v) { Raw(&v, 8); }
    void U16BE(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v >> 8));
        U8(static_cast<std::uint8_t>(v));
    }
    void Raw(const void* data, std::size_t size)
    {
        if (size == 0)
            return;
        const std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        std::memcpy(bytes_.data() + at, data, size);
    }
    // UTF-16LE code units of the text, without a length.
    void Utf16(const QString& text) { Raw(text.utf16(), static_cast<std::size_t>(text.size()) * 2); }
    // B_VARCHAR: a one-byte count of UTF-16 units, then the units. A text longer than
    // 255 units is refused: its count would wrap.
    void BVarChar(const QString& text);
    void PatchU16(std::size_t at, std::uint16_t v) { std::memcpy(bytes_.data() + at, &v, 2); }
    void PatchU32(std::size_t at, std::uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Wipes a buffer that holds a secret (a login with its password, an access token) and
// empties it when it goes out of scope, on every way out, returned or thrown.
class ScopedWipe {
public:
    explicit ScopedWipe(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}
    ~ScopedWipe();
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    std::vector<std::uint8_t>& bytes_;
};

// Reads little-endian values from a bounded buffer; running past its end is a protocol
// failure, never a read outside the buffer.
class TdsSpanReader {
public:
    TdsSpanReader(const std::uint8_t* data, std::size_t size) : pos_(data), end_(data + size) {}
    std::size_t Remaining() const noexcept { return static_cast<std::size_t>(end_ - pos_); }
    const std::uint8_t* Position() const noexcept { return pos_; }
    void Need(std::size_t n) const;
    std::uint8_t U8() { Need(1); return *pos_++; }
    std::uint16_t U16() { std::uint16_t v; Copy(&v, 2); return v; }
    std::uint32_t U32() { std::uint32_t v; Copy(&v, 4); return v; }
    std::uint64_t U64() { std::uint64_t v; Copy(&v, 8); return v; }
    std::uint16_t U16BE() { Need(2); std::uint16_t v = static_cast<std::uint16_t>((pos_[0] << 8) | pos_[1]); pos_ += 2; return v; }
    void Copy(void* dst, std::size_t n)
    {
        Need(n);
        if (n > 0)
            std::memcpy(dst, pos_, n);
        pos_ += n;
    }
    void Skip(std::size_t n) { Need(n); pos_ += n; }
    QString Utf16(std::size_t units);
    QString BVarChar() { return Utf16(U8()); }
    QString UsVarChar() { return Utf16(U16()); }

private:
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
};

} // namespace Tarnwick::Sql::Tds

#pragma once

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsTypes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Tarnwick::Sql::Tds {

// A forward-only view of one incoming message, refilled packet by packet. Every read
// checks the bytes it needs: running out of the message is a protocol failure, never a
// read past a buffer.
class TdsInput {
public:
    virtual ~TdsInput() = default;

    // True when the message has no more bytes.
    bool AtEnd()
    {
        while (pos_ == end_) {
            if (!Refill())
                return true;
        }
        return false;
    }
    std::uint8_t U8()
    {
        if (pos_ == end_)
            Fill();
        return *pos_++;
    }
    std::uint16_t U16() { std::uint16_t v; Read(&v, 2); return v; }
    std::uint32_t U32() { std::uint32_t v; Read(&v, 4); return v; }
    std::uint64_t U64() { std::uint64_t v; Read(&v, 8); return v; }
    void Read(void* into, std::size_t n)
    {
        // Nothing to copy, and `into` may be the null data of an empty buffer.
        if (n == 0)
            return;
        if (static_cast<std::size_t>(end_ - pos_) >= n) {
            std::memcpy(into, pos_, n);
            pos_ += n;
            return;
        }
        ReadSlow(static_cast<std::uint8_t*>(into), n);
    }
    void Skip(std::size_t n);
    QString Utf16(std::size_t units);
    QString BVarChar() { return Utf16(U8()); }
    QString UsVarChar() { return Utf16(U16()); }

protected:
    // Points pos_/end_ at the next bytes of the message; false at its end.
    virtual bool Refill() = 0;
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;

private:
    void ReadSlow(std::uint8_t* into, std::size_t n);
    [[noreturn]] static void Underflow(std::size_t);
    void Fill();
};

// A whole message held in memory (tests and the fuzz target).
class TdsBufferInput : public TdsInput {
public:
    TdsBufferInput(const std::uint8_t* data, std::size_t size)
    {
        pos_ = data;
        end_ = data + size;
    }

protected:
    bool Refill() override { return false; }
};

enum class TdsToken : std::uint8_t {
    EndOfMessage,
    ColMetadata,
    Row,
    Done,
    DoneProc,
    DoneInProc,
    Error,
    Info,
    EnvChange,
    LoginAck,
    FeatureExtAck,
    FedAuthInfo,
    Sspi,
    ReturnStatus,
    ReturnValue,
    Other,
};

namespace DoneStatus {
inline constexpr std::uint16_t More = 0x0001;
inline constexpr std::uint16_t Error = 0x0002;
inline constexpr std::uint16_t InTransaction = 0x0004;
inline constexpr std::uint16_t Count = 0x0010;
inline constexpr std::uint16_t Attention = 0x0020;
inline constexpr std::uint16_t ServerError = 0x0100;
} // namespace DoneStatus

struct TdsDone {
    std::uint16_t Status = 0;
    std::uint16_t CurrentCommand = 0;
    std::uint64_t RowCount = 0;
};

namespace EnvChangeType {
inline constexpr std::uint8_t Database = 1;
inline constexpr std::uint8_t Language = 2;
inline constexpr std::uint8_t PacketSize = 4;
inline constexpr std::uint8_t Collation = 7;
inline constexpr std::uint8_t BeginTransaction = 8;
inline constexpr std::uint8_t CommitTransaction = 9;
inline constexpr std::uint8_t RollbackTransaction = 10;
inline constexpr std::uint8_t DefectTransaction = 12;
inline constexpr std::uint8_t TransactionEnded = 17;
inline constexpr std::uint8_t Routing = 20;
} // namespace EnvChangeType

struct TdsEnvChange {
    std::uint8_t Type = 0;
    QString NewValue;                    // the text kinds
    std::vector<std::uint8_t> NewBytes;  // collation, transaction descriptor
    QString RoutingServer;
    std::uint16_t RoutingPort = 0;
};

struct TdsLoginAck {
    std::uint8_t Interface = 0;
    std::uint32_t TdsVersion = 0;
    QString ProgramName;
    std::uint8_t Major = 0;
    std::uint8_t Minor = 0;
    std::uint16_t Build = 0;
};

// Decodes the token stream of one response. Next() reads one token and leaves its
// content in the matching accessor. Rows are decoded into one reused buffer; the current
// result set's columns stay until the next COLMETADATA.
class TdsTokenReader {
public:
    explicit TdsTokenReader(TdsInput& input) : input_(&input) {}
    void SetInput(TdsInput& input) { input_ = &input; }
    // The largest value a row may hold (0: the most a row buffer can address); a larger
    // one fails with TdsAnswerTooLargeException as soon as its bytes pass the limit.
    void SetMaxValueSize(std::uint32_t bytes) noexcept { maxValueSize_ = bytes; }

    TdsToken Next();

    const std::shared_ptr<const TdsColumns>& Columns() const noexcept { return columns_; }
    const TdsRow& Row() const noexcept { return row_; }
    const TdsDone& Done() const noexcept { return done_; }
    const SqlMessage& Message() const noexcept { return message_; }
    const TdsEnvChange& EnvChange() const noexcept { return envChange_; }
    const TdsLoginAck& LoginAck() const noexcept { return loginAck_; }
    const std::vector<std::uint8_t>& FedAuthInfoData() const noexcept { return scratch_; }
    // The security token of an SSPI token (Windows sign-in), valid until the next token.
    const std::vector<std::uint8_t>& SspiData() const noexcept { return scratch_; }
    std::int32_t ReturnStatus() const noexcept { return returnStatus_; }
    // Whether the server acknowledged the FEDAUTH feature in FEATUREEXTACK.
    bool FedAuthAcknowledged() const noexcept { return fedAuthAcknowledged_; }

private:
    void ReadColMetadata();
    void ReadTypeInfo(TdsColumn& column, bool withTableName);
    void ReadRow(bool nullBitmap);
    void ReadValue(const TdsColumn& column, TdsRow& row, TdsCell& cell);
    void Append(const TdsColumn& column, TdsRow& row, const TdsCell& cell, std::size_t n);
    void ReadScratch(std::size_t n);
    void ReadMessage();
    void ReadEnvChange();
    void ReadLoginAck();
    void ReadFeatureExtAck();
    void ReadReturnValue();

    TdsInput* input_;
    std::shared_ptr<const TdsColumns> columns_;
    TdsRow row_;
    TdsRow scratchRow_;
    TdsDone done_;
    SqlMessage message_;
    TdsEnvChange envChange_;
    TdsLoginAck loginAck_;
    std::vector<std::uint8_t> scratch_;
    std::int32_t returnStatus_ = 0;
    bool fedAuthAcknowledged_ = false;
    std::uint32_t maxValueSize_ = 0;
};

} // namespace Tarnwick::Sql::Tds

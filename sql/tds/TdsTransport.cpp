#include "sql/tds/TdsTransport.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsSocketSource.h"
#include "sql/tds/TdsWire.h"

#include <cstring>

namespace Tarnwick::Sql::Tds {

TdsTransport::TdsTransport()
    : TdsTransport(std::make_unique<TdsSocketSource>())
{
}

TdsTransport::TdsTransport(std::unique_ptr<TdsByteSource> source)
    : source_(std::move(source))
    , in_(1 << 17)
{
}

TdsTransport::~TdsTransport()
{
    Close();
}

void TdsTransport::Close() noexcept
{
    source_->Close();
    inStart_ = inEnd_ = 0;
    emptyPackets_ = 0;
}

void TdsTransport::Connect(const TdsDataSource& source, const IoLimits& limits)
{
    Close();
    source_->Connect(source, limits);
}

void TdsTransport::StartTls(const QString& host, bool trustServerCertificate, const IoLimits& limits)
{
    source_->StartTls(host, trustServerCertificate, *this, limits);
    if (inEnd_ != inStart_)
        throw TdsProtocolException(QStringLiteral("The server sent data before the TLS handshake ended."));
}

void TdsTransport::SendRecords(const std::uint8_t* data, std::size_t size, const IoLimits& limits)
{
    SendMessage(PacketType::PreLogin, data, size, limits);
}

std::vector<std::uint8_t> TdsTransport::ReceiveRecords(const IoLimits& limits)
{
    return ReadMessage(limits, 1 << 20);
}

void TdsTransport::Ensure(std::size_t bytes, const IoLimits& limits)
{
    if (inEnd_ - inStart_ >= bytes)
        return;
    if (in_.size() - inStart_ < bytes || inStart_ > in_.size() / 2) {
        std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
        inEnd_ -= inStart_;
        inStart_ = 0;
    }
    if (in_.size() < bytes)
        in_.resize(bytes);
    while (inEnd_ - inStart_ < bytes)
        inEnd_ += source_->Receive(in_.data() + inEnd_, in_.size() - inEnd_, limits);
}

TdsPacket TdsTransport::ReadPacket(const IoLimits& limits)
{
    // Checked on every packet, not only when the socket would block: a server that keeps
    // the socket full must not outlast the timeout or the cancel.
    if (limits.Stop && limits.Stop->stop_requested())
        throw TransportInterrupted{TransportInterrupted::Reason::Canceled};
    if (TdsClock::now() >= limits.Deadline)
        throw TransportInterrupted{TransportInterrupted::Reason::Timeout};
    Ensure(PacketHeaderSize, limits);
    const std::uint8_t* header = in_.data() + inStart_;
    const std::size_t length = static_cast<std::size_t>((header[2] << 8) | header[3]);
    if (length < PacketHeaderSize)
        throw TdsProtocolException(QStringLiteral("The server sent a packet with an invalid length."));
    Ensure(length, limits);
    header = in_.data() + inStart_;
    TdsPacket packet;
    packet.Type = header[0];
    packet.Status = header[1];
    packet.Data = header + PacketHeaderSize;
    packet.Size = length - PacketHeaderSize;
    inStart_ += length;
    // Empty packets carry nothing; a stream of them within one message is a flood.
    if (packet.EndOfMessage())
        emptyPackets_ = 0;
    else if (packet.Size == 0 && ++emptyPackets_ > MaxEmptyPacketsPerMessage)
        throw TdsProtocolException(QStringLiteral("The server sent a message of more than %1 empty packets.")
                                       .arg(MaxEmptyPacketsPerMessage));
    return packet;
}

std::vector<std::uint8_t> TdsTransport::ReadMessage(const IoLimits& limits, std::size_t maxSize)
{
    std::vector<std::uint8_t> message;
    for (;;) {
        const TdsPacket packet = ReadPacket(limits);
        if (message.size() + packet.Size > maxSize)
            throw TdsProtocolException(QStringLiteral("The server sent a longer message than expected."));
        message.insert(message.end(), packet.Data, packet.Data + packet.Size);
        if (packet.EndOfMessage())
            return message;
    }
}

bool TdsTransport::HoldsTlsRecordStart() const noexcept
{
    // A TLS record starts with its content type (change cipher spec, alert, handshake or
    // application data: 0x14 to 0x17, none of them a TDS packet type) and the major
    // version 3.
    const std::size_t held = inEnd_ - inStart_;
    const std::uint8_t* at = in_.data() + inStart_;
    return held >= 1 && at[0] >= 0x14 && at[0] <= 0x17 && (held < 2 || at[1] == 0x03);
}

std::vector<std::uint8_t> TdsTransport::ReadPreLoginAnswer(const IoLimits& limits, std::size_t maxSize)
{
    const TdsConnectionException strict(
        QStringLiteral("The server requires strict encryption (TDS 8), which Tarnwick Quillfen does not support."));
    try {
        Ensure(2, limits);
    } catch (const TdsConnectionException&) {
        // An alert of a byte or two, then the close.
        if (HoldsTlsRecordStart())
            throw strict;
        throw;
    }
    if (HoldsTlsRecordStart())
        throw strict;
    return ReadMessage(limits, maxSize);
}

void TdsTransport::SendMessage(std::uint8_t type, const std::uint8_t* data, std::size_t size, const IoLimits& limits)
{
    const std::size_t chunk = packetSize_ - PacketHeaderSize;
    std::uint8_t packetId = 1;
    std::size_t offset = 0;
    // Login packets hold the (obfuscated) password and token messages the token: the
    // buffer is reserved once at its largest, so no reallocation leaves a copy behind,
    // and wiped on every way out.
    out_.reserve((1 << 16) + packetSize_);
    const ScopedWipe wipe(out_);
    // Packets go out in batches of about 64 KB: few system calls, little extra memory
    // for a large batch text.
    do {
        out_.clear();
        while (out_.size() < (1 << 16)) {
            const std::size_t n = std::min(chunk, size - offset);
            const bool last = offset + n == size;
            const std::size_t length = n + PacketHeaderSize;
            const std::uint8_t header[PacketHeaderSize] = {type, static_cast<std::uint8_t>(last ? StatusEndOfMessage : 0),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0, packetId++, 0};
            out_.insert(out_.end(), header, header + PacketHeaderSize);
            if (n > 0)
                out_.insert(out_.end(), data + offset, data + offset + n);
            offset += n;
            if (last)
                break;
        }
        source_->Send(out_.data(), out_.size(), limits);
    } while (offset < size);
}

} // namespace Tarnwick::Sql::Tds

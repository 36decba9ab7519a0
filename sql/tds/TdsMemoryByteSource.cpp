#include "sql/tds/TdsMemoryByteSource.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsWire.h"

#include <algorithm>
#include <cstring>

namespace Tarnwick::Sql::Tds {

TdsMemoryByteSource::TdsMemoryByteSource(std::vector<std::uint8_t> serverBytes, std::size_t pieceSize)
    : serverBytes_(std::move(serverBytes))
    , pieceSize_(std::max<std::size_t>(pieceSize, 1))
{
}

void TdsMemoryByteSource::Connect(const TdsDataSource& source, const IoLimits&)
{
    connections_.append(source);
    open_ = true;
    encrypted_ = false;
}

void TdsMemoryByteSource::NextTurn() noexcept
{
    // A header that cannot be a packet's lets everything through: the framing refuses it.
    const std::size_t size = serverBytes_.size();
    std::size_t at = std::max(offset_, turnEnd_);
    while (at < size) {
        if (at + PacketHeaderSize > size) {
            at = size;
            break;
        }
        const std::size_t length = static_cast<std::size_t>((serverBytes_[at + 2] << 8) | serverBytes_[at + 3]);
        if (length < PacketHeaderSize) {
            at = size;
            break;
        }
        at += length;
        if ((serverBytes_[at - length + 1] & StatusEndOfMessage) != 0)
            break;
    }
    turnEnd_ = std::min(at, size);
}

void TdsMemoryByteSource::StartTls(const QString&, bool, TdsHandshakeCarrier&, const IoLimits&)
{
    if (!open_)
        throw TdsConnectionException(QStringLiteral("The connection is closed."));
    encrypted_ = true;
}

void TdsMemoryByteSource::Send(const std::uint8_t* data, std::size_t size, const IoLimits&)
{
    if (!open_)
        throw TdsConnectionException(QStringLiteral("The connection is closed."));
    sent_.insert(sent_.end(), data, data + size);
    // The client's message is complete when its last packet says so; the server answers.
    std::size_t at = 0;
    bool complete = false;
    while (at + PacketHeaderSize <= size) {
        const std::size_t length = static_cast<std::size_t>((data[at + 2] << 8) | data[at + 3]);
        complete = (data[at + 1] & StatusEndOfMessage) != 0;
        if (length < PacketHeaderSize)
            break;
        at += length;
    }
    if (complete)
        NextTurn();
}

std::size_t TdsMemoryByteSource::Receive(std::uint8_t* into, std::size_t capacity, const IoLimits&)
{
    if (!open_)
        throw TdsConnectionException(QStringLiteral("The connection is closed."));
    if (offset_ >= serverBytes_.size() || capacity == 0)
        throw TdsConnectionException(QStringLiteral("The server closed the connection."));
    if (offset_ >= turnEnd_)
        throw TransportInterrupted{TransportInterrupted::Reason::Timeout};
    const std::size_t n = std::min({pieceSize_, capacity, turnEnd_ - offset_});
    std::memcpy(into, serverBytes_.data() + offset_, n);
    offset_ += n;
    return n;
}

} // namespace Tarnwick::Sql::Tds

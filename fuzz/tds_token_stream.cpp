// Feeds arbitrary bytes to the TDS token-stream decoder as one response message, cut
// into packets whose size the first byte picks, and decodes every value of every row.
// The decoder must fail with its own protocol errors only: no crash, no hang, no read
// past the bytes it was given.

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsTokenReader.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace Tarnwick::Sql::Tds;

class PacketsOf : public TdsInput {
public:
    PacketsOf(const std::uint8_t* data, std::size_t size, std::size_t packet) : data_(data), size_(size), packet_(packet) {}

protected:
    bool Refill() override
    {
        if (offset_ >= size_)
            return false;
        const std::size_t n = std::min(packet_, size_ - offset_);
        pos_ = data_ + offset_;
        end_ = pos_ + n;
        offset_ += n;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t packet_;
    std::size_t offset_ = 0;
};

void DecodeRow(const TdsTokenReader& reader)
{
    const auto& columns = *reader.Columns();
    const auto& row = reader.Row();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TdsCell& cell = row.Cells[i];
        if (cell.IsNull)
            continue;
        const std::uint8_t* data = row.Data.data() + cell.Offset;
        try {
            (void)TdsDecode::Value(columns[i], data, cell.Length);
        } catch (const TdsException&) {
        }
        try {
            (void)TdsDecode::ExactDateTime(columns[i], data, cell.Length);
        } catch (const TdsException&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t packet = static_cast<std::size_t>(data[0] % 64) + 1;
    PacketsOf input(data + 1, size - 1, packet);
    TdsTokenReader reader(input);
    try {
        for (;;) {
            const TdsToken token = reader.Next();
            if (token == TdsToken::EndOfMessage)
                break;
            if (token == TdsToken::Row)
                DecodeRow(reader);
        }
    } catch (const TdsException&) {
        // Malformed input is refused; that is the expected outcome for most inputs.
    }
    return 0;
}

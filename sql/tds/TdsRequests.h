#pragma once

#include "sql/tds/TdsCommand.h"

#include <cstdint>
#include <vector>

namespace Tarnwick::Sql::Tds {

// The requests of a logged-in connection as pure encoders, from values to the bytes of
// one message, so that each can be checked byte for byte; the connection only sends
// them and reads the answers. Every request but ATTENTION starts with ALL_HEADERS: the
// connection's transaction descriptor (0 outside a transaction) and one outstanding
// request.

struct TdsRequest {
    std::uint8_t Type = 0;  // the packet type it travels in
    std::vector<std::uint8_t> Payload;
    friend bool operator==(const TdsRequest&, const TdsRequest&) = default;
};

std::vector<std::uint8_t> BuildAllHeaders(std::uint64_t transactionDescriptor);

// A command without parameters as a SQL batch of its text.
std::vector<std::uint8_t> BuildSqlBatch(const QString& text, std::uint64_t transactionDescriptor);

// A command with parameters as an RPC call of sp_executesql: the statement, the
// declarations ("@a nvarchar(10), @b nvarchar(max)") and each value, all nvarchar, a
// text longer than 4000 characters in the PLP form. A parameter name must be a plain
// identifier starting with "@" (it enters the declaration text) and a size 0 to 4000;
// anything else is refused with an argument failure.
std::vector<std::uint8_t> BuildExecuteSql(const TdsCommand& command, std::uint64_t transactionDescriptor);

// The batch or the RPC call, whichever the command needs.
TdsRequest BuildCommandRequest(const TdsCommand& command, std::uint64_t transactionDescriptor);

enum class TdsTransactionRequest : std::uint16_t {
    Begin = 5,
    Commit = 7,
    Rollback = 8,
};

// A transaction-manager request: begin (isolation level unchanged, unnamed), commit or
// roll back (unnamed, no new transaction begun afterwards).
std::vector<std::uint8_t> BuildTransactionRequest(TdsTransactionRequest request, std::uint64_t transactionDescriptor);

// ATTENTION is a message without a payload.
std::vector<std::uint8_t> BuildAttention();

} // namespace Tarnwick::Sql::Tds

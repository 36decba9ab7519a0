#include "sql/tds/TdsRequests.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsTypes.h"
#include "sql/tds/TdsWire.h"

#include <QRegularExpression>

namespace Tarnwick::Sql::Tds {

namespace {

constexpr std::uint16_t ProcIdExecuteSql = 10;
// nvarchar(n) holds at most 4000 characters; a longer text travels as nvarchar(max).
constexpr int MaxNVarCharLength = 4000;

// A parameter name goes into the declaration text of sp_executesql, so only a plain
// identifier is accepted.
void CheckParameter(const TdsParameter& parameter)
{
    static const QRegularExpression pattern(QStringLiteral("^@[A-Za-z_][A-Za-z0-9_@#$]{0,126}$"));
    if (!pattern.match(parameter.Name).hasMatch())
        throw TdsArgumentException(QStringLiteral("Parameters"),
            QStringLiteral("The parameter name \"%1\" is not a plain identifier starting with \"@\".").arg(parameter.Name.left(130)));
    if (parameter.Size < 0 || parameter.Size > MaxNVarCharLength)
        throw TdsArgumentException(QStringLiteral("Parameters"),
            QStringLiteral("The size of parameter \"%1\" must be from 0 to 4000 characters.").arg(parameter.Name));
}

// Whether the value needs nvarchar(max): longer than its declared size, or than 4000
// characters when no size is declared.
bool NeedsMax(const TdsParameter& parameter)
{
    const qsizetype length = parameter.Value ? parameter.Value->size() : 0;
    return parameter.Size == 0 ? length > MaxNVarCharLength : length > parameter.Size;
}

QString Declarations(const QList<TdsParameter>& parameters)
{
    QString declarations;
    for (const auto& parameter : parameters) {
        if (!declarations.isEmpty())
            declarations += QStringLiteral(", ");
        const int size = parameter.Size == 0 ? MaxNVarCharLength : parameter.Size;
        declarations += parameter.Name + QStringLiteral(" nvarchar(")
            + (NeedsMax(parameter) ? QStringLiteral("max") : QString::number(size)) + QLatin1Char(')');
    }
    return declarations;
}

// TYPE_INFO of nvarchar and the value: nvarchar(4000) with a two-byte length (0xFFFF for
// NULL), or nvarchar(max) as one PLP chunk and its terminator.
void WriteNVarChar(TdsWriter& writer, const std::optional<QString>& value, bool plp)
{
    const std::uint8_t collation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34}; // Latin1_General_CI_AS; unused for nvarchar
    writer.U8(TdsType::NVarChar);
    writer.U16(plp ? 0xFFFF : 8000);
    writer.Raw(collation, 5);
    if (!plp) {
        if (!value) {
            writer.U16(0xFFFF);
            return;
        }
        writer.U16(static_cast<std::uint16_t>(value->size() * 2));
        writer.Utf16(*value);
        return;
    }
    if (!value) {
        writer.U64(0xFFFFFFFFFFFFFFFFull);
        return;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(value->size()) * 2;
    writer.U64(bytes);
    if (bytes > 0) {
        writer.U32(static_cast<std::uint32_t>(bytes));
        writer.Utf16(*value);
    }
    writer.U32(0);
}

void WriteAllHeaders(TdsWriter& writer, std::uint64_t transactionDescriptor)
{
    writer.U32(22); // total length
    writer.U32(18); // this header's length
    writer.U16(0x0002); // transaction descriptor
    writer.U64(transactionDescriptor);
    writer.U32(1); // outstanding requests
}

} // namespace

std::vector<std::uint8_t> BuildAllHeaders(std::uint64_t transactionDescriptor)
{
    TdsWriter writer;
    WriteAllHeaders(writer, transactionDescriptor);
    return std::move(writer.Bytes());
}

std::vector<std::uint8_t> BuildSqlBatch(const QString& text, std::uint64_t transactionDescriptor)
{
    TdsWriter writer;
    WriteAllHeaders(writer, transactionDescriptor);
    writer.Utf16(text);
    return std::move(writer.Bytes());
}

std::vector<std::uint8_t> BuildExecuteSql(const TdsCommand& command, std::uint64_t transactionDescriptor)
{
    for (const auto& parameter : command.Parameters)
        CheckParameter(parameter);
    const QString declarations = Declarations(command.Parameters);
    TdsWriter writer;
    WriteAllHeaders(writer, transactionDescriptor);
    writer.U16(0xFFFF); // a procedure named by its number
    writer.U16(ProcIdExecuteSql);
    writer.U16(0); // option flags
    writer.U8(0); // statement: unnamed, input
    writer.U8(0);
    WriteNVarChar(writer, command.Text, command.Text.size() > MaxNVarCharLength);
    writer.U8(0); // declarations: unnamed, input
    writer.U8(0);
    WriteNVarChar(writer, declarations, declarations.size() > MaxNVarCharLength);
    for (const auto& parameter : command.Parameters) {
        writer.BVarChar(parameter.Name);
        writer.U8(0); // input
        WriteNVarChar(writer, parameter.Value, NeedsMax(parameter));
    }
    return std::move(writer.Bytes());
}

TdsRequest BuildCommandRequest(const TdsCommand& command, std::uint64_t transactionDescriptor)
{
    if (command.Parameters.isEmpty())
        return {PacketType::SqlBatch, BuildSqlBatch(command.Text, transactionDescriptor)};
    return {PacketType::Rpc, BuildExecuteSql(command, transactionDescriptor)};
}

std::vector<std::uint8_t> BuildTransactionRequest(TdsTransactionRequest request, std::uint64_t transactionDescriptor)
{
    TdsWriter writer;
    WriteAllHeaders(writer, transactionDescriptor);
    writer.U16(static_cast<std::uint16_t>(request));
    // Begin: isolation level 0 (unchanged), then an empty name. Commit and rollback: an
    // empty name, then no flags (no new transaction).
    writer.U8(0);
    writer.U8(0);
    return std::move(writer.Bytes());
}

std::vector<std::uint8_t> BuildAttention()
{
    return {};
}

} // namespace Tarnwick::Sql::Tds

#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace Tarnwick::Testing {

// The SQL Server column types the scripted server can send, each in the wire form that
// SQL Server itself uses for it.
enum class TdsType {
    TinyInt, SmallInt, Int, BigInt, Bit, Real, Float, SmallMoney, Money, Decimal, Numeric,
    SmallDateTime, DateTime, Date, Time, DateTime2, DateTimeOffset,
    Char, VarChar, Text, NChar, NVarChar, NText, Binary, VarBinary, Image,
    Xml, UniqueIdentifier, SqlVariant, Udt, Timestamp
};

// One column of a scripted result set, made with Column and the With... copies:
//   Column("amount", TdsType::Decimal).WithPrecision(18, 4).NotNull()
struct TdsColumn {
    static constexpr int Max = -1;

    TdsColumn WithPrecision(int precision, int scale) const
    {
        TdsColumn c = *this;
        c.Precision = precision;
        c.Scale = scale;
        return c;
    }
    TdsColumn WithScale(int scale) const
    {
        TdsColumn c = *this;
        c.Scale = scale;
        return c;
    }
    TdsColumn NotNull() const
    {
        TdsColumn c = *this;
        c.Nullable = false;
        return c;
    }
    TdsColumn WithUdtName(QString name) const
    {
        TdsColumn c = *this;
        c.UdtName = std::move(name);
        return c;
    }

    QString Name;
    TdsType Type = TdsType::Int;
    // Characters for Char/VarChar/NChar/NVarChar, bytes for Binary/VarBinary; Max gives
    // the (max) form, whose values travel as partially length-prefixed (PLP) chunks.
    // Zero takes 30 for text types and 8000 bytes for binary ones.
    int Length = 0;
    // Decimal/Numeric: digits (1-38; zero takes 18).
    int Precision = 0;
    // Decimal/Numeric: digits after the point. Time/DateTime2/DateTimeOffset:
    // fractional-second digits (0-7; -1 takes 7).
    int Scale = -1;
    // A NOT NULL integer, bit, float, money or datetime column goes out in the fixed
    // wire form, as SQL Server sends it; nullable ones in the length-prefixed form.
    bool Nullable = true;
    // Udt only: the type's name in schema "sys" (such as "hierarchyid").
    QString UdtName = QStringLiteral("hierarchyid");
};

// A nullable column; length as TdsColumn::Length says.
inline TdsColumn Column(QString name, TdsType type, int length = 0)
{
    TdsColumn c;
    c.Name = std::move(name);
    c.Type = type;
    c.Length = length;
    return c;
}

// One value of a row. Which alternative a column takes:
// - integer types: qint64; Bit: bool (or qint64);
// - Real/Float: double (or qint64);
// - Decimal/Numeric/Money/SmallMoney: exact decimal text such as "-12.3400" (or qint64);
// - Date "2024-02-29", Time "13:45:10.1234567", DateTime/SmallDateTime/DateTime2
//   "2024-02-29 13:45:10.123", DateTimeOffset "2024-02-29 13:45:10.1234567 +05:30";
// - Char/VarChar/Text/NChar/NVarChar/NText/Xml: QString (Char and NChar are padded
//   with spaces to the column length, as the server would);
// - Binary/VarBinary/Image/Udt/Timestamp: QByteArray (Binary padded with zero bytes);
// - UniqueIdentifier: QString "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// - SqlVariant: qint64 (base type int), double (float), QString (nvarchar).
// A default-constructed value is NULL.
struct TdsValue {
    using Data = std::variant<std::monostate, qint64, double, bool, QString, QByteArray>;

    TdsValue() = default;
    TdsValue(std::nullptr_t) {}
    TdsValue(int v) : Value(static_cast<qint64>(v)) {}
    TdsValue(qint64 v) : Value(v) {}
    TdsValue(double v) : Value(v) {}
    TdsValue(bool v) : Value(v) {}
    TdsValue(const char* v) : Value(QString::fromUtf8(v)) {}
    TdsValue(QString v) : Value(std::move(v)) {}
    TdsValue(QByteArray v) : Value(std::move(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(Value); }

    Data Value;
};

using TdsRow = std::vector<TdsValue>;

// A result set: its columns and rows. Rows can instead be made while they are sent
// (Generate), so a million-row result costs no memory.
struct TdsResultSet {
    std::vector<TdsColumn> Columns;
    std::vector<TdsRow> Rows;
    // Send the rows as NBCROW (a null bitmap, then only the non-null values) instead of ROW.
    bool NullBitmapRows = false;
    // Largest PLP chunk for (max) and Xml/Udt values.
    int PlpChunkSize = 8000;
    // When set, GeneratedRowCount rows are made by Generate(index, row) as they are
    // sent and Rows is ignored; row arrives sized to the column count and may be reused.
    qint64 GeneratedRowCount = 0;
    std::function<void(qint64 index, TdsRow& row)> Generate;
};

// Eight columns of mixed types (int, bigint, nvarchar(40), decimal(18,4), datetime2(7),
// bit, float, varbinary(16)), rows made as they are sent: the bulk of benchmarks.
// Row i is deterministic: see MixedRowValue for the text each column holds.
TdsResultSet MixedRows(qint64 rowCount);
// The value of column `column` in row `index` of MixedRows, for checking what arrived.
TdsValue MixedRowValue(qint64 index, int column);

// A server message: an ERROR token when Class is above 10, else an INFO token.
struct TdsMessage {
    TdsMessage() = default;
    TdsMessage(qint32 number, quint8 severityClass, QString text, quint8 state = 1)
        : Number(number), State(state), Class(severityClass), Text(std::move(text))
    {
    }

    qint32 Number = 50000;
    quint8 State = 1;
    quint8 Class = 16;
    QString Text;
    QString ProcName;
    qint32 Line = 1;
};

// What a client sent in LOGIN7 (and, for the library workflow, the FEDAUTH message).
enum class FedAuthWorkflow { None, SecurityToken, Library };

struct RecordedLogin {
    QString HostName;
    QString UserName;
    QString Password;           // de-obfuscated, so tests can prove the client's obfuscation
    QString AppName;
    QString ServerName;
    QString Language;
    QString Database;
    QString ClientLibrary;
    QString Instance;           // PRELOGIN's instance name; empty when the client named none
    quint32 TdsVersion = 0;
    quint32 PacketSize = 0;     // asked for by the client
    quint32 NegotiatedPacketSize = 0;
    FedAuthWorkflow FedAuth = FedAuthWorkflow::None;
    bool FedAuthEcho = false;
    quint8 FedAuthLibraryWorkflow = 0;  // the byte after the options in the library workflow
    std::optional<QString> AccessToken;
    bool ReadOnlyIntent = false;
    bool FullyEncrypted = false;        // TLS stayed on after the login packet
    bool Accepted = false;
    // Windows sign-in: what the server's Kerberos acceptor saw.
    bool IntegratedSecurity = false;
    QString WindowsPrincipal;
    QString KerberosMechanism; // "spnego" or "krb5"
    bool KerberosMutual = false;
    bool KerberosDelegation = false;
    // The client bound its sign-in to this TLS channel, and the binding matched.
    bool KerberosChannelBound = false;
};

// A parameter of an RPC call, as received.
struct RecordedParameter {
    QString Name;
    quint8 TypeId = 0;
    bool Output = false;
    // Text of the value: strings as text, integers and floats in decimal, binary as
    // lower-case hex, anything else as the hex of its wire bytes; nullopt for NULL.
    std::optional<QString> Text;
};

enum class RequestKind { Batch, Rpc, BeginTransaction, CommitTransaction, RollbackTransaction, Attention };

// One request a logged-in client sent.
struct RecordedRequest {
    RequestKind Kind = RequestKind::Batch;
    // Batch: the SQL text. Rpc: the procedure name ("sp_executesql" for ProcID 10).
    QString Text;
    // Rpc: parameters in order (for sp_executesql the statement, the declarations, then values).
    std::vector<RecordedParameter> Parameters;
    // The transaction descriptor from ALL_HEADERS (zero outside a transaction).
    QByteArray TransactionDescriptor;
};

} // namespace Tarnwick::Testing

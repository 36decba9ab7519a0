#include "sql/tds/TdsTokenReader.h"

#include "sql/tds/TdsWire.h"

namespace Tarnwick::Sql::Tds {

namespace {

[[noreturn]] void Malformed(const char* what)
{
    throw TdsProtocolException(QStringLiteral("The server sent a malformed %1.").arg(QLatin1String(what)));
}

// A cell may not exceed what the row buffer can address; a 20 MB value is far inside.
constexpr std::size_t MaxCellSize = 0x7FFFFFFF;

} // namespace

void TdsInput::Underflow(std::size_t)
{
    throw TdsProtocolException(QStringLiteral("The server's response ended in the middle of a token."));
}

void TdsInput::Fill()
{
    while (pos_ == end_) {
        if (!Refill())
            Underflow(0);
    }
}

void TdsInput::ReadSlow(std::uint8_t* into, std::size_t n)
{
    while (n > 0) {
        Fill();
        const std::size_t take = std::min(n, static_cast<std::size_t>(end_ - pos_));
        std::memcpy(into, pos_, take);
        pos_ += take;
        into += take;
        n -= take;
    }
}

void TdsInput::Skip(std::size_t n)
{
    while (n > 0) {
        Fill();
        const std::size_t take = std::min(n, static_cast<std::size_t>(end_ - pos_));
        pos_ += take;
        n -= take;
    }
}

QString TdsInput::Utf16(std::size_t units)
{
    QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
    Read(text.data(), units * 2);
    return text;
}

TdsToken TdsTokenReader::Next()
{
    if (input_->AtEnd())
        return TdsToken::EndOfMessage;
    const std::uint8_t token = input_->U8();
    switch (token) {
    case 0x81:
        ReadColMetadata();
        return TdsToken::ColMetadata;
    case 0xD1:
        ReadRow(false);
        return TdsToken::Row;
    case 0xD2:
        ReadRow(true);
        return TdsToken::Row;
    case 0xFD:
    case 0xFE:
    case 0xFF:
        done_.Status = input_->U16();
        done_.CurrentCommand = input_->U16();
        done_.RowCount = input_->U64();
        return token == 0xFD ? TdsToken::Done : token == 0xFE ? TdsToken::DoneProc : TdsToken::DoneInProc;
    case 0xAA:
    case 0xAB:
        ReadMessage();
        return token == 0xAA ? TdsToken::Error : TdsToken::Info;
    case 0xE3:
        ReadEnvChange();
        return TdsToken::EnvChange;
    case 0xAD:
        ReadLoginAck();
        return TdsToken::LoginAck;
    case 0xAE:
        ReadFeatureExtAck();
        return TdsToken::FeatureExtAck;
    case 0xEE: {
        const std::uint32_t length = input_->U32();
        ReadScratch(length);
        return TdsToken::FedAuthInfo;
    }
    case 0xED:
        ReadScratch(input_->U16());
        return TdsToken::Sspi;
    case 0x79:
        returnStatus_ = static_cast<std::int32_t>(input_->U32());
        return TdsToken::ReturnStatus;
    case 0xAC:
        ReadReturnValue();
        return TdsToken::ReturnValue;
    case 0xA9: // ORDER
    case 0xA4: // TABNAME
    case 0xA5: // COLINFO
        input_->Skip(input_->U16());
        return TdsToken::Other;
    case 0xE4: // SESSIONSTATE
        input_->Skip(input_->U32());
        return TdsToken::Other;
    case 0x78: // OFFSET
        input_->Skip(4);
        return TdsToken::Other;
    default:
        throw TdsProtocolException(
            QStringLiteral("The server sent an unknown token 0x%1.").arg(token, 2, 16, QLatin1Char('0')));
    }
}

void TdsTokenReader::ReadColMetadata()
{
    const std::uint16_t count = input_->U16();
    auto columns = std::make_shared<TdsColumns>();
    if (count != 0xFFFF) {
        // The list grows as columns arrive: a count alone, which costs the server two
        // bytes, must not cost the client 65535 columns' worth of memory.
        for (std::uint16_t i = 0; i < count; ++i) {
            TdsColumn column;
            column.UserType = input_->U32();
            column.Flags = input_->U16();
            ReadTypeInfo(column, true);
            column.Name = input_->BVarChar();
            columns->push_back(std::move(column));
        }
    }
    columns_ = std::move(columns);
}

void TdsTokenReader::ReadTypeInfo(TdsColumn& column, bool withTableName)
{
    auto collation = [&] { input_->Read(column.Collation, 5); };
    column.Type = input_->U8();
    switch (column.Type) {
    case TdsType::Null:
        column.Kind = TdsLengthKind::Fixed;
        column.FixedLength = 0;
        break;
    case TdsType::Int1:
    case TdsType::Bit:
        column.Kind = TdsLengthKind::Fixed;
        column.FixedLength = 1;
        break;
    case TdsType::Int2:
        column.Kind = TdsLengthKind::Fixed;
        column.FixedLength = 2;
        break;
    case TdsType::Int4:
    case TdsType::DateTim4:
    case TdsType::Flt4:
    case TdsType::Money4:
        column.Kind = TdsLengthKind::Fixed;
        column.FixedLength = 4;
        break;
    case TdsType::Money:
    case TdsType::DateTime:
    case TdsType::Flt8:
    case TdsType::Int8:
        column.Kind = TdsLengthKind::Fixed;
        column.FixedLength = 8;
        break;
    case TdsType::Guid:
    case TdsType::IntN:
    case TdsType::BitN:
    case TdsType::FltN:
    case TdsType::MoneyN:
    case TdsType::DateTimN:
    case TdsType::Binary:
    case TdsType::VarBinary:
        column.Kind = TdsLengthKind::ByteLength;
        column.MaxLength = input_->U8();
        break;
    case TdsType::Char:
    case TdsType::VarChar:
        column.Kind = TdsLengthKind::ByteLength;
        column.MaxLength = input_->U8();
        collation();
        break;
    case TdsType::Decimal:
    case TdsType::Numeric:
    case TdsType::DecimalN:
    case TdsType::NumericN:
        column.Kind = TdsLengthKind::ByteLength;
        column.MaxLength = input_->U8();
        column.Precision = input_->U8();
        column.Scale = input_->U8();
        break;
    case TdsType::DateN:
        column.Kind = TdsLengthKind::ByteLength;
        column.MaxLength = 3;
        break;
    case TdsType::TimeN:
    case TdsType::DateTime2N:
    case TdsType::DateTimeOffsetN:
        column.Kind = TdsLengthKind::ByteLength;
        column.Scale = input_->U8();
        if (column.Scale > 7)
            Malformed("time scale");
        break;
    case TdsType::BigVarBinary:
    case TdsType::BigBinary:
        column.MaxLength = input_->U16();
        column.Kind = column.MaxLength == 0xFFFF ? TdsLengthKind::Plp : TdsLengthKind::UShortLength;
        break;
    case TdsType::BigVarChar:
    case TdsType::BigChar:
    case TdsType::NVarChar:
    case TdsType::NChar:
        column.MaxLength = input_->U16();
        column.Kind = column.MaxLength == 0xFFFF ? TdsLengthKind::Plp : TdsLengthKind::UShortLength;
        collation();
        break;
    case TdsType::Text:
    case TdsType::NText:
    case TdsType::Image: {
        column.Kind = TdsLengthKind::Long;
        column.MaxLength = input_->U32();
        if (column.Type != TdsType::Image)
            collation();
        if (withTableName) {
            const std::uint8_t parts = input_->U8();
            for (std::uint8_t i = 0; i < parts; ++i)
                input_->Skip(static_cast<std::size_t>(input_->U16()) * 2);
        }
        break;
    }
    case TdsType::Variant:
        column.Kind = TdsLengthKind::Variant;
        column.MaxLength = input_->U32();
        break;
    case TdsType::Xml:
        column.Kind = TdsLengthKind::Plp;
        if (input_->U8() != 0) {
            input_->Skip(static_cast<std::size_t>(input_->U8()) * 2); // database
            input_->Skip(static_cast<std::size_t>(input_->U8()) * 2); // owning schema
            input_->Skip(static_cast<std::size_t>(input_->U16()) * 2); // schema collection
        }
        break;
    case TdsType::Udt:
        column.Kind = TdsLengthKind::Plp;
        column.MaxLength = input_->U16();
        input_->Skip(static_cast<std::size_t>(input_->U8()) * 2); // database
        input_->Skip(static_cast<std::size_t>(input_->U8()) * 2); // schema
        column.UdtTypeName = input_->BVarChar();
        input_->Skip(static_cast<std::size_t>(input_->U16()) * 2); // assembly-qualified name
        break;
    default:
        throw TdsProtocolException(
            QStringLiteral("The server sent a column of unknown type 0x%1.").arg(column.Type, 2, 16, QLatin1Char('0')));
    }
}

void TdsTokenReader::Append(const TdsColumn& column, TdsRow& row, const TdsCell& cell, std::size_t n)
{
    if (maxValueSize_ != 0 && row.Data.size() - cell.Offset + n > maxValueSize_)
        throw TdsAnswerTooLargeException::Value(column.Name, maxValueSize_);
    if (row.Data.size() + n > MaxCellSize)
        Malformed("value length");
    // Grow with the bytes that actually arrive: a length field alone must not be able
    // to demand a huge buffer.
    while (n > 0) {
        const std::size_t piece = std::min<std::size_t>(n, 1 << 20);
        const std::size_t at = row.Data.size();
        row.Data.resize(at + piece);
        input_->Read(row.Data.data() + at, piece);
        n -= piece;
    }
}

void TdsTokenReader::ReadValue(const TdsColumn& column, TdsRow& row, TdsCell& cell)
{
    cell.Offset = static_cast<std::uint32_t>(row.Data.size());
    cell.IsNull = false;
    std::size_t length = 0;
    switch (column.Kind) {
    case TdsLengthKind::Fixed:
        length = column.FixedLength;
        cell.IsNull = column.Type == TdsType::Null;
        break;
    case TdsLengthKind::ByteLength:
        length = input_->U8();
        if (column.Type == TdsType::Char || column.Type == TdsType::VarChar || column.Type == TdsType::Binary
            || column.Type == TdsType::VarBinary) {
            if (length == 0xFF) {
                cell.IsNull = true;
                length = 0;
            }
        } else if (length == 0) {
            cell.IsNull = true;
        }
        break;
    case TdsLengthKind::UShortLength:
        length = input_->U16();
        if (length == 0xFFFF) {
            cell.IsNull = true;
            length = 0;
        }
        break;
    case TdsLengthKind::Long: {
        const std::uint8_t pointerLength = input_->U8();
        if (pointerLength == 0) {
            cell.IsNull = true;
            break;
        }
        input_->Skip(pointerLength + 8u); // text pointer and timestamp
        length = input_->U32();
        break;
    }
    case TdsLengthKind::Variant:
        length = input_->U32();
        if (length == 0)
            cell.IsNull = true;
        break;
    case TdsLengthKind::Plp: {
        const std::uint64_t total = input_->U64();
        if (total == 0xFFFFFFFFFFFFFFFFull) {
            cell.IsNull = true;
            break;
        }
        // The announced total only sizes the buffer; the chunks decide. A hostile total
        // must not make a huge allocation.
        if (total != 0xFFFFFFFFFFFFFFFEull)
            row.Data.reserve(row.Data.size() + static_cast<std::size_t>(std::min<std::uint64_t>(total, 1 << 20)));
        for (;;) {
            const std::uint32_t chunk = input_->U32();
            if (chunk == 0)
                break;
            Append(column, row, cell, chunk);
        }
        cell.Length = static_cast<std::uint32_t>(row.Data.size() - cell.Offset);
        return;
    }
    }
    if (length > 0)
        Append(column, row, cell, length);
    cell.Length = static_cast<std::uint32_t>(length);
}

void TdsTokenReader::ReadRow(bool nullBitmap)
{
    if (!columns_)
        Malformed("row without column metadata");
    const TdsColumns& columns = *columns_;
    const std::size_t count = columns.size();
    row_.Data.clear();
    row_.Cells.resize(count);
    std::uint8_t bitmap[(0xFFFF + 7) / 8];
    if (nullBitmap)
        input_->Read(bitmap, (count + 7) / 8);
    for (std::size_t i = 0; i < count; ++i) {
        TdsCell& cell = row_.Cells[i];
        if (nullBitmap && (bitmap[i / 8] >> (i % 8)) & 1) {
            cell = TdsCell{static_cast<std::uint32_t>(row_.Data.size()), 0, true};
            continue;
        }
        ReadValue(columns[i], row_, cell);
    }
}

void TdsTokenReader::ReadScratch(std::size_t n)
{
    // Bounded by the length fields' own ranges; a FEDAUTHINFO over 1 MB is no token this
    // client expects.
    if (n > (1u << 20))
        Malformed("token length");
    scratch_.resize(n);
    input_->Read(scratch_.data(), n);
}

void TdsTokenReader::ReadMessage()
{
    ReadScratch(input_->U16());
    TdsSpanReader span(scratch_.data(), scratch_.size());
    message_.Number = static_cast<std::int32_t>(span.U32());
    message_.State = span.U8();
    message_.Class = span.U8();
    message_.Message = span.UsVarChar();
    message_.Server = span.BVarChar();
    message_.Procedure = span.BVarChar();
    message_.LineNumber = static_cast<std::int32_t>(span.U32());
}

void TdsTokenReader::ReadEnvChange()
{
    ReadScratch(input_->U16());
    TdsSpanReader span(scratch_.data(), scratch_.size());
    envChange_ = TdsEnvChange{};
    envChange_.Type = span.U8();
    switch (envChange_.Type) {
    case EnvChangeType::Collation:
    case EnvChangeType::BeginTransaction:
    case EnvChangeType::CommitTransaction:
    case EnvChangeType::RollbackTransaction:
    case EnvChangeType::DefectTransaction:
    case EnvChangeType::TransactionEnded: {
        const std::uint8_t length = span.U8();
        envChange_.NewBytes.resize(length);
        span.Copy(envChange_.NewBytes.data(), length);
        break;
    }
    case EnvChangeType::Routing: {
        const std::uint16_t length = span.U16();
        span.Need(length);
        TdsSpanReader routing(span.Position(), length);
        if (routing.U8() != 0)
            throw TdsProtocolException(QStringLiteral("The server routed the connection to a protocol other than TCP."));
        envChange_.RoutingPort = routing.U16();
        envChange_.RoutingServer = routing.UsVarChar();
        break;
    }
    case 11: case 13: case 15: case 16: case 18: case 19:
        break; // not used by this client; the token length lets it pass
    default:
        envChange_.NewValue = span.BVarChar();
        break;
    }
}

void TdsTokenReader::ReadLoginAck()
{
    ReadScratch(input_->U16());
    TdsSpanReader span(scratch_.data(), scratch_.size());
    loginAck_.Interface = span.U8();
    span.Need(4);
    const std::uint8_t* v = span.Position();
    loginAck_.TdsVersion = (std::uint32_t(v[0]) << 24) | (std::uint32_t(v[1]) << 16) | (std::uint32_t(v[2]) << 8) | v[3];
    span.Skip(4);
    loginAck_.ProgramName = span.BVarChar();
    loginAck_.Major = span.U8();
    loginAck_.Minor = span.U8();
    const std::uint8_t high = span.U8();
    loginAck_.Build = static_cast<std::uint16_t>((high << 8) | span.U8());
}

void TdsTokenReader::ReadFeatureExtAck()
{
    for (;;) {
        const std::uint8_t feature = input_->U8();
        if (feature == 0xFF)
            return;
        const std::uint32_t length = input_->U32();
        if (feature == 0x02)
            fedAuthAcknowledged_ = true;
        input_->Skip(length);
    }
}

void TdsTokenReader::ReadReturnValue()
{
    input_->U16(); // ordinal
    input_->Skip(static_cast<std::size_t>(input_->U8()) * 2); // name
    input_->U8(); // status
    TdsColumn column;
    column.UserType = input_->U32();
    column.Flags = input_->U16();
    ReadTypeInfo(column, false);
    scratchRow_.Data.clear();
    TdsCell cell;
    ReadValue(column, scratchRow_, cell);
}

} // namespace Tarnwick::Sql::Tds

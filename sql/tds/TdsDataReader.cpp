#include "sql/tds/TdsDataReader.h"

#include "sql/tds/TdsConnection.h"

#include <algorithm>

namespace Tarnwick::Sql::Tds {

TdsDataReader::TdsDataReader(TdsConnection& connection, std::stop_token stop)
    : connection_(&connection)
    , stop_(std::move(stop))
{
}

TdsDataReader::~TdsDataReader()
{
    Close();
}

void TdsDataReader::Finish() noexcept
{
    state_ = State::Finished;
    hasRow_ = false;
    if (connection_) {
        if (connection_->activeReader_ == this)
            connection_->activeReader_ = nullptr;
        connection_ = nullptr;
    }
}

// The end of the response: the rows it changed stay readable after the connection is let go.
void TdsDataReader::FinishWithCount() noexcept
{
    if (connection_)
        recordsAffected_ = connection_->rowsAffected_;
    Finish();
}

void TdsDataReader::Close() noexcept
{
    if (state_ == State::Finished)
        return;
    if (connection_ && connection_->responseActive_) {
        // A command with a bound is one whose server may be hostile: what it still has
        // to say could go on until the bound or the timeout, so the connection goes.
        if (connection_->answerLimit_ != 0)
            connection_->Close();
        else
            connection_->DrainQuietly();
    }
    Finish();
}

std::int64_t TdsDataReader::RecordsAffected() const noexcept
{
    return connection_ ? connection_->rowsAffected_ : recordsAffected_;
}

bool TdsDataReader::MoveToResultSet()
{
    hasRow_ = false;
    try {
        for (;;) {
            switch (connection_->NextToken()) {
            case TdsToken::ColMetadata:
                if (connection_->tokens_.Columns()->empty())
                    continue;
                columns_ = connection_->tokens_.Columns();
                state_ = State::InSet;
                return true;
            case TdsToken::Error:
                connection_->DrainAndThrow();
            case TdsToken::EndOfMessage:
                FinishWithCount();
                return false;
            default:
                continue;
            }
        }
    } catch (...) {
        FinishWithCount();
        throw;
    }
}

bool TdsDataReader::Read()
{
    hasRow_ = false;
    if (state_ != State::InSet)
        return false;
    try {
        for (;;) {
            switch (connection_->NextToken()) {
            case TdsToken::Row:
                hasRow_ = true;
                return true;
            case TdsToken::ColMetadata:
                // A new set began without a DONE in between; NextResult takes it up.
                state_ = connection_->tokens_.Columns()->empty() ? State::SetEnded : State::PendingSet;
                return false;
            case TdsToken::Done:
            case TdsToken::DoneProc:
            case TdsToken::DoneInProc:
                state_ = State::SetEnded;
                return false;
            case TdsToken::Error:
                connection_->DrainAndThrow();
            case TdsToken::EndOfMessage:
                FinishWithCount();
                return false;
            default:
                continue;
            }
        }
    } catch (...) {
        FinishWithCount();
        throw;
    }
}

bool TdsDataReader::NextResult()
{
    while (state_ == State::InSet)
        Read();
    if (state_ == State::Finished)
        return false;
    if (state_ == State::PendingSet) {
        columns_ = connection_->tokens_.Columns();
        state_ = State::InSet;
        hasRow_ = false;
        return true;
    }
    return MoveToResultSet();
}

const TdsColumn& TdsDataReader::Column(int ordinal) const
{
    if (!columns_ || ordinal < 0 || ordinal >= FieldCount())
        throw TdsArgumentException(QStringLiteral("ordinal"),
            QStringLiteral("Column %1 does not exist; the result set has %2 columns.").arg(ordinal).arg(FieldCount()));
    return (*columns_)[static_cast<std::size_t>(ordinal)];
}

int TdsDataReader::GetOrdinal(const QString& name) const
{
    for (int i = 0; i < FieldCount(); ++i) {
        if ((*columns_)[static_cast<std::size_t>(i)].Name == name)
            return i;
    }
    return -1;
}

const TdsCell& TdsDataReader::Cell(int ordinal, const TdsColumn*& column) const
{
    column = &Column(ordinal);
    if (!hasRow_ || !connection_)
        throw TdsInvalidOperationException(QStringLiteral("The reader is not on a row; call Read first."));
    return connection_->tokens_.Row().Cells[static_cast<std::size_t>(ordinal)];
}

std::size_t TdsDataReader::DecodedTextBytes() const noexcept
{
    if (!hasRow_ || !connection_ || !columns_)
        return 0;
    const std::vector<TdsCell>& cells = connection_->tokens_.Row().Cells;
    const std::size_t count = std::min(cells.size(), columns_->size());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!cells[i].IsNull)
            bytes += TdsDecode::DecodedTextBytes((*columns_)[i], cells[i].Length);
    }
    return bytes;
}

const TdsCell& TdsDataReader::NonNullCell(int ordinal, const TdsColumn*& column) const
{
    const TdsCell& cell = Cell(ordinal, column);
    if (cell.IsNull)
        throw SqlNullValueException(column->Name);
    return cell;
}

const std::uint8_t* TdsDataReader::CellData(const TdsCell& cell) const
{
    return connection_->tokens_.Row().Data.data() + cell.Offset;
}

bool TdsDataReader::IsNull(int ordinal) const
{
    const TdsColumn* column;
    return Cell(ordinal, column).IsNull;
}

namespace {

[[noreturn]] void WrongType(const TdsColumn& column, const char* wanted)
{
    throw TdsInvalidCastException(QStringLiteral("Column \"%1\" is of type %2 and cannot be read as %3.")
                                      .arg(column.Name, column.DataTypeName(), QLatin1String(wanted)));
}

} // namespace

#define TDS_CELL(ordinal)                                       \
    const TdsColumn* column;                                    \
    const TdsCell& cell = NonNullCell(ordinal, column);         \
    const std::uint8_t* data = CellData(cell);                  \
    const std::size_t size = cell.Length

bool TdsDataReader::GetBoolean(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::Boolean(*column, data, size);
}

std::int64_t TdsDataReader::IntegerOfSize(int ordinal, std::size_t wanted, const char* typeName) const
{
    TDS_CELL(ordinal);
    const std::int64_t value = TdsDecode::Integer(*column, data, size);
    if (size != wanted)
        WrongType(*column, typeName);
    return value;
}

double TdsDataReader::FloatingOfSize(int ordinal, std::size_t wanted, const char* typeName) const
{
    TDS_CELL(ordinal);
    const double value = TdsDecode::Floating(*column, data, size);
    if (size != wanted)
        WrongType(*column, typeName);
    return value;
}

std::uint8_t TdsDataReader::GetByte(int ordinal) const
{
    return static_cast<std::uint8_t>(IntegerOfSize(ordinal, 1, "tinyint"));
}

std::int16_t TdsDataReader::GetInt16(int ordinal) const
{
    return static_cast<std::int16_t>(IntegerOfSize(ordinal, 2, "smallint"));
}

std::int32_t TdsDataReader::GetInt32(int ordinal) const
{
    return static_cast<std::int32_t>(IntegerOfSize(ordinal, 4, "int"));
}

std::int64_t TdsDataReader::GetInt64(int ordinal) const
{
    return IntegerOfSize(ordinal, 8, "bigint");
}

float TdsDataReader::GetFloat(int ordinal) const
{
    return static_cast<float>(FloatingOfSize(ordinal, 4, "real"));
}

double TdsDataReader::GetDouble(int ordinal) const
{
    return FloatingOfSize(ordinal, 8, "float");
}

SqlDecimal TdsDataReader::GetDecimal(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::Decimal(*column, data, size);
}

QString TdsDataReader::GetString(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::Text(*column, data, size);
}

QByteArray TdsDataReader::GetBytes(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::Bytes(*column, data, size);
}

QUuid TdsDataReader::GetGuid(int ordinal) const
{
    TDS_CELL(ordinal);
    if (column->Type != TdsType::Guid)
        WrongType(*column, "uniqueidentifier");
    return TdsDecode::Guid(data, size);
}

QDateTime TdsDataReader::GetDateTime(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::DateTime(*column, data, size);
}

QDate TdsDataReader::GetDate(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::Date(*column, data, size);
}

QTime TdsDataReader::GetTime(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::Time(*column, data, size);
}

SqlDateTime TdsDataReader::GetSqlDateTime(int ordinal) const
{
    TDS_CELL(ordinal);
    return TdsDecode::ExactDateTime(*column, data, size);
}

TdsValue TdsDataReader::GetValue(int ordinal) const
{
    const TdsColumn* column;
    const TdsCell& cell = Cell(ordinal, column);
    if (cell.IsNull)
        return std::monostate{};
    return TdsDecode::Value(*column, CellData(cell), cell.Length);
}

#undef TDS_CELL

} // namespace Tarnwick::Sql::Tds

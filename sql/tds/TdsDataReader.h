#pragma once

#include "sql/tds/TdsTypes.h"

#include <memory>
#include <stop_token>

namespace Tarnwick::Sql::Tds {

class TdsConnection;

// Forward-only reader over the result sets of one command. Typed getters are strict: a
// getter for another type fails with TdsInvalidCastException, a NULL with
// SqlNullValueException. Closing (or destroying) a reader early reads and drops the rest
// of the response so that the connection can take the next command; for a command with
// a bound on its answer (TdsCommand::MaxAnswerBytes) it closes the connection instead.
class TdsDataReader {
public:
    ~TdsDataReader();
    TdsDataReader(const TdsDataReader&) = delete;
    TdsDataReader& operator=(const TdsDataReader&) = delete;

    // Moves to the next row of the current result set.
    bool Read();
    // Moves to the next result set (empty ones included), skipping the rows left in the
    // current one and everything between sets.
    bool NextResult();
    void Close() noexcept;
    bool IsClosed() const noexcept { return state_ == State::Finished; }

    // Rows affected by the statements read so far; -1 when none reported a count.
    std::int64_t RecordsAffected() const noexcept;

    int FieldCount() const noexcept { return columns_ ? static_cast<int>(columns_->size()) : 0; }
    const TdsColumn& Column(int ordinal) const;
    QString GetName(int ordinal) const { return Column(ordinal).Name; }
    QString GetDataTypeName(int ordinal) const { return Column(ordinal).DataTypeName(); }
    // The ordinal of a column by name, or -1.
    int GetOrdinal(const QString& name) const;

    bool IsNull(int ordinal) const;
    bool GetBoolean(int ordinal) const;
    std::uint8_t GetByte(int ordinal) const;
    std::int16_t GetInt16(int ordinal) const;
    std::int32_t GetInt32(int ordinal) const;
    std::int64_t GetInt64(int ordinal) const;
    float GetFloat(int ordinal) const;
    double GetDouble(int ordinal) const;
    SqlDecimal GetDecimal(int ordinal) const;
    QString GetString(int ordinal) const;
    QByteArray GetBytes(int ordinal) const;
    QUuid GetGuid(int ordinal) const;
    QDateTime GetDateTime(int ordinal) const;
    QDate GetDate(int ordinal) const;
    QTime GetTime(int ordinal) const;
    // Any date or time type at full precision.
    SqlDateTime GetSqlDateTime(int ordinal) const;
    // Any value; NULL gives std::monostate.
    TdsValue GetValue(int ordinal) const;
    // What the current row's texts take once decoded, all of them read as QString
    // (TdsDecode::DecodedTextBytes); 0 off a row. Reckoned from the cells' sizes, so a
    // reader can bound what it keeps before it decodes anything.
    std::size_t DecodedTextBytes() const noexcept;

private:
    friend class TdsConnection;
    TdsDataReader(TdsConnection& connection, std::stop_token stop);

    enum class State { InSet, SetEnded, PendingSet, Finished };
    bool MoveToResultSet();
    void Finish() noexcept;
    void FinishWithCount() noexcept;
    const TdsCell& Cell(int ordinal, const TdsColumn*& column) const;
    const TdsCell& NonNullCell(int ordinal, const TdsColumn*& column) const;
    const std::uint8_t* CellData(const TdsCell& cell) const;
    // An integer or floating-point value whose column has exactly this size.
    std::int64_t IntegerOfSize(int ordinal, std::size_t wanted, const char* typeName) const;
    double FloatingOfSize(int ordinal, std::size_t wanted, const char* typeName) const;

    TdsConnection* connection_;
    std::stop_token stop_;
    std::shared_ptr<const TdsColumns> columns_;
    State state_ = State::SetEnded;
    bool hasRow_ = false;
    std::int64_t recordsAffected_ = -1;
};

} // namespace Tarnwick::Sql::Tds

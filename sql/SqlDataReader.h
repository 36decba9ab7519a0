#pragma once

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

namespace Tarnwick::Sql {

namespace Tds {
class TdsDataReader;
}

// Forward-only reader over the result sets of one command, read by column position.
// Typed getters are strict: a NULL or a column of another type fails with
// SqlValueException; test IsNull first where NULL is allowed. Closing (or destroying) a
// reader early reads and drops the rest of the answer, or, for a command with an answer
// budget, closes the connection.
class SqlDataReader {
public:
    ~SqlDataReader();
    SqlDataReader(const SqlDataReader&) = delete;
    SqlDataReader& operator=(const SqlDataReader&) = delete;

    bool Read();
    // Moves to the next result set, skipping the rows left in this one.
    bool NextResult();
    void Close() noexcept;

    int FieldCount() const noexcept;
    QString GetName(int ordinal) const;
    QString GetDataTypeName(int ordinal) const;

    bool IsNull(int ordinal) const;
    bool GetBoolean(int ordinal) const;
    quint8 GetByte(int ordinal) const;
    qint16 GetInt16(int ordinal) const;
    qint32 GetInt32(int ordinal) const;
    qint64 GetInt64(int ordinal) const;
    double GetDouble(int ordinal) const;
    QString GetString(int ordinal) const;
    QDateTime GetDateTime(int ordinal) const;
    // Any integer, decimal or floating-point column as a whole number (decimals and floats
    // truncated toward zero); none for NULL.
    std::optional<qint64> GetNumberAsInt64(int ordinal) const;
    // The value of any column as invariant text; none for NULL.
    std::optional<QString> GetValueText(int ordinal) const;
    // What the current row's texts take in memory once read as QString, reckoned from
    // their sizes on the wire without decoding them; 0 off a row.
    std::size_t DecodedTextBytes() const noexcept;

private:
    friend class SqlCommand;
    explicit SqlDataReader(std::unique_ptr<Tds::TdsDataReader> client);
    std::unique_ptr<Tds::TdsDataReader> client_;
};

} // namespace Tarnwick::Sql

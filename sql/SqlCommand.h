#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwick::Sql {

class SqlConnection;
class SqlDataReader;

// An nvarchar parameter. Size is the declared length in characters; 0 declares
// nvarchar(4000), or nvarchar(max) for a longer value.
struct SqlParameter {
    QString Name;
    std::optional<QString> Value;
    int Size = 0;
    friend bool operator==(const SqlParameter&, const SqlParameter&) = default;
};

// One request on a connection: a batch text, sent as it stands, or through sp_executesql
// when it has parameters. The timeout bounds the whole command, reading included; 0 means
// no limit.
class SqlCommand {
public:
    static constexpr int DefaultTimeoutSeconds = 30;

    SqlCommand(SqlConnection& connection, QString text, int timeoutSeconds = DefaultTimeoutSeconds);

    const QString& Text() const noexcept { return text_; }
    int TimeoutSeconds() const noexcept { return timeoutSeconds_; }
    const QList<SqlParameter>& Parameters() const noexcept { return parameters_; }
    void AddParameter(QString name, std::optional<QString> value, int size = 0);

    // The reader must be closed or destroyed before the connection takes another command.
    std::unique_ptr<SqlDataReader> ExecuteReader(const std::stop_token& stop);
    // Reads every result; the rows affected, or -1 when no statement reported a count.
    qint64 ExecuteNonQuery(const std::stop_token& stop);
    // The first column of the first row when it is text; none when there is no row, it is
    // NULL or it is not text.
    std::optional<QString> ExecuteScalarText(const std::stop_token& stop);

private:
    SqlConnection* connection_;
    QString text_;
    int timeoutSeconds_;
    QList<SqlParameter> parameters_;
};

} // namespace Tarnwick::Sql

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

// The most a command reads of the server's answer: in all, and in one value; 0 sets no
// bound. The catalogue and the listings are far smaller than their bounds; a server
// that sends more ends the command with SqlAnswerTooLargeException and the connection
// with it, and a reader of a bounded command closed before the answer's end closes the
// connection rather than read on.
// MaxKeptBytes bounds what the answer's reader keeps of it once decoded (its texts as
// QString, its rows as records): rows cost several times their wire size, so the wire
// bound alone would let a hostile server take several times that much memory. The
// catalogue reader (SchemaReader) counts it and fails the same way; 0 sets no bound.
struct SqlAnswerBudget {
    qint64 MaxBytes = 0;
    qint64 MaxValueBytes = 0;
    qint64 MaxKeptBytes = 0;
    friend bool operator==(const SqlAnswerBudget&, const SqlAnswerBudget&) = default;

    // The catalogue batch: 2 GB in all, 64 MB a value (a module's definition), 1.5 GB
    // kept.
    static SqlAnswerBudget Catalogue();
    // The server query, the connection test and the database list: 64 MB in all, 1 MB a
    // value.
    static SqlAnswerBudget Listing();
    // Smaller bounds, so that a test's hostile server passes them in a moment; none
    // restores the real ones.
    static void SetForTests(std::optional<SqlAnswerBudget> catalogue, std::optional<SqlAnswerBudget> listing);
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
    void SetAnswerBudget(SqlAnswerBudget budget) { budget_ = budget; }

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
    SqlAnswerBudget budget_;
};

} // namespace Tarnwick::Sql

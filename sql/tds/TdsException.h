#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <exception>

namespace Tarnwick::Sql::Tds {

// Base of every failure of the wire-protocol layer. The layer links nothing of the
// application, so it cannot derive from the application's exception base; the SQL layer
// above turns these into the application's own failures where it needs to.
class TdsException : public std::exception {
public:
    explicit TdsException(QString message);
    ~TdsException() override;

    const QString& Message() const noexcept { return message_; }
    // Dotted type name for the log, such as "Tarnwick.Sql.Tds.SqlException".
    virtual QString TypeName() const { return QStringLiteral("Tarnwick.Sql.Tds.TdsException"); }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A bad argument, such as a malformed connection string; the message names the key,
// never its value, because a value may be a secret typed into the wrong place.
class TdsArgumentException : public TdsException {
public:
    TdsArgumentException(QString argumentName, QString message);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.ArgumentException"); }
    const QString& ArgumentName() const noexcept { return argumentName_; }

private:
    QString argumentName_;
};

// A call that the connection or reader cannot serve in its present state.
class TdsInvalidOperationException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.InvalidOperationException"); }
};

// The server could not be reached, or the connection broke.
class TdsConnectionException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.ConnectionException"); }
};

// The server sent bytes that do not follow the protocol.
class TdsProtocolException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.ProtocolException"); }
};

// The server ended a transaction with its rollback notice where the client asked for
// a commit: nothing of the transaction stands.
class TdsRolledBackException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.RolledBackException"); }
};

// The server sent more than the command reads: more bytes in all than its
// MaxAnswerBytes, or a value larger than its MaxValueBytes. The connection is closed.
class TdsAnswerTooLargeException : public TdsProtocolException {
public:
    static TdsAnswerTooLargeException Answer(std::uint64_t limit);
    static TdsAnswerTooLargeException Value(const QString& column, std::uint64_t limit);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.AnswerTooLargeException"); }

private:
    using TdsProtocolException::TdsProtocolException;
};

// The TLS handshake failed or the server's certificate was not accepted; the message
// names the problem (for a certificate, the verifier's own reason).
class TlsException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.TlsException"); }
};

// The operation was cancelled through its stop token. Never a kind of SQL error, so
// code that catches SQL errors never swallows a cancel.
class TdsCanceled : public TdsException {
public:
    TdsCanceled();
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.Canceled"); }
};

// A typed getter met a NULL. Distinct from server errors: it is the caller's mistake.
class SqlNullValueException : public TdsException {
public:
    explicit SqlNullValueException(QString columnName);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.SqlNullValueException"); }
};

// A typed getter was asked for a type the column does not have.
class TdsInvalidCastException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.InvalidCastException"); }
};

// One ERROR or INFO message of the server.
struct SqlMessage {
    qint32 Number = 0;
    quint8 State = 0;
    quint8 Class = 0;
    QString Message;
    QString Server;
    QString Procedure;
    qint32 LineNumber = 0;
    friend bool operator==(const SqlMessage&, const SqlMessage&) = default;
};

// Errors the server reported for one request: the messages kept of the response (the
// first MaxMessages, each cut at MaxMessageLength characters, so that a server flooding
// errors cannot fill the memory), joined by line feeds and followed by how many more came,
// with the number and state of the first and the highest class. A command timeout is one
// too (number -2), marked by IsTimeout.
class SqlException : public TdsException {
public:
    static constexpr qsizetype MaxMessages = 100;
    static constexpr qsizetype MaxMessageLength = 4000;

    explicit SqlException(QList<SqlMessage> errors, bool isTimeout = false, qsizetype moreMessages = 0);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.SqlException"); }

    qint32 Number() const noexcept { return errors_.isEmpty() ? 0 : errors_.first().Number; }
    quint8 State() const noexcept { return errors_.isEmpty() ? 0 : errors_.first().State; }
    quint8 Class() const noexcept;
    const QList<SqlMessage>& Errors() const noexcept { return errors_; }
    // Messages of the response that were counted but not kept.
    qsizetype MoreMessages() const noexcept { return more_; }
    bool IsTimeout() const noexcept { return isTimeout_; }

    static SqlException Timeout();
    // A login response that brought more errors than are kept: the client read no further
    // than the first one too many and closed the connection, so how many more there were
    // is unknown.
    static SqlException TooManyAtLogin(QList<SqlMessage> errors);

private:
    SqlException(QString message, QList<SqlMessage> errors, bool isTimeout, qsizetype moreMessages);

    QList<SqlMessage> errors_;
    bool isTimeout_;
    qsizetype more_;
};

} // namespace Tarnwick::Sql::Tds

#pragma once

#include "core/Exception.h"

#include <QList>
#include <QString>
#include <exception>

namespace Tarnwick::Sql {

// One error or informational message of the server.
struct SqlError {
    qint32 Number = 0;
    quint8 State = 0;
    quint8 Class = 0;
    QString Message;
    QString Server;
    QString Procedure;
    qint32 LineNumber = 0;
    friend bool operator==(const SqlError&, const SqlError&) = default;
};

// What the server reported for one request (a command time-out included): its messages
// joined by line feeds, with the number of the first error and the highest class.
class SqlServerException : public Core::Exception {
public:
    SqlServerException(QString message, QList<SqlError> errors, bool isTimeout, std::exception_ptr inner = nullptr);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.SqlServerException"); }

    qint32 Number() const noexcept { return errors_.isEmpty() ? 0 : errors_.first().Number; }
    quint8 Class() const noexcept;
    const QList<SqlError>& Errors() const noexcept { return errors_; }
    bool IsTimeout() const noexcept { return isTimeout_; }

private:
    QList<SqlError> errors_;
    bool isTimeout_;
};

// The server could not be reached, the connection broke, or the server broke the protocol.
class SqlConnectionException : public Core::Exception {
public:
    using Core::Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.SqlConnectionException"); }
};

// The server sent more than the command reads (SqlAnswerBudget); the connection is closed.
class SqlAnswerTooLargeException : public SqlConnectionException {
public:
    using SqlConnectionException::SqlConnectionException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.SqlAnswerTooLargeException"); }
};

// The TLS handshake failed or the server's certificate was not accepted.
class SqlTlsException : public SqlConnectionException {
public:
    using SqlConnectionException::SqlConnectionException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.SqlTlsException"); }
};

// A column read as a value held NULL, or a getter was asked for a type the column does not have.
class SqlValueException : public Core::Exception {
public:
    using Core::Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.SqlValueException"); }
};

class SqlErrors {
public:
    SqlErrors() = delete;

    // Walks the failure and its inner failures, outermost first: true when one is exactly a
    // SqlTlsException (not a type derived from it) or its message mentions "certificate"
    // in any case.
    static bool IsCertificateProblem(const std::exception_ptr& failure);
};

namespace Detail {

// Re-throws the SQL client's failure that is in flight as this layer's own kind, keeping
// its message and the original as inner failure. Anything that is not the client's
// failure is re-thrown unchanged. Call it only inside a catch block.
[[noreturn]] void RethrowTranslated();

// Runs a call into the SQL client and translates whatever it throws.
template <typename Call>
decltype(auto) Translated(Call&& call)
{
    try {
        return call();
    } catch (...) {
        RethrowTranslated();
    }
}

} // namespace Detail

} // namespace Tarnwick::Sql

#include "sql/tds/TdsException.h"

#include <QStringList>

namespace Tarnwick::Sql::Tds {

TdsException::TdsException(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
{
}

TdsException::~TdsException() = default;

TdsArgumentException::TdsArgumentException(QString argumentName, QString message)
    : TdsException(std::move(message))
    , argumentName_(std::move(argumentName))
{
}

TdsCanceled::TdsCanceled()
    : TdsException(QStringLiteral("The operation was canceled."))
{
}

namespace {

// "2 GB", "64 MB", "1 MB".
QString Size(std::uint64_t bytes)
{
    constexpr std::uint64_t GB = std::uint64_t(1) << 30;
    if (bytes >= GB && bytes % GB == 0)
        return QStringLiteral("%1 GB").arg(bytes / GB);
    return QStringLiteral("%1 MB").arg(std::max<std::uint64_t>(bytes >> 20, 1));
}

} // namespace

TdsAnswerTooLargeException TdsAnswerTooLargeException::Answer(std::uint64_t limit)
{
    return TdsAnswerTooLargeException(
        QStringLiteral("The server's answer to one command passed %1, more than this reader takes, so the connection "
                       "was closed.").arg(Size(limit)));
}

TdsAnswerTooLargeException TdsAnswerTooLargeException::Value(const QString& column, std::uint64_t limit)
{
    return TdsAnswerTooLargeException(
        QStringLiteral("The server sent a value of column \"%1\" larger than %2, more than this reader takes, so the "
                       "connection was closed.").arg(column.left(128), Size(limit)));
}

SqlNullValueException::SqlNullValueException(QString columnName)
    : TdsException(QStringLiteral("The value of column \"%1\" is NULL; test it with IsNull first.").arg(columnName))
{
}

namespace {

QString JoinMessages(const QList<SqlMessage>& errors)
{
    QStringList lines;
    for (const auto& error : errors)
        lines.append(error.Message);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

SqlException::SqlException(QList<SqlMessage> errors, bool isTimeout, qsizetype moreMessages)
    : TdsException(JoinMessages(errors)
          + (moreMessages > 0 ? QStringLiteral("\n... and %1 more messages").arg(moreMessages) : QString()))
    , errors_(std::move(errors))
    , isTimeout_(isTimeout)
    , more_(moreMessages)
{
}

SqlException::SqlException(QString message, QList<SqlMessage> errors, bool isTimeout, qsizetype moreMessages)
    : TdsException(std::move(message))
    , errors_(std::move(errors))
    , isTimeout_(isTimeout)
    , more_(moreMessages)
{
}

SqlException SqlException::TooManyAtLogin(QList<SqlMessage> errors)
{
    QString message = JoinMessages(errors) + QStringLiteral(
        "\n... and more messages: the server sent more than %1 while signing in, so the connection was closed.")
                                                 .arg(MaxMessages);
    return SqlException(std::move(message), std::move(errors), false, 1);
}

quint8 SqlException::Class() const noexcept
{
    quint8 highest = 0;
    for (const auto& error : errors_)
        highest = std::max(highest, error.Class);
    return highest;
}

SqlException SqlException::Timeout()
{
    SqlMessage message;
    message.Number = -2;
    message.Class = 11;
    message.Message = QStringLiteral(
        "Execution Timeout Expired. The timeout period elapsed prior to completion of the operation or the server is not responding.");
    return SqlException({message}, true);
}

} // namespace Tarnwick::Sql::Tds

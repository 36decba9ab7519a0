#include "sql/SqlPasswordRequiredException.h"

namespace Tarnwick::Sql {

namespace {
QString MessageFor(const QString& server, const QString& userName, bool refused)
{
    if (refused)
        return QStringLiteral("SQL Server refused the password for ") + userName + QStringLiteral(" on ") + server
            + QStringLiteral(". Enter it again.");
    return QStringLiteral("Enter the password for ") + userName + QStringLiteral(" on ") + server + QStringLiteral(".");
}
} // namespace

SqlPasswordRequiredException::SqlPasswordRequiredException(QString server, QString userName, bool refused, std::exception_ptr inner)
    : Exception(MessageFor(server, userName, refused), std::move(inner))
    , server_(std::move(server))
    , userName_(std::move(userName))
    , refused_(refused)
{
}

} // namespace Tarnwick::Sql

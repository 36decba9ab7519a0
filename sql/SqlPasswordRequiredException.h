#pragma once

#include "core/Exception.h"

namespace Tarnwick::Sql {

// A SQL login needs a password that is not known, or SQL Server refused the one used.
// The workspace catches it, asks the user and tries again.
class SqlPasswordRequiredException : public Core::Exception {
public:
    SqlPasswordRequiredException(QString server, QString userName, bool refused, std::exception_ptr inner = nullptr);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.SqlPasswordRequiredException"); }

    // As passed (callers pass them trimmed).
    const QString& Server() const noexcept { return server_; }
    const QString& UserName() const noexcept { return userName_; }
    // True when SQL Server refused a password that was used; false when none was known.
    bool Refused() const noexcept { return refused_; }

private:
    QString server_;
    QString userName_;
    bool refused_;
};

} // namespace Tarnwick::Sql

#include "sql/SqlTarget.h"

#include "core/Text.h"

namespace Tarnwick::Sql {

QString ToString(SqlSignIn signIn)
{
    switch (signIn) {
    case SqlSignIn::Entra:
        return QStringLiteral("Entra");
    case SqlSignIn::Windows:
        return QStringLiteral("Windows");
    case SqlSignIn::SqlLogin:
        return QStringLiteral("SqlLogin");
    }
    return QString::number(static_cast<qint32>(signIn));
}

QString SqlTarget::ToString() const
{
    return Core::RecordText(u"SqlTarget")
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"SignIn", Tarnwick::Sql::ToString(SignIn))
        .Add(u"TrustServerCertificate", TrustServerCertificate)
        .Add(u"UserName", UserName)
        .ToString();
}

} // namespace Tarnwick::Sql

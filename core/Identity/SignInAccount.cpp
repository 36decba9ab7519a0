#include "core/Identity/SignInAccount.h"

#include "core/Text.h"

namespace Tarnwick::Core::Identity {

QString SignInAccount::ToString() const
{
    return RecordText(u"SignInAccount").Add(u"UserName", UserName).Add(u"TenantId", TenantId).ToString();
}

} // namespace Tarnwick::Core::Identity

#pragma once

#include <QString>

namespace Tarnwick::Core::Identity {

// The signed-in cloud account as the remembered sign-in record names it.
struct SignInAccount {
    QString UserName;
    QString TenantId;

    friend bool operator==(const SignInAccount&, const SignInAccount&) = default;
    QString ToString() const;
};

} // namespace Tarnwick::Core::Identity

#pragma once

#include "core/Identity/TokenCredential.h"

#include <memory>

namespace Tarnwick::Core::Diagnostics {

// Wraps every credential handed out by the sign-in and logs, in area "Token", each
// token it gets (what for, how, how long it took, until when it is good; never the
// token) or fails to get. A cancel passes without an entry.
class DiagnosticCredential : public Identity::TokenCredential {
public:
    // how: "az login" or "the browser sign-in".
    DiagnosticCredential(std::shared_ptr<Identity::TokenCredential> inner, QString how);

    Identity::AccessToken GetToken(const Identity::TokenRequestContext& request, CancellationToken token) override;

    // The scopes joined by blanks, " in ", then "the home tenant" or "tenant " + id.
    static QString Describe(const Identity::TokenRequestContext& request);

    const std::shared_ptr<Identity::TokenCredential>& Inner() const { return inner_; }
    const QString& How() const { return how_; }

private:
    std::shared_ptr<Identity::TokenCredential> inner_;
    QString how_;
};

} // namespace Tarnwick::Core::Diagnostics

#pragma once

#include "core/Cancellation.h"
#include "core/Identity/SignInAccount.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Tarnwick::Core::Identity {

// The remembered browser sign-in, file "account.json": compact UTF-8 JSON with the text
// members "username", "authority" (the host), "homeAccountId" (object id "." home
// tenant id), "tenantId", "clientId" and "version" ("1.0"), in that order. It holds no
// token.
struct SignInRecord {
    QString UserName;
    QString Authority;
    QString HomeAccountId;
    QString TenantId;
    QString ClientId;

    friend bool operator==(const SignInRecord&, const SignInRecord&) = default;

    QByteArray ToJson() const;
    // None for text that is not JSON; another version, or a member missing or not
    // text, is a failure (Core::Exception).
    static std::optional<SignInRecord> FromJson(const QByteArray& content);

    // None when there is no file or it is not JSON (it stays on disk).
    static std::optional<SignInRecord> Load(const QString& path);
    // Makes the folder, then replaces the file in one step; a failure leaves the old
    // file as it was and no temporary file.
    void Save(const QString& path, CancellationToken token = {}) const;

    SignInAccount ToAccount() const { return {UserName, TenantId}; }
};

} // namespace Tarnwick::Core::Identity

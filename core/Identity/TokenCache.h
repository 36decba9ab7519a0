#pragma once

#include "core/Cancellation.h"
#include "core/Identity/SecretItem.h"
#include "core/Identity/TokenCredential.h"

#include <QHash>
#include <QSet>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Tarnwick::Core::Identity {

// What the keyring keeps of one signed-in account.
struct CachedAccount {
    QString Authority; // the host that signed the account in
    QString ClientId;
    QString RefreshToken;
};

// The browser sign-in's tokens. Refresh tokens live only in their own keyring item
// (label "tarnwick", Kind "Token cache"; compact JSON of home account id to authority,
// client id and refresh token), read again on every refresh because another instance
// may have rotated them. Access tokens live only in memory, per account, tenant and
// scopes. Safe from any thread; the lock is never held across a keyring call's wait
// for a token request.
class TokenCache {
public:
    // item: the keyring item; none means the "Token cache" item of the Secret Service.
    explicit TokenCache(std::shared_ptr<SecretItem> item = nullptr);

    // The account's entry, or none. Throws SecureStoreUnavailableException.
    std::optional<CachedAccount> Read(const QString& homeAccountId) const;
    // Keeps the account's entry; with onlyThis every other account goes as KeepOnly says.
    // Throws SecureStoreUnavailableException.
    void Save(const QString& homeAccountId, const CachedAccount& account, bool onlyThis);
    // Makes the account the only one: every other account's access tokens leave memory,
    // no refresh in flight (of any account) keeps its token beyond its own caller, and
    // then every other entry leaves the keyring. Throws SecureStoreUnavailableException
    // after the memory is clear.
    void KeepOnly(const QString& homeAccountId);
    // Puts the account's entry back as Read gave it before a Save: that entry, or none.
    // Throws SecureStoreUnavailableException.
    void Restore(const QString& homeAccountId, const std::optional<CachedAccount>& previous);
    // Replaces the account's refresh token only while it is still the one the refresh
    // used, so a sign-out or a newer rotation in the meantime is never undone.
    void Rotate(const QString& homeAccountId, const QString& used, const QString& fresh);
    // Drops the account's access tokens from memory, then its keyring entry (true when
    // there was one). Throws SecureStoreUnavailableException after the memory is clear.
    bool Forget(const QString& homeAccountId);

    // An access token from memory good for at least five more minutes, else the result
    // of refresh, which runs for one request of an account at a time; the others wait
    // for it (a stop ends a wait with OperationCanceled) and then look again.
    AccessToken GetOrRefresh(const QString& homeAccountId, const QString& key, const std::function<AccessToken()>& refresh,
        CancellationToken token);

private:
    std::optional<QByteArray> Load() const;
    void Store(const QByteArray& content) const;
    void ForgetOthersInMemory(const QString& homeAccountId);

    std::shared_ptr<SecretItem> item_;
    mutable std::mutex keyringLock_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    QSet<QString> refreshing_;
    // A refresh keeps its token in memory only while neither moved on since it began:
    // the account's generation (its sign-out) nor the epoch (a sign-in of another account).
    QHash<QString, quint64> generation_;
    quint64 epoch_ = 0;
    QHash<QString, AccessToken> memory_;
};

} // namespace Tarnwick::Core::Identity

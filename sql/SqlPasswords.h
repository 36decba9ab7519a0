#pragma once

#include "core/Identity/ISecretStore.h"

#include <QHash>
#include <array>
#include <shared_mutex>

namespace Tarnwick::Sql {

// The passwords of SQL logins by server and login name: in memory for the life of the
// process, and in the secret store when the user asked to remember one. Safe to call
// from any thread; a repeated Get is answered from memory without the store.
class SqlPasswords {
public:
    explicit SqlPasswords(Core::Identity::ISecretStore& store);

    // The process's one instance, over OsSecretStore::Shared().
    static SqlPasswords& Shared();

    // Keeps the password (never trimmed; empty or none is an argument failure naming
    // "Password") and remembers it in the store, or removes one remembered earlier.
    // A store that cannot remember it gives InvalidOperationException; the password
    // stays in memory for this run.
    void Set(const QString& server, const QString& userName, const Core::OptionalText& password, bool remember);
    // From memory, else from the store (then kept in memory); none when neither has it
    // or the store cannot be read.
    Core::OptionalText Get(const QString& server, const QString& userName);
    // Drops the password from memory, then from the store. A store that cannot be
    // reached passes its SecureStoreUnavailableException on, after memory is cleared.
    void Forget(const QString& server, const QString& userName);
    // Drops a password SQL Server refused: from memory and from the store, each only
    // where it is that password, so a refused one that was typed to be tried does not
    // take the remembered one with it.
    void ForgetRefused(const QString& server, const QString& userName, const QString& refused);

    // A typed password to try before it is kept: it is used from memory, the store is not
    // touched. Gives what memory held before, for Restore.
    Core::OptionalText Hold(const QString& server, const QString& userName, const QString& password);
    // After a try that did not succeed: memory holds again what it held before Hold,
    // unless something other than the tried password has come there since.
    void Restore(const QString& server, const QString& userName, const QString& tried,
                 const Core::OptionalText& before);
    // "sql-login|" + server + "|" + login name, each trimmed and lower-cased unit by unit
    // with invariant rules. A blank server or login is an argument failure naming
    // "Server" or "UserName".
    static QString Key(const QString& server, const QString& userName);

private:
    // A concurrent map: the names spread over stripes, each with a reader-writer lock,
    // so threads reading different names rarely meet on one lock (each stripe on a cache
    // line of its own).
    struct alignas(64) Stripe {
        mutable std::shared_mutex lock;
        QHash<QString, QString> passwords;
    };
    Stripe& StripeOf(const QString& name);

    Core::Identity::ISecretStore& store_;
    std::array<Stripe, 16> stripes_;
};

} // namespace Tarnwick::Sql

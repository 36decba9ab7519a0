#include "sql/SqlPasswords.h"

#include "core/Identity/OsSecretStore.h"
#include "core/Identity/SecureStoreUnavailableException.h"

#include <mutex>

namespace Tarnwick::Sql {

using Core::OptionalText;

namespace {

// Writes the text lower-cased unit by unit: the locale never enters, and the length
// never changes (QString::toLower may map one unit to several). ASCII, the common case,
// skips the Unicode tables.
QChar* WriteLower(QChar* out, QStringView text)
{
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        if (code < 0x80)
            *out++ = QChar(code >= u'A' && code <= u'Z' ? char16_t(code + 32) : code);
        else
            *out++ = unit.toLower();
    }
    return out;
}

} // namespace

SqlPasswords::SqlPasswords(Core::Identity::ISecretStore& store)
    : store_(store)
{
    for (Stripe& stripe : stripes_)
        stripe.passwords.reserve(2);
}

SqlPasswords& SqlPasswords::Shared()
{
    static SqlPasswords passwords(Core::Identity::OsSecretStore::Shared());
    return passwords;
}

QString SqlPasswords::Key(const QString& server, const QString& userName)
{
    const QStringView serverPart = QStringView(server).trimmed();
    const QStringView userPart = QStringView(userName).trimmed();
    if (serverPart.isEmpty())
        throw Core::ArgumentException(QStringLiteral("Server"), QStringLiteral("The server name is empty."));
    if (userPart.isEmpty())
        throw Core::ArgumentException(QStringLiteral("UserName"), QStringLiteral("The login name is empty."));
    // Written in place with one allocation: Get builds a name on every call, from many
    // threads at once.
    static const QString prefix = QStringLiteral("sql-login|");
    QString name(prefix.size() + serverPart.size() + 1 + userPart.size(), Qt::Uninitialized);
    QChar* out = std::copy(prefix.cbegin(), prefix.cend(), name.data());
    out = WriteLower(out, serverPart);
    *out++ = QLatin1Char('|');
    WriteLower(out, userPart);
    return name;
}

SqlPasswords::Stripe& SqlPasswords::StripeOf(const QString& name)
{
    return stripes_[qHash(name) % stripes_.size()];
}

void SqlPasswords::Set(const QString& server, const QString& userName, const OptionalText& password, bool remember)
{
    if (Core::IsNullOrEmpty(password))
        throw Core::ArgumentException(QStringLiteral("Password"), QStringLiteral("The password is empty."));
    const QString name = Key(server, userName);
    {
        Stripe& stripe = StripeOf(name);
        std::unique_lock guard(stripe.lock);
        stripe.passwords.insert(name, *password);
    }
    if (remember) {
        try {
            store_.Set(name, *password);
        } catch (const Core::Identity::SecureStoreUnavailableException&) {
            throw Core::InvalidOperationException(
                QStringLiteral("Tarnwick keeps the password until it closes, but cannot remember it: the system's "
                               "secure store cannot be reached. On Linux, install and unlock a keyring such as "
                               "gnome-keyring."),
                std::current_exception());
        }
        return;
    }
    // Entering a password without remembering it also drops one remembered earlier.
    // The user did not ask to save anything, so a store that cannot be reached is
    // not worth a message here.
    try {
        store_.Remove(name);
    } catch (const Core::Identity::SecureStoreUnavailableException&) {
    }
}

OptionalText SqlPasswords::Get(const QString& server, const QString& userName)
{
    const QString name = Key(server, userName);
    Stripe& stripe = StripeOf(name);
    {
        std::shared_lock guard(stripe.lock);
        const auto found = stripe.passwords.constFind(name);
        if (found != stripe.passwords.constEnd())
            return *found;
    }
    const OptionalText stored = store_.Get(name);
    if (!stored)
        return std::nullopt;
    std::unique_lock guard(stripe.lock);
    // A Set that ran meanwhile wins over the older stored value.
    const auto found = stripe.passwords.constFind(name);
    if (found != stripe.passwords.constEnd())
        return *found;
    stripe.passwords.insert(name, *stored);
    return stored;
}

void SqlPasswords::Forget(const QString& server, const QString& userName)
{
    const QString name = Key(server, userName);
    {
        Stripe& stripe = StripeOf(name);
        std::unique_lock guard(stripe.lock);
        stripe.passwords.remove(name);
    }
    store_.Remove(name);
}

void SqlPasswords::ForgetRefused(const QString& server, const QString& userName, const QString& refused)
{
    const QString name = Key(server, userName);
    {
        Stripe& stripe = StripeOf(name);
        std::unique_lock guard(stripe.lock);
        const auto found = stripe.passwords.find(name);
        if (found != stripe.passwords.end() && *found == refused)
            stripe.passwords.erase(found);
    }
    if (store_.Get(name) == refused)
        store_.Remove(name);
}

OptionalText SqlPasswords::Hold(const QString& server, const QString& userName, const QString& password)
{
    if (password.isEmpty())
        throw Core::ArgumentException(QStringLiteral("Password"), QStringLiteral("The password is empty."));
    const QString name = Key(server, userName);
    Stripe& stripe = StripeOf(name);
    std::unique_lock guard(stripe.lock);
    OptionalText before;
    if (const auto found = stripe.passwords.constFind(name); found != stripe.passwords.constEnd())
        before = *found;
    stripe.passwords.insert(name, password);
    return before;
}

void SqlPasswords::Restore(const QString& server, const QString& userName, const QString& tried,
                           const OptionalText& before)
{
    const QString name = Key(server, userName);
    Stripe& stripe = StripeOf(name);
    std::unique_lock guard(stripe.lock);
    const auto found = stripe.passwords.constFind(name);
    if (found != stripe.passwords.constEnd() && *found != tried)
        return;
    if (before)
        stripe.passwords.insert(name, *before);
    else
        stripe.passwords.remove(name);
}

} // namespace Tarnwick::Sql

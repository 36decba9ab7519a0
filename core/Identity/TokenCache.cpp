#include "core/Identity/TokenCache.h"

#include "core/Identity/SecureStoreUnavailableException.h"
#include "core/Json.h"

namespace Tarnwick::Core::Identity {

namespace {

const QString Label = QStringLiteral("tarnwick");
constexpr qint64 EarlySeconds = 5 * 60;

// The stored map; damaged content (another tool's, a half-understood version) counts as
// empty, so the next sign-in writes a sound one.
Json Parse(const std::optional<QByteArray>& content)
{
    if (!content)
        return Json::object();
    std::optional<Json> map = JsonText::TryParse(*content);
    if (!map || !map->is_object())
        return Json::object();
    return *map;
}

std::optional<CachedAccount> Entry(const Json& map, const QString& homeAccountId)
{
    const auto found = map.find(homeAccountId.toStdString());
    if (found == map.end() || !found->is_object())
        return std::nullopt;
    const OptionalText authority = JsonText::GetText(*found, "authority");
    const OptionalText clientId = JsonText::GetText(*found, "clientId");
    const OptionalText refreshToken = JsonText::GetText(*found, "refreshToken");
    if (!authority || !clientId || !refreshToken)
        return std::nullopt;
    return CachedAccount{*authority, *clientId, *refreshToken};
}

Json ToJson(const CachedAccount& account)
{
    Json entry = Json::object();
    entry["authority"] = account.Authority;
    entry["clientId"] = account.ClientId;
    entry["refreshToken"] = account.RefreshToken;
    return entry;
}

} // namespace

TokenCache::TokenCache(std::shared_ptr<SecretItem> item)
    : item_(item ? std::move(item) : std::make_shared<SecretItem>(QStringLiteral("Token cache")))
{
}

std::optional<QByteArray> TokenCache::Load() const
{
    try {
        return item_->Lookup();
    } catch (const SecretServiceError&) {
        throw SecureStoreUnavailableException(std::current_exception());
    }
}

void TokenCache::Store(const QByteArray& content) const
{
    try {
        item_->Store(Label, content);
    } catch (const SecretServiceError&) {
        throw SecureStoreUnavailableException(std::current_exception());
    }
}

std::optional<CachedAccount> TokenCache::Read(const QString& homeAccountId) const
{
    std::lock_guard guard(keyringLock_);
    return Entry(Parse(Load()), homeAccountId);
}

void TokenCache::ForgetOthersInMemory(const QString& homeAccountId)
{
    std::lock_guard guard(lock_);
    ++epoch_;
    const QString prefix = homeAccountId + QLatin1Char('\n');
    memory_.removeIf([&](const auto& entry) { return !entry.key().startsWith(prefix); });
}

void TokenCache::Save(const QString& homeAccountId, const CachedAccount& account, bool onlyThis)
{
    if (onlyThis)
        ForgetOthersInMemory(homeAccountId);
    std::lock_guard guard(keyringLock_);
    Json map = onlyThis ? Json::object() : Parse(Load());
    map[homeAccountId.toStdString()] = ToJson(account);
    Store(JsonText::DumpCompact(map));
}

void TokenCache::KeepOnly(const QString& homeAccountId)
{
    ForgetOthersInMemory(homeAccountId);
    std::lock_guard guard(keyringLock_);
    const Json map = Parse(Load());
    Json kept = Json::object();
    if (const auto found = map.find(homeAccountId.toStdString()); found != map.end())
        kept[homeAccountId.toStdString()] = *found;
    if (kept != map)
        Store(JsonText::DumpCompact(kept));
}

void TokenCache::Restore(const QString& homeAccountId, const std::optional<CachedAccount>& previous)
{
    if (previous)
        Save(homeAccountId, *previous, false);
    else
        Forget(homeAccountId);
}

void TokenCache::Rotate(const QString& homeAccountId, const QString& used, const QString& fresh)
{
    std::lock_guard guard(keyringLock_);
    Json map = Parse(Load());
    std::optional<CachedAccount> entry = Entry(map, homeAccountId);
    if (!entry || entry->RefreshToken != used || used == fresh)
        return;
    entry->RefreshToken = fresh;
    map[homeAccountId.toStdString()] = ToJson(*entry);
    Store(JsonText::DumpCompact(map));
}

bool TokenCache::Forget(const QString& homeAccountId)
{
    {
        std::lock_guard guard(lock_);
        ++generation_[homeAccountId];
        const QString prefix = homeAccountId + QLatin1Char('\n');
        memory_.removeIf([&](const auto& entry) { return entry.key().startsWith(prefix); });
    }
    std::lock_guard guard(keyringLock_);
    Json map = Parse(Load());
    if (map.erase(homeAccountId.toStdString()) == 0)
        return false;
    if (map.empty()) {
        try {
            item_->Clear();
        } catch (const SecretServiceError&) {
            throw SecureStoreUnavailableException(std::current_exception());
        }
    } else {
        Store(JsonText::DumpCompact(map));
    }
    return true;
}

AccessToken TokenCache::GetOrRefresh(const QString& homeAccountId, const QString& key,
    const std::function<AccessToken()>& refresh, CancellationToken token)
{
    const QString fullKey = homeAccountId + QLatin1Char('\n') + key;
    std::unique_lock guard(lock_);
    for (;;) {
        const auto found = memory_.constFind(fullKey);
        if (found != memory_.cend() && QDateTime::currentDateTimeUtc().addSecs(EarlySeconds) < found->ExpiresOn)
            return *found;
        if (!refreshing_.contains(homeAccountId))
            break;
        changed_.wait(guard, token, [&] { return !refreshing_.contains(homeAccountId); });
        if (token.stop_requested())
            throw OperationCanceled();
    }
    refreshing_.insert(homeAccountId);
    const quint64 generation = generation_.value(homeAccountId);
    const quint64 epoch = epoch_;
    guard.unlock();
    try {
        AccessToken got = refresh();
        guard.lock();
        if (generation_.value(homeAccountId) == generation && epoch_ == epoch)
            memory_.insert(fullKey, got);
        refreshing_.remove(homeAccountId);
        changed_.notify_all();
        return got;
    } catch (...) {
        if (!guard.owns_lock())
            guard.lock();
        refreshing_.remove(homeAccountId);
        changed_.notify_all();
        throw;
    }
}

} // namespace Tarnwick::Core::Identity

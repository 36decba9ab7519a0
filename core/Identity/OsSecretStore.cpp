#include "core/Identity/OsSecretStore.h"

#include "core/Identity/SecureStoreUnavailableException.h"
#include "core/Exception.h"
#include "core/PrivateFolder.h"
#include "core/TarnwickPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <new>

namespace Tarnwick::Core::Identity {

namespace {

const QString Label = QStringLiteral("Tarnwick saved secrets");
const QString DamagedLabel = QStringLiteral("Tarnwick saved secrets (damaged)");

// Runs one operation, turning every failure but running out of memory into the one
// the user can act on.
template <typename Work>
auto Guarded(Work work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const SecureStoreUnavailableException&) {
        throw;
    } catch (...) {
        throw SecureStoreUnavailableException(std::current_exception());
    }
}

std::optional<QString> ValueOf(const Json& map, const QString& name)
{
    const auto found = map.find(name.toStdString());
    if (found == map.end())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

OsSecretStore::OsSecretStore(OptionalText folder)
    : folder_(std::move(folder))
    , item_(QStringLiteral("Saved secrets"))
    , damagedItem_(QStringLiteral("Saved secrets (damaged)"))
{
}

OsSecretStore& OsSecretStore::Shared()
{
    static OsSecretStore store;
    return store;
}

QString OsSecretStore::MarkerPath() const
{
    const QString folder = folder_ ? *folder_ : TarnwickPaths::AppDataFolder();
    return QDir(folder).filePath(QStringLiteral("secrets.bin"));
}

std::optional<Json> OsSecretStore::ReadAll() const
{
    const auto secret = item_.Lookup();
    if (!secret)
        return Json::object();
    const auto decoded = QByteArray::fromBase64Encoding(*secret, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    if (decoded.decoded.isEmpty())
        return Json::object();
    Json map = Json::parse(decoded.decoded.constData(), decoded.decoded.constData() + decoded.decoded.size(), nullptr, false);
    if (map.is_null())
        return Json::object();
    if (map.is_discarded() || !map.is_object())
        return std::nullopt;
    for (const auto& [name, value] : map.items())
        if (!value.is_string())
            return std::nullopt;
    return map;
}

void OsSecretStore::WriteAll(const Json& map) const
{
    if (map.empty()) {
        item_.Clear();
        QFile::remove(MarkerPath());
        return;
    }
    const std::string json = map.dump();
    item_.Store(Label, QByteArray::fromStdString(json).toBase64());
    TouchMarker();
}

void OsSecretStore::TouchMarker() const
{
    // The marker only tells that an item was stored; failing to touch it is not worth
    // failing a store that worked.
    const QString path = MarkerPath();
    try {
        PrivateFolder::Make(QFileInfo(path).absolutePath());
    } catch (const IOException&) {
        return;
    }
    QFile marker(path);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        marker.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        marker.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        marker.close();
    }
}

OptionalText OsSecretStore::Get(const QString& name)
{
    try {
        return Read(name);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

OptionalText OsSecretStore::Read(const QString& name)
{
    std::lock_guard guard(lock_);
    return Guarded([&]() -> OptionalText {
        const auto map = ReadAll();
        return map ? ValueOf(*map, name) : std::nullopt;
    });
}

void OsSecretStore::Set(const QString& name, const QString& value)
{
    std::lock_guard guard(lock_);
    Guarded([&] {
        auto map = ReadAll();
        if (!map) {
            // A damaged item would block every change for ever. Keep its raw secret
            // as an item of its own for the user to recover, then start a new map;
            // when the copy cannot be kept, nothing is written.
            const auto raw = item_.Lookup();
            if (raw)
                damagedItem_.Store(DamagedLabel, *raw);
            map = Json::object();
        }
        (*map)[name.toStdString()] = value.toStdString();
        WriteAll(*map);
    });
}

bool OsSecretStore::Remove(const QString& name)
{
    std::lock_guard guard(lock_);
    return Guarded([&] {
        auto map = ReadAll();
        const std::string key = name.toStdString();
        if (!map || !map->contains(key))
            return false;
        map->erase(key);
        WriteAll(*map);
        return true;
    });
}

} // namespace Tarnwick::Core::Identity

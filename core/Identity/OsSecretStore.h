#pragma once

#include "core/Identity/ISecretStore.h"
#include "core/Identity/SecretItem.h"
#include "core/Json.h"

#include <mutex>

namespace Tarnwick::Core::Identity {

// The secrets of the application as one map in one item of the freedesktop Secret
// Service: label "Tarnwick saved secrets", Kind "Saved secrets", the secret the map as
// compact UTF-8 JSON in padded Base64. The Secret Service is asked on every call (no
// copy is kept), so changes by other processes are seen at once.
class OsSecretStore : public ISecretStore {
public:
    // folder: where the marker file "secrets.bin" lives; none means the data folder.
    // Nothing is contacted here.
    explicit OsSecretStore(OptionalText folder = std::nullopt);

    // The process's one instance, so that one lock covers every change of the map.
    static OsSecretStore& Shared();

    OptionalText Get(const QString& name) override;
    void Set(const QString& name, const QString& value) override;
    bool Remove(const QString& name) override;
    OptionalText Read(const QString& name) override;

    // The path of the marker file, touched after every store of the item and deleted
    // with it. It never holds secret data.
    QString MarkerPath() const;

private:
    // The stored map; none when the item exists but is damaged (not Base64, not a
    // JSON object of strings). Throws SecretServiceError.
    std::optional<Json> ReadAll() const;
    void WriteAll(const Json& map) const;
    void TouchMarker() const;

    OptionalText folder_;
    std::mutex lock_;
    SecretItem item_;
    SecretItem damagedItem_;
};

} // namespace Tarnwick::Core::Identity

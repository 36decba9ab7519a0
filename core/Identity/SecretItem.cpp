#include "core/Identity/SecretItem.h"

// libsecret's own SecretItem type is ::SecretItem here; ours is the class below.
#include <libsecret/secret.h>

#include <cstring>

namespace Tarnwick::Core::Identity {

namespace {

const SecretSchema* Schema()
{
    // Not matching the schema name lets items written by other tools (secret-tool, an
    // earlier version) with the same attributes be found.
    static const SecretSchema schema = {
        "com.tarnwick.Quillfen",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"Product", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"Kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

constexpr const char* Product = "Tarnwick";

[[noreturn]] void ThrowError(GError* error, const char* what)
{
    std::string text = std::string(what) + ": " + (error && error->message ? error->message : "no reason given");
    if (error)
        g_error_free(error);
    throw SecretServiceError(text);
}

} // namespace

// The item calls rather than the password calls: the password calls replace only an
// item of our own schema name, so an item of the same attributes written by another
// tool (secret-tool, say) would stay beside ours and could be the one read back.
namespace {

struct Found {
    SecretService* service = nullptr;
    GList* items = nullptr;
    ~Found()
    {
        g_list_free_full(items, g_object_unref);
        if (service)
            g_object_unref(service);
    }
    // The most recently changed item, the one every call reads and writes.
    ::SecretItem* Newest() const
    {
        ::SecretItem* newest = nullptr;
        for (GList* at = items; at; at = at->next) {
            auto* item = static_cast<::SecretItem*>(at->data);
            if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest))
                newest = item;
        }
        return newest;
    }
};

void Search(Found& found, const QByteArray& kind, bool loadSecrets)
{
    GError* error = nullptr;
    found.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error || !found.service)
        ThrowError(error, "The secret store could not be reached");
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("Product"), const_cast<char*>(Product));
    g_hash_table_insert(attributes, const_cast<char*>("Kind"), const_cast<char*>(kind.constData()));
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    found.items = secret_service_search_sync(found.service, Schema(), attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        ThrowError(error, "The secret store could not be searched");
}

} // namespace

SecretItem::SecretItem(QString kind)
    : kind_(std::move(kind))
{
}

std::optional<QByteArray> SecretItem::Lookup() const
{
    Found found;
    Search(found, kind_.toUtf8(), true);
    ::SecretItem* item = found.Newest();
    if (!item)
        return std::nullopt;
    SecretValue* value = secret_item_get_secret(item);
    if (!value)
        throw SecretServiceError("The secret store gave an item without its secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray text(bytes, qsizetype(length));
    secret_value_unref(value);
    return text;
}

void SecretItem::Store(const QString& label, const QByteArray& secret) const
{
    const QByteArray kind = kind_.toUtf8();
    const QByteArray labelUtf8 = label.toUtf8();
    Found found;
    Search(found, kind, false);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GError* error = nullptr;
    if (::SecretItem* item = found.Newest()) {
        secret_item_set_secret_sync(item, value, nullptr, &error);
        if (!error && strcmp(secret_item_get_label(item) ? secret_item_get_label(item) : "", labelUtf8.constData()) != 0)
            secret_item_set_label_sync(item, labelUtf8.constData(), nullptr, &error);
        secret_value_unref(value);
        if (error)
            ThrowError(error, "The secret store could not be written");
        return;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(found.service, SECRET_COLLECTION_DEFAULT,
        SECRET_COLLECTION_NONE, nullptr, &error);
    if (error || !collection) {
        secret_value_unref(value);
        ThrowError(error, "The secret store has no default keyring");
    }
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("Product"), const_cast<char*>(Product));
    g_hash_table_insert(attributes, const_cast<char*>("Kind"), const_cast<char*>(kind.constData()));
    ::SecretItem* created = secret_item_create_sync(collection, Schema(), attributes, labelUtf8.constData(), value,
        SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(collection);
    if (created)
        g_object_unref(created);
    if (error || !created)
        ThrowError(error, "The secret store could not be written");
}

bool SecretItem::Clear() const
{
    Found found;
    Search(found, kind_.toUtf8(), false);
    bool deleted = false;
    for (GList* at = found.items; at; at = at->next) {
        GError* error = nullptr;
        secret_item_delete_sync(static_cast<::SecretItem*>(at->data), nullptr, &error);
        if (error)
            ThrowError(error, "The secret store could not delete an item");
        deleted = true;
    }
    return deleted;
}

} // namespace Tarnwick::Core::Identity

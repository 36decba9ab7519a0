#include "core/Identity/SecretItem.h"

#include <libsecret/secret.h>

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

SecretItem::SecretItem(QString kind)
    : kind_(std::move(kind))
{
}

std::optional<QByteArray> SecretItem::Lookup() const
{
    const QByteArray kind = kind_.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error,
        "Product", Product, "Kind", kind.constData(), nullptr);
    if (error)
        ThrowError(error, "The secret store could not be read");
    if (!secret)
        return std::nullopt;
    QByteArray text(secret);
    secret_password_free(secret);
    return text;
}

void SecretItem::Store(const QString& label, const QByteArray& secret) const
{
    const QByteArray kind = kind_.toUtf8();
    const QByteArray labelUtf8 = label.toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, labelUtf8.constData(),
        secret.constData(), nullptr, &error, "Product", Product, "Kind", kind.constData(), nullptr);
    if (error || !stored)
        ThrowError(error, "The secret store could not be written");
}

bool SecretItem::Clear() const
{
    const QByteArray kind = kind_.toUtf8();
    GError* error = nullptr;
    const gboolean cleared = secret_password_clear_sync(Schema(), nullptr, &error,
        "Product", Product, "Kind", kind.constData(), nullptr);
    if (error)
        ThrowError(error, "The secret store could not delete an item");
    return cleared;
}

} // namespace Tarnwick::Core::Identity

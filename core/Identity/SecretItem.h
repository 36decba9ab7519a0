#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace Tarnwick::Core::Identity {

// The Secret Service could not be reached or refused the call. Its text is libsecret's
// own description (never the secret, which libsecret does not put into its errors).
class SecretServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One item of the Tarnwick schema ("com.tarnwick.Quillfen", name not matched, string
// attributes "Product" = "Tarnwick" and "Kind") in the default collection, through
// libsecret's blocking calls. Items of the same attributes written by other tools count
// as ours; when there are several, the most recently changed one is read and written.
// Callers hold their own lock around a read-change-write.
class SecretItem {
public:
    explicit SecretItem(QString kind);
    virtual ~SecretItem() = default;

    const QString& Kind() const { return kind_; }
    // The secret text, or none when there is no such item. Throws SecretServiceError.
    virtual std::optional<QByteArray> Lookup() const;
    // Creates the item, or replaces its secret and label. Throws SecretServiceError.
    virtual void Store(const QString& label, const QByteArray& secret) const;
    // True when an item was deleted. Throws SecretServiceError.
    virtual bool Clear() const;

private:
    QString kind_;
};

} // namespace Tarnwick::Core::Identity

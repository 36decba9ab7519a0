#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace Tarnwick::Sql::Tds {

// Where to connect: a host name or IP address and a TCP port, or the named instance
// whose port the SQL Server Browser on the host gives.
struct TdsDataSource {
    QString Host;
    quint16 Port = 1433;
    // Set only when the port is to be looked up ("host\instance" without a port); a
    // written port wins over the instance name, and nothing is looked up then.
    QString Instance;
    friend bool operator==(const TdsDataSource&, const TdsDataSource&) = default;

    // "host", "host,port", "tcp:host[,port]", "[tcp:]host\instance[,port]"; IPv6
    // addresses may be bracketed. An instance name to look up is 1 to 16 letters, digits,
    // "_" or "$", not starting with a digit or "$".
    static TdsDataSource Parse(const QString& dataSource);
};

// An ordered list of connection-string keys and values, and the one grammar of their
// text: each key "=" value, separated by ";". Keys are matched ignoring case and through
// their usual synonyms, and are kept under their canonical spelling; a key this client
// does not know is refused rather than silently ignored. A value that could be read as
// more than itself is quoted, so any value parses back to itself and can
// never add a key. No key takes a password or a token: those travel beside the
// connection string, never inside it. The data source is checked when a connection
// opens, not when it is set.
class TdsConnectionString {
public:
    static inline const QString DataSourceKey = QStringLiteral("Data Source");
    static inline const QString InitialCatalogKey = QStringLiteral("Initial Catalog");
    static inline const QString EncryptKey = QStringLiteral("Encrypt");
    static inline const QString TrustServerCertificateKey = QStringLiteral("Trust Server Certificate");
    static inline const QString IntegratedSecurityKey = QStringLiteral("Integrated Security");
    static inline const QString ApplicationNameKey = QStringLiteral("Application Name");
    static inline const QString ConnectTimeoutKey = QStringLiteral("Connect Timeout");

    TdsConnectionString() = default;
    static TdsConnectionString Parse(const QString& text);

    // Sets a key (replacing an earlier value in place); fails for an unknown key or a
    // value the key cannot take.
    void Set(const QString& key, const QString& value);
    std::optional<QString> Get(const QString& key) const;
    const QList<std::pair<QString, QString>>& Entries() const noexcept { return entries_; }
    QString ToString() const;

    // The typed settings, with the client's defaults for keys that are not set.
    QString DataSource() const;
    QString InitialCatalog() const;
    bool TrustServerCertificate() const;
    bool IntegratedSecurity() const;
    QString ApplicationName() const;
    int ConnectTimeoutSeconds() const;

    friend bool operator==(const TdsConnectionString&, const TdsConnectionString&) = default;

private:
    QList<std::pair<QString, QString>> entries_;
};

} // namespace Tarnwick::Sql::Tds

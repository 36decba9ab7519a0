#include "sql/tds/TdsConnectionString.h"

#include "sql/tds/TdsException.h"

namespace Tarnwick::Sql::Tds {

namespace {

// Upper-cases each UTF-16 unit with invariant rules; the wire layer cannot reach the
// application's text helpers.
bool EqualsIgnoringCase(QStringView a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].toUpper() != b[i].toUpper())
            return false;
    }
    return true;
}

struct KeyInfo {
    const QString* canonical;
    QList<QString> synonyms;
};

const QList<KeyInfo>& Keys()
{
    static const QList<KeyInfo> keys = {
        {&TdsConnectionString::DataSourceKey,
         {QStringLiteral("Server"), QStringLiteral("Address"), QStringLiteral("Addr"), QStringLiteral("Network Address")}},
        {&TdsConnectionString::InitialCatalogKey, {QStringLiteral("Database")}},
        {&TdsConnectionString::EncryptKey, {}},
        {&TdsConnectionString::TrustServerCertificateKey, {QStringLiteral("TrustServerCertificate")}},
        {&TdsConnectionString::IntegratedSecurityKey, {QStringLiteral("Trusted_Connection")}},
        {&TdsConnectionString::ApplicationNameKey, {QStringLiteral("App")}},
        {&TdsConnectionString::ConnectTimeoutKey,
         {QStringLiteral("Connection Timeout"), QStringLiteral("Timeout"), QStringLiteral("ConnectTimeout")}},
    };
    return keys;
}

const QString& CanonicalKey(const QString& key)
{
    const QString trimmed = key.trimmed();
    for (const auto& info : Keys()) {
        if (EqualsIgnoringCase(trimmed, *info.canonical))
            return *info.canonical;
        for (const auto& synonym : info.synonyms) {
            if (EqualsIgnoringCase(trimmed, synonym))
                return *info.canonical;
        }
    }
    throw TdsArgumentException(QStringLiteral("ConnectionString"),
        QStringLiteral("The connection string key \"%1\" is not supported.").arg(trimmed));
}

std::optional<bool> ParseBool(const QString& key, const QString& value)
{
    const QString v = value.trimmed();
    for (const char* yes : {"true", "yes"}) {
        if (EqualsIgnoringCase(v, QString::fromLatin1(yes)))
            return true;
    }
    for (const char* no : {"false", "no"}) {
        if (EqualsIgnoringCase(v, QString::fromLatin1(no)))
            return false;
    }
    if (key == TdsConnectionString::IntegratedSecurityKey && EqualsIgnoringCase(v, QString::fromLatin1("sspi")))
        return true;
    return std::nullopt;
}

void Validate(const QString& key, const QString& value)
{
    auto refuse = [&](const QString& what) { throw TdsArgumentException(key, QStringLiteral("The value of \"%1\" %2").arg(key, what)); };
    if (key == TdsConnectionString::EncryptKey) {
        const QString v = value.trimmed();
        if (EqualsIgnoringCase(v, QString::fromLatin1("mandatory")) || ParseBool(key, v) == true)
            return;
        if (ParseBool(key, v) == false || EqualsIgnoringCase(v, QString::fromLatin1("optional")))
            refuse(QStringLiteral("cannot turn encryption off: this client always encrypts the connection."));
        refuse(QStringLiteral("must be True or Mandatory."));
    }
    if (key == TdsConnectionString::TrustServerCertificateKey || key == TdsConnectionString::IntegratedSecurityKey) {
        if (!ParseBool(key, value))
            refuse(QStringLiteral("must be True or False."));
        return;
    }
    if (key == TdsConnectionString::ConnectTimeoutKey) {
        bool ok = false;
        const int seconds = value.trimmed().toInt(&ok);
        if (!ok || seconds < 0)
            refuse(QStringLiteral("must be a whole number of seconds, 0 or more."));
        return;
    }
    // The data source is judged when the connection opens (TdsDataSource::Parse), so a
    // server name the caller gave is carried as it stands until then.
}

// The one quoting rule of the connection-string text. A value is written as it stands
// unless it holds what the syntax gives a meaning (";" ends it, "=" at its start would be
// read as part of the key, a quote at its start opens a quoted value, blanks at either end
// are trimmed); such a value, and to keep the rule simple any value holding "=" or a quote,
// is written in double quotes with its double quotes doubled.
bool NeedsQuotes(const QString& value)
{
    if (value.isEmpty())
        return false;
    if (value.front().isSpace() || value.back().isSpace())
        return true;
    for (const QChar c : value) {
        if (c == QLatin1Char(';') || c == QLatin1Char('=') || c == QLatin1Char('"') || c == QLatin1Char('\''))
            return true;
    }
    return false;
}

QString Quote(const QString& value)
{
    if (!NeedsQuotes(value))
        return value;
    QString doubled = value;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

bool IsInstanceName(const QString& name)
{
    if (name.isEmpty() || name.size() > 16 || name.front().isDigit() || name.front() == QLatin1Char('$'))
        return false;
    for (const QChar c : name) {
        if (!c.isLetter() && !c.isDigit() && c != QLatin1Char('_') && c != QLatin1Char('$'))
            return false;
    }
    return true;
}

} // namespace

TdsDataSource TdsDataSource::Parse(const QString& dataSource)
{
    const QString argument = TdsConnectionString::DataSourceKey;
    QString text = dataSource.trimmed();
    if (EqualsIgnoringCase(QStringView(text).left(4), QString::fromLatin1("tcp:"))) {
        text = text.mid(4).trimmed();
    } else {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        const QString prefix = colon > 0 ? text.left(colon) : QString();
        for (const char* other : {"np", "lpc", "admin"}) {
            if (EqualsIgnoringCase(prefix, QString::fromLatin1(other)))
                throw TdsArgumentException(argument,
                    QStringLiteral("Only TCP connections are supported; the data source asks for \"%1\".").arg(prefix));
        }
    }

    TdsDataSource result;
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    bool hasPort = false;
    if (comma >= 0) {
        bool ok = false;
        const uint port = text.mid(comma + 1).trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw TdsArgumentException(argument, QStringLiteral("The port of the data source must be a number from 1 to 65535."));
        result.Port = static_cast<quint16>(port);
        hasPort = true;
        text = text.left(comma).trimmed();
    }
    const qsizetype backslash = text.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        if (!hasPort) {
            result.Instance = text.mid(backslash + 1).trimmed();
            if (!IsInstanceName(result.Instance))
                throw TdsArgumentException(argument, QStringLiteral(
                    "The instance name of the data source must be 1 to 16 letters, digits, \"_\" or \"$\", "
                    "not starting with a digit or \"$\"."));
        }
        text = text.left(backslash).trimmed();
    }
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty())
        throw TdsArgumentException(argument, QStringLiteral("The data source names no server."));
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            throw TdsArgumentException(argument, QStringLiteral("The server name of the data source holds a control character."));
    }
    result.Host = text;
    return result;
}

TdsConnectionString TdsConnectionString::Parse(const QString& text)
{
    TdsConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto syntaxError = [] {
        return TdsArgumentException(QStringLiteral("ConnectionString"),
            QStringLiteral("The connection string is not well formed."));
    };
    while (i < n) {
        while (i < n && (text[i].isSpace() || text[i] == QLatin1Char(';')))
            ++i;
        if (i >= n)
            break;
        // Key: up to a single "="; "==" stands for a literal "=".
        QString key;
        for (;;) {
            if (i >= n)
                throw syntaxError();
            if (text[i] == QLatin1Char('=')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('=')) {
                    key += QLatin1Char('=');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            if (text[i] == QLatin1Char(';'))
                throw syntaxError();
            key += text[i++];
        }
        if (key.trimmed().isEmpty())
            throw syntaxError();
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''))) {
            const QChar quote = text[i++];
            for (;;) {
                if (i >= n)
                    throw syntaxError();
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] != QLatin1Char(';'))
                throw syntaxError();
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != QLatin1Char(';'))
                ++i;
            value = text.mid(start, i - start).trimmed();
        }
        result.Set(key, value);
    }
    return result;
}

void TdsConnectionString::Set(const QString& key, const QString& value)
{
    const QString& canonical = CanonicalKey(key);
    Validate(canonical, value);
    for (auto& entry : entries_) {
        if (entry.first == canonical) {
            entry.second = value;
            return;
        }
    }
    entries_.append({canonical, value});
}

std::optional<QString> TdsConnectionString::Get(const QString& key) const
{
    const QString& canonical = CanonicalKey(key);
    for (const auto& entry : entries_) {
        if (entry.first == canonical)
            return entry.second;
    }
    return std::nullopt;
}

QString TdsConnectionString::ToString() const
{
    QString text;
    for (const auto& [key, value] : entries_) {
        if (!text.isEmpty())
            text += QLatin1Char(';');
        text += key + QLatin1Char('=') + Quote(value);
    }
    return text;
}

QString TdsConnectionString::DataSource() const
{
    return Get(DataSourceKey).value_or(QString());
}

QString TdsConnectionString::InitialCatalog() const
{
    return Get(InitialCatalogKey).value_or(QString());
}

bool TdsConnectionString::TrustServerCertificate() const
{
    const auto value = Get(TrustServerCertificateKey);
    return value && ParseBool(TrustServerCertificateKey, *value).value_or(false);
}

bool TdsConnectionString::IntegratedSecurity() const
{
    const auto value = Get(IntegratedSecurityKey);
    return value && ParseBool(IntegratedSecurityKey, *value).value_or(false);
}

QString TdsConnectionString::ApplicationName() const
{
    return Get(ApplicationNameKey).value_or(QString());
}

int TdsConnectionString::ConnectTimeoutSeconds() const
{
    const auto value = Get(ConnectTimeoutKey);
    return value ? value->trimmed().toInt() : 15;
}

} // namespace Tarnwick::Sql::Tds

#include "sql/tds/TdsLogin.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsWire.h"

#include <openssl/crypto.h>

namespace Tarnwick::Sql::Tds {

namespace {

namespace Option {
inline constexpr std::uint8_t Version = 0x00;
inline constexpr std::uint8_t Encryption = 0x01;
inline constexpr std::uint8_t InstOpt = 0x02;
inline constexpr std::uint8_t ThreadId = 0x03;
inline constexpr std::uint8_t Mars = 0x04;
inline constexpr std::uint8_t FedAuthRequired = 0x06;
inline constexpr std::uint8_t Nonce = 0x07;
inline constexpr std::uint8_t Terminator = 0xFF;
} // namespace Option

constexpr std::uint32_t Tds74 = 0x74000004;
constexpr std::uint8_t FeatureFedAuth = 0x02;
constexpr std::uint8_t FeatureTerminator = 0xFF;
constexpr std::uint8_t FedAuthLibraryAdal = 0x02;
// The workflow through which the client gets its token by itself from the information
// that FEDAUTHINFO gives (what current clients send for every token they acquire).
constexpr std::uint8_t FedAuthWorkflowInteractive = 0x03;

} // namespace

std::vector<std::uint8_t> BuildPreLogin(bool fedAuth, const QString& instance)
{
    std::vector<std::uint8_t> instanceName;
    bool ascii = true;
    for (const QChar c : instance)
        ascii = ascii && c.unicode() > 0 && c.unicode() < 0x80;
    if (ascii) {
        for (const QChar c : instance)
            instanceName.push_back(static_cast<std::uint8_t>(c.unicode()));
    }
    instanceName.push_back(0x00);
    struct Entry {
        std::uint8_t token;
        std::vector<std::uint8_t> data;
    };
    std::vector<Entry> entries = {
        {Option::Version, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {Option::Encryption, {PreLoginEncryption::On}},
        {Option::InstOpt, instanceName},
        {Option::ThreadId, {0x00, 0x00, 0x00, 0x00}},
        {Option::Mars, {0x00}},
    };
    if (fedAuth)
        entries.push_back({Option::FedAuthRequired, {0x01}});
    TdsWriter writer;
    std::uint16_t offset = static_cast<std::uint16_t>(entries.size() * 5 + 1);
    for (const auto& entry : entries) {
        writer.U8(entry.token);
        writer.U16BE(offset);
        writer.U16BE(static_cast<std::uint16_t>(entry.data.size()));
        offset = static_cast<std::uint16_t>(offset + entry.data.size());
    }
    writer.U8(Option::Terminator);
    for (const auto& entry : entries)
        writer.Raw(entry.data.data(), entry.data.size());
    return std::move(writer.Bytes());
}

PreLoginResponse ParsePreLogin(const std::vector<std::uint8_t>& payload)
{
    auto bad = [] { return TdsProtocolException(QStringLiteral("The server's PRELOGIN response is malformed.")); };
    PreLoginResponse response;
    bool sawEncryption = false;
    TdsSpanReader table(payload.data(), payload.size());
    for (;;) {
        if (table.Remaining() == 0)
            throw bad();
        const std::uint8_t token = table.U8();
        if (token == Option::Terminator)
            break;
        if (table.Remaining() < 4)
            throw bad();
        const std::size_t offset = table.U16BE();
        const std::size_t length = table.U16BE();
        if (offset > payload.size() || length > payload.size() - offset)
            throw bad();
        const std::uint8_t* data = payload.data() + offset;
        switch (token) {
        case Option::Encryption:
            if (length < 1)
                throw bad();
            response.Encryption = data[0];
            sawEncryption = true;
            break;
        case Option::InstOpt:
            response.InstanceRefused = length >= 1 && data[0] == 0x01;
            break;
        case Option::FedAuthRequired:
            if (length < 1)
                throw bad();
            response.FedAuthRequired = data[0] == 0x01;
            break;
        case Option::Nonce:
            if (length != 32)
                throw bad();
            response.Nonce.emplace();
            std::copy(data, data + 32, response.Nonce->begin());
            break;
        default:
            break;
        }
    }
    if (!sawEncryption)
        throw bad();
    return response;
}

std::vector<std::uint8_t> BuildLogin7(const Login7Request& request)
{
    constexpr std::size_t fixedSize = 94;
    // Both buffers are reserved at their exact size, so that no reallocation leaves a
    // copy of the password behind in freed memory.
    const auto units = [](const QString& text) { return static_cast<std::size_t>(text.size()) * 2; };
    const std::size_t dataSize = units(request.HostName) + units(request.UserName) + units(request.Password)
        + units(request.AppName) + units(request.ServerName) + units(QStringLiteral("Tarnwick")) + units(request.Database)
        + (request.FedAuth ? 4 + 8 : 0) + request.Sspi.size();
    TdsWriter writer;
    writer.Bytes().reserve(fixedSize + dataSize);
    writer.U32(0); // total length, patched at the end
    writer.U32(Tds74);
    writer.U32(request.PacketSize);
    writer.U32(0x01000000); // client program version
    writer.U32(request.ClientPid);
    writer.U32(0); // connection id
    writer.U8(0xE0); // USE DB and SET LANG notices on; a failed initial database is fatal
    // A failed initial language is fatal; ODBC-style session defaults; fIntSecurity for
    // Windows sign-in.
    writer.U8(request.IntegratedSecurity ? 0x83 : 0x03);
    writer.U8(0x00); // SQL type: default; read-write intent
    writer.U8(request.FedAuth ? 0x10 : 0x00); // feature extensions follow
    writer.U32(0); // client time zone
    writer.U32(0x0409); // client LCID

    // Variable part: each field as offset and length in UTF-16 units.
    std::vector<std::uint8_t> data;
    data.reserve(dataSize);
    auto place = [&](const QString& text, bool obfuscate = false) {
        const std::size_t offset = fixedSize + data.size();
        writer.U16(static_cast<std::uint16_t>(offset));
        writer.U16(static_cast<std::uint16_t>(text.size()));
        const auto* units = reinterpret_cast<const std::uint8_t*>(text.utf16());
        for (qsizetype i = 0; i < text.size() * 2; ++i) {
            std::uint8_t b = units[i];
            // The protocol's password form: nibbles swapped, then XOR 0xA5.
            if (obfuscate)
                b = static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5);
            data.push_back(b);
        }
    };
    place(request.HostName);
    place(request.UserName);
    place(request.Password, true);
    place(request.AppName);
    place(request.ServerName);
    // Extension: points to a DWORD that holds the offset of the feature extension block.
    std::size_t extensionPointer = 0;
    if (request.FedAuth) {
        extensionPointer = data.size();
        writer.U16(static_cast<std::uint16_t>(fixedSize + data.size()));
        writer.U16(4);
        data.insert(data.end(), 4, 0);
    } else {
        writer.U16(static_cast<std::uint16_t>(fixedSize + data.size()));
        writer.U16(0);
    }
    place(QStringLiteral("Tarnwick"));
    place(QString()); // language: the login's default
    place(request.Database);
    const std::uint8_t clientId[6] = {};
    writer.Raw(clientId, 6);
    // SSPI: its bytes come last, after the two empty fields below, so that a token too
    // long for a 16-bit offset moves no other field's offset; from 65,535 bytes on its
    // length is the long one.
    const std::size_t sspiSize = request.Sspi.size();
    const bool longSspi = sspiSize >= 0xFFFF;
    writer.U16(static_cast<std::uint16_t>(fixedSize + data.size()));
    writer.U16(static_cast<std::uint16_t>(longSspi ? 0xFFFF : sspiSize));
    place(QString()); // attach database file
    place(QString()); // change password
    writer.U32(static_cast<std::uint32_t>(longSspi ? sspiSize : 0));
    data.insert(data.end(), request.Sspi.begin(), request.Sspi.end());

    if (request.FedAuth) {
        const std::uint32_t featureOffset = static_cast<std::uint32_t>(fixedSize + data.size());
        std::memcpy(data.data() + extensionPointer, &featureOffset, 4);
        data.push_back(FeatureFedAuth);
        const std::uint32_t featureLength = 2;
        const auto* lengthBytes = reinterpret_cast<const std::uint8_t*>(&featureLength);
        data.insert(data.end(), lengthBytes, lengthBytes + 4);
        data.push_back(static_cast<std::uint8_t>((FedAuthLibraryAdal << 1) | (request.FedAuthEcho ? 1 : 0)));
        data.push_back(FedAuthWorkflowInteractive);
        data.push_back(FeatureTerminator);
    }
    writer.Raw(data.data(), data.size());
    OPENSSL_cleanse(data.data(), data.size());
    writer.PatchU32(0, static_cast<std::uint32_t>(writer.Size()));
    return std::move(writer.Bytes());
}

std::vector<std::uint8_t> BuildFedAuthToken(const QString& token, const std::optional<std::array<std::uint8_t, 32>>& nonce)
{
    TdsWriter writer;
    const std::uint32_t tokenBytes = static_cast<std::uint32_t>(token.size() * 2);
    // Reserved at its exact size: no reallocation leaves a copy of the token behind.
    writer.Bytes().reserve(8 + tokenBytes + (nonce ? 32 : 0));
    writer.U32(4 + tokenBytes + (nonce ? 32 : 0));
    writer.U32(tokenBytes);
    writer.Utf16(token);
    if (nonce)
        writer.Raw(nonce->data(), nonce->size());
    return std::move(writer.Bytes());
}

FedAuthInfo ParseFedAuthInfo(const std::uint8_t* data, std::size_t size)
{
    auto bad = [] { return TdsProtocolException(QStringLiteral("The server's FEDAUTHINFO token is malformed.")); };
    TdsSpanReader reader(data, size);
    const std::uint32_t count = reader.U32();
    if (count > size / 9)
        throw bad();
    FedAuthInfo info;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t id = reader.U8();
        const std::uint32_t length = reader.U32();
        const std::uint32_t offset = reader.U32(); // from the start of the count
        if (offset > size || length > size - offset || length % 2 != 0)
            throw bad();
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data + offset), length / 2);
        if (id == 0x01)
            info.StsUrl = text;
        else if (id == 0x02)
            info.Spn = text;
    }
    return info;
}

namespace {

const char* const SqlDomains[] = {
    "database.windows.net",       // public cloud
    "database.chinacloudapi.cn",  // Azure operated by 21Vianet
    "database.usgovcloudapi.net", // US Government
    "database.cloudapi.de",       // the former German cloud
};

bool IsPlainAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    }
    return true;
}

// ASCII letters upper-cased, nothing else touched.
bool EqualsAsciiIgnoringCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> CanonicalSqlDatabaseResource(const QString& resource)
{
    if (!IsPlainAscii(resource))
        return std::nullopt;
    for (const char* domain : SqlDomains) {
        const QString canonical = QStringLiteral("https://%1/").arg(QLatin1String(domain));
        if (EqualsAsciiIgnoringCase(resource, canonical) || EqualsAsciiIgnoringCase(resource, QStringView(canonical).chopped(1)))
            return canonical;
    }
    return std::nullopt;
}

bool IsSqlDatabaseResource(const QString& resource)
{
    return CanonicalSqlDatabaseResource(resource).has_value();
}

QList<QString> DefaultTokenHostSuffixes()
{
    QList<QString> suffixes;
    for (const char* domain : SqlDomains)
        suffixes.append(QLatin1String(domain));
    return suffixes;
}

QStringView WithoutTrailingDot(QStringView host)
{
    return host.endsWith(QLatin1Char('.')) ? host.chopped(1) : host;
}

bool IsSameHost(const QString& a, const QString& b)
{
    const QStringView x = WithoutTrailingDot(a);
    const QStringView y = WithoutTrailingDot(b);
    return !x.isEmpty() && IsPlainAscii(x) && EqualsAsciiIgnoringCase(x, y);
}

bool IsUnderHostSuffix(const QString& fullHost, const QList<QString>& suffixes)
{
    // A name with its final dot is the same name, written as fully qualified.
    const QStringView host = WithoutTrailingDot(fullHost);
    if (!IsPlainAscii(host))
        return false;
    for (const QString& suffix : suffixes) {
        if (suffix.isEmpty())
            continue;
        if (EqualsAsciiIgnoringCase(host, suffix))
            return true;
        if (host.size() > suffix.size() + 1 && host[host.size() - suffix.size() - 1] == QLatin1Char('.')
            && EqualsAsciiIgnoringCase(QStringView(host).right(suffix.size()), suffix))
            return true;
    }
    return false;
}

} // namespace Tarnwick::Sql::Tds

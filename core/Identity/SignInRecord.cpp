#include "core/Identity/SignInRecord.h"

#include "core/AtomicFile.h"
#include "core/Exception.h"
#include "core/Json.h"
#include "core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tarnwick::Core::Identity {

namespace {

const QString Version = QStringLiteral("1.0");

[[noreturn]] void Unreadable()
{
    throw Exception(QStringLiteral("account.json holds a sign-in that this version of Tarnwick cannot read."));
}

QString Member(const Json& record, const char* name)
{
    const auto found = record.find(name);
    if (found == record.end() || !found->is_string())
        Unreadable();
    return JsonText::ToQString(*found);
}

} // namespace

QByteArray SignInRecord::ToJson() const
{
    Json record = Json::object();
    record["username"] = UserName;
    record["authority"] = Authority;
    record["homeAccountId"] = HomeAccountId;
    record["tenantId"] = TenantId;
    record["clientId"] = ClientId;
    record["version"] = Version;
    return JsonText::DumpCompact(record);
}

std::optional<SignInRecord> SignInRecord::FromJson(const QByteArray& content)
{
    const std::optional<Json> record = JsonText::TryParse(content);
    if (!record)
        return std::nullopt;
    if (!record->is_object() || Member(*record, "version") != Version)
        Unreadable();
    return SignInRecord{Member(*record, "username"), Member(*record, "authority"), Member(*record, "homeAccountId"),
        Member(*record, "tenantId"), Member(*record, "clientId")};
}

std::optional<SignInRecord> SignInRecord::Load(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw IOException(QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    return FromJson(file.readAll());
}

void SignInRecord::Save(const QString& path, CancellationToken token) const
{
    // The record names the account and where its tokens come from: the user's alone.
    PrivateFolder::Make(QFileInfo(path).absolutePath());
    AtomicFile::Write(path, ToJson(), std::move(token), AtomicFile::Access::Private);
}

} // namespace Tarnwick::Core::Identity

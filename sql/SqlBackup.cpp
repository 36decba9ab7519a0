#include "sql/SqlBackup.h"

#include "core/Text.h"
#include "sql/SqlCommand.h"
#include "sql/SqlConnection.h"
#include "sql/SqlService.h"
#include "sql/schema/TableScript.h"

namespace Tarnwick::Sql {

namespace {

const QString FolderQuery = QStringLiteral("SELECT CAST(SERVERPROPERTY('InstanceDefaultBackupPath') AS nvarchar(4000));");

} // namespace

bool SqlBackup::CanBackUp(const SqlTarget& target, const std::optional<Schema::ServerInfo>& server)
{
    if (server)
        return server->EngineEdition >= 1 && server->EngineEdition <= 4;
    return !Core::OrdinalIgnoreCase::Key(target.Server.trimmed())
                .endsWith(Core::OrdinalIgnoreCase::Key(SqlService::AzureSqlServerSuffix));
}

QString SqlBackup::FileName(const QString& database, const QDateTime& made)
{
    QString name;
    name.reserve(database.size() + 21);
    for (const QChar c : database)
        name.append(c.isLetter() || c.isDigit() || c == u'_' || c == u'-' ? c : QChar(u'_'));
    return name + u'-' + made.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".bak");
}

QString SqlBackup::PathIn(const std::optional<QString>& folder, const QString& fileName)
{
    if (!folder || Core::IsNullOrWhiteSpace(QStringView(*folder)))
        return fileName;
    if (folder->endsWith(u'\\') || folder->endsWith(u'/'))
        return *folder + fileName;
    return *folder + (folder->contains(u'\\') ? u'\\' : u'/') + fileName;
}

QString SqlBackup::BackUp(SqlConnection& connection, const QString& database, const QDateTime& made,
                          Core::CancellationToken cancel)
{
    std::optional<QString> folder;
    {
        SqlCommand query(connection, FolderQuery);
        folder = query.ExecuteScalarText(cancel);
    }
    const QString fileName = FileName(database, made);
    const QString path = PathIn(folder, fileName);

    // The connection opened the trimmed name; backing up the untrimmed one would name
    // another database, or none.
    SqlCommand backup(connection,
                      QStringLiteral("BACKUP DATABASE ") + Schema::TableScript::Quote(database.trimmed())
                          + QStringLiteral(" TO DISK = @file WITH COPY_ONLY, INIT, CHECKSUM;"),
                      0);
    backup.AddParameter(QStringLiteral("@file"), path, 4000);
    backup.ExecuteNonQuery(cancel);

    if (folder && !Core::IsNullOrWhiteSpace(QStringView(*folder)))
        return path;
    return fileName + QStringLiteral(", in the server's default backup folder");
}

} // namespace Tarnwick::Sql

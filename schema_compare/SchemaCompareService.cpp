#include "schema_compare/SchemaCompareService.h"

#include "schema_compare/DeployScript.h"
#include "schema_compare/SchemaCompareException.h"
#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"

#include "core/Async.h"
#include "core/AtomicFile.h"
#include "core/Text.h"
#include "sql/SqlBackup.h"

#include <QDir>
#include <QTextStream>
#include <thread>

namespace Tarnwick::SchemaCompare {

namespace {

QString FullPath(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Opens the target, gives the open connection to work, and closes it on every path.
template <typename Work>
auto WithConnection(Sql::ISqlService& sql, const Sql::SqlTarget& target, Core::CancellationToken token, Work work)
{
    const std::unique_ptr<Sql::SqlConnection> connection = sql.Open(target, token);
    struct Closer {
        Sql::SqlConnection& connection;
        ~Closer() { connection.Close(); }
    } closer{*connection};
    return work(*connection);
}

} // namespace

QString DeploySummary::ToString() const
{
    return Core::RecordText(u"DeploySummary")
        .Add(u"Objects", Objects)
        .Add(u"Steps", Steps)
        .Add(u"Warnings", Warnings.List().join(QStringLiteral(", ")))
        .Add(u"Script", Script)
        .ToString();
}

SchemaCompareService::SchemaCompareService(std::shared_ptr<Sql::ISqlService> sql)
    : sql_(std::move(sql))
{
}

SchemaPair SchemaCompareService::Read(const Sql::SqlTarget& source, const Sql::SqlTarget& target,
                                      Core::CancellationToken token) const
{
    // The target is read on a thread of its own rather than the pool: this call may
    // itself run on the pool, and a nested wait for a second pool thread can starve.
    std::optional<Sql::Schema::DatabaseSchema> targetSchema;
    std::exception_ptr targetFailure;
    std::thread targetRead([&] {
        try {
            targetSchema = sql_->ReadSchema(target, token);
        } catch (...) {
            targetFailure = std::current_exception();
        }
    });
    std::optional<Sql::Schema::DatabaseSchema> sourceSchema;
    std::exception_ptr sourceFailure;
    try {
        sourceSchema = sql_->ReadSchema(source, token);
    } catch (...) {
        sourceFailure = std::current_exception();
    }
    targetRead.join();
    if (sourceFailure)
        std::rethrow_exception(sourceFailure);
    if (targetFailure)
        std::rethrow_exception(targetFailure);
    return SchemaPair{source, target, std::move(*sourceSchema), std::move(*targetSchema)};
}

QCoro::Task<SchemaPair> SchemaCompareService::ReadAsync(Sql::SqlTarget source, Sql::SqlTarget target,
                                                        Core::CancellationToken token) const
{
    return Core::RunOnPoolAsync(
        [service = *this, source = std::move(source), target = std::move(target)](Core::CancellationToken stop) {
            return service.Read(source, target, stop);
        },
        token);
}

SchemaComparison SchemaCompareService::Compare(const SchemaPair& pair, const SchemaCompareOptions& options)
{
    return SchemaComparer(pair.SourceSchema, pair.TargetSchema, options).CompareAll();
}

DeployPlan SchemaCompareService::Plan(const SchemaPair& pair, const SchemaCompareOptions& options,
                                      const QList<DeployObject>& chosen)
{
    return SchemaDeployer(pair.SourceSchema, pair.TargetSchema, options, chosen).Build();
}

DeploySummary SchemaCompareService::WriteScript(const SchemaPair& pair, const SchemaCompareOptions& options,
                                                const QList<DeployObject>& chosen, const QString& path,
                                                const QDateTime& made, Core::CancellationToken token)
{
    const DeployPlan plan = Plan(pair, options, chosen);
    const QString fullPath = FullPath(path);
    WriteFile(fullPath, pair.Header(made), plan, token);
    return DeploySummary{plan.Objects, int(plan.Steps.size()), plan.Warnings, fullPath};
}

QCoro::Task<DeploySummary> SchemaCompareService::WriteScriptAsync(SchemaPair pair, SchemaCompareOptions options,
                                                                  QList<DeployObject> chosen, QString path,
                                                                  QDateTime made, Core::CancellationToken token)
{
    return Core::RunOnPoolAsync(
        [pair = std::move(pair), options = std::move(options), chosen = std::move(chosen), path = std::move(path),
         made = std::move(made)](Core::CancellationToken stop) { return WriteScript(pair, options, chosen, path, made, stop); },
        token);
}

DeploySummary SchemaCompareService::Deploy(const Sql::SqlTarget& source, const Sql::SqlTarget& target,
                                           const SchemaCompareOptions& options, const QList<DeployObject>& chosen,
                                           const std::optional<QString>& expectedFingerprint,
                                           const std::optional<QStringList>& expectedWarnings, const QDateTime& made,
                                           const std::optional<QString>& scriptPath,
                                           const DeployRunner::Progress& progress, Core::CancellationToken token) const
{
    const SchemaPair pair = Read(source, target, token);
    const DeployPlan plan = Plan(pair, options, chosen);

    // The user approved a plan: its batches and the warnings it came with. Anything
    // else is refused before a file is written or a connection opened for the deploy;
    // warnings that changed are told first, since they are what the user read.
    if (expectedWarnings && *expectedWarnings != plan.Warnings.List()) {
        throw SchemaCompareException(QStringLiteral("The databases changed after the deploy was worked out and its warnings "
                                                    "are no longer the ones you read, so nothing was changed. Compare again "
                                                    "and deploy from the new plan."));
    }
    if (expectedFingerprint && *expectedFingerprint != plan.Fingerprint) {
        throw SchemaCompareException(QStringLiteral("The databases changed after the deploy was worked out, so nothing was "
                                                    "changed. Compare again and deploy from the new plan."));
    }

    // The copy exists before anything runs, so it is there even when the deploy fails.
    std::optional<QString> scriptFullPath;
    if (scriptPath) {
        scriptFullPath = FullPath(*scriptPath);
        WriteFile(*scriptFullPath, pair.Header(made), plan, token);
    }
    if (plan.IsEmpty())
        return DeploySummary{plan.Objects, 0, plan.Warnings, scriptFullPath};

    WithConnection(*sql_, target, token,
                   [&](Sql::SqlConnection& connection) { DeployRunner::Run(connection, plan, progress, token); });
    return DeploySummary{plan.Objects, int(plan.Steps.size()), plan.Warnings, scriptFullPath};
}

QCoro::Task<DeploySummary> SchemaCompareService::DeployAsync(
    Sql::SqlTarget source, Sql::SqlTarget target, SchemaCompareOptions options, QList<DeployObject> chosen,
    std::optional<QString> expectedFingerprint, std::optional<QStringList> expectedWarnings, QDateTime made,
    std::optional<QString> scriptPath, DeployRunner::Progress progress, Core::CancellationToken token) const
{
    return Core::RunOnPoolAsync(
        [service = *this, source = std::move(source), target = std::move(target), options = std::move(options),
         chosen = std::move(chosen), expectedFingerprint = std::move(expectedFingerprint),
         expectedWarnings = std::move(expectedWarnings), made = std::move(made), scriptPath = std::move(scriptPath),
         progress = std::move(progress)](Core::CancellationToken stop) {
            return service.Deploy(source, target, options, chosen, expectedFingerprint, expectedWarnings, made, scriptPath,
                                  progress, stop);
        },
        token);
}

bool SchemaCompareService::CanBackUp(const SchemaPair& pair)
{
    return Sql::SqlBackup::CanBackUp(pair.Target, pair.TargetSchema.ServerInfo);
}

QString SchemaCompareService::BackUpTarget(const SchemaPair& pair, const QDateTime& made, Core::CancellationToken token) const
{
    if (!CanBackUp(pair)) {
        throw SchemaCompareException(pair.Target.Database
                                     + QStringLiteral(" is on Azure SQL, which keeps its own point-in-time backups, so "
                                                      "Tarnwick does not back it up."));
    }
    return WithConnection(*sql_, pair.Target, token, [&](Sql::SqlConnection& connection) {
        return Sql::SqlBackup::BackUp(connection, pair.Target.Database, made, token);
    });
}

QCoro::Task<QString> SchemaCompareService::BackUpTargetAsync(SchemaPair pair, QDateTime made,
                                                             Core::CancellationToken token) const
{
    return Core::RunOnPoolAsync(
        [service = *this, pair = std::move(pair), made = std::move(made)](Core::CancellationToken stop) {
            return service.BackUpTarget(pair, made, stop);
        },
        token);
}

void SchemaCompareService::WriteFile(const QString& fullPath, const DeployHeader& header, const DeployPlan& plan,
                                     Core::CancellationToken token)
{
    Core::AtomicFile::Write(
        fullPath,
        [&](QFile& file) {
            QTextStream writer(&file);
            writer.setGenerateByteOrderMark(false);
            DeployScript::Write(writer, header, plan, token);
        },
        token);
}

} // namespace Tarnwick::SchemaCompare

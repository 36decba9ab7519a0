#pragma once

#include "schema_compare/DeployObject.h"
#include "schema_compare/DeployPlan.h"
#include "schema_compare/DeployRunner.h"
#include "schema_compare/DeploySummary.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaComparison.h"
#include "schema_compare/SchemaPair.h"

#include "core/Cancellation.h"
#include "sql/ISqlService.h"
#include "sql/SqlTarget.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare {

// The one entry through which the workspace reads, compares, plans, scripts, backs up
// and deploys. The operations that reach a server are members over the SQL service it
// was made with; those that work on what was read are static. Nothing read by one call
// serves the next: a deploy always reads both databases again.
//
// Blocking forms take a token and run on the calling thread; the ...Async twins run
// them on the thread pool.
class SchemaCompareService {
public:
    explicit SchemaCompareService(std::shared_ptr<Sql::ISqlService> sql);

    // Reads both databases at the same time, each over its own connection. When either
    // read fails the failure passes on once both have ended; the source's first.
    SchemaPair Read(const Sql::SqlTarget& source, const Sql::SqlTarget& target, Core::CancellationToken token) const;
    QCoro::Task<SchemaPair> ReadAsync(Sql::SqlTarget source, Sql::SqlTarget target, Core::CancellationToken token) const;

    static SchemaComparison Compare(const SchemaPair& pair, const SchemaCompareOptions& options);
    static DeployPlan Plan(const SchemaPair& pair, const SchemaCompareOptions& options, const QList<DeployObject>& chosen);

    // Plans from the schemas in the pair and writes the script to path (made absolute).
    static DeploySummary WriteScript(const SchemaPair& pair, const SchemaCompareOptions& options,
                                     const QList<DeployObject>& chosen, const QString& path, const QDateTime& made,
                                     Core::CancellationToken token);
    static QCoro::Task<DeploySummary> WriteScriptAsync(SchemaPair pair, SchemaCompareOptions options,
                                                       QList<DeployObject> chosen, QString path, QDateTime made,
                                                       Core::CancellationToken token);

    // Reads both databases again, plans again, and refuses a plan other than the one the
    // user read: a fingerprint or, when given, warnings that differ fail before anything
    // is written or connected. Then writes the script copy when asked, and runs the plan
    // on one connection to the target in one transaction.
    DeploySummary Deploy(const Sql::SqlTarget& source, const Sql::SqlTarget& target, const SchemaCompareOptions& options,
                         const QList<DeployObject>& chosen, const std::optional<QString>& expectedFingerprint,
                         const std::optional<QStringList>& expectedWarnings, const QDateTime& made,
                         const std::optional<QString>& scriptPath, const DeployRunner::Progress& progress,
                         Core::CancellationToken token) const;
    QCoro::Task<DeploySummary> DeployAsync(Sql::SqlTarget source, Sql::SqlTarget target, SchemaCompareOptions options,
                                           QList<DeployObject> chosen, std::optional<QString> expectedFingerprint,
                                           std::optional<QStringList> expectedWarnings, QDateTime made,
                                           std::optional<QString> scriptPath, DeployRunner::Progress progress,
                                           Core::CancellationToken token) const;

    // False for Azure SQL, which keeps its own point-in-time backups.
    static bool CanBackUp(const SchemaPair& pair);
    // A copy-only backup of the target on its server; gives the file's path as the
    // server sees it.
    QString BackUpTarget(const SchemaPair& pair, const QDateTime& made, Core::CancellationToken token) const;
    QCoro::Task<QString> BackUpTargetAsync(SchemaPair pair, QDateTime made, Core::CancellationToken token) const;

    // Writes one script file whole or not at all (see Core::AtomicFile): a failed,
    // refused or cancelled write leaves an existing file as it was and no temporary file.
    static void WriteFile(const QString& fullPath, const DeployHeader& header, const DeployPlan& plan,
                          Core::CancellationToken token);

private:
    std::shared_ptr<Sql::ISqlService> sql_;
};

} // namespace Tarnwick::SchemaCompare

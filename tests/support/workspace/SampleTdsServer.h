#pragma once

#include "sql/SqlTarget.h"
#include "sql/schema/DatabaseSchema.h"
#include "support/catalogue/CatalogueGenerator.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/tds/ScriptedTdsServer.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Tarnwick::Testing {

// A SQL Server stand-in on 127.0.0.1 with the two sample databases of the catalogue kit:
// SourceDatabase (the "source" sample) and TargetDatabase (the "target" sample), one SQL
// login, and TLS with the kit's test certificate. Every request is answered at the time
// it arrives, by the database of the connection's login:
// - the catalogue reader's two texts, the connection test, the database listing and the
//   backup folder query from the database's present state;
// - inside a transaction, each batch is applied to a copy of the database's model by
//   ModelExecutor; a batch the executor refuses fails as SQL Server would refuse it, and
//   a commit makes the copy the database's state, so a compare afterwards sees the deploy;
// - a batch the executor refuses ends the transaction as well when the session set
//   XACT_ABORT ON before it began: the answer carries the server's rollback notice;
// - the copy-only backup (an sp_executesql call) is answered with SQL Server's messages
//   and noted (Backups), refused inside a transaction or for a database it lacks;
// - anything else outside a transaction (session options) succeeds.
//
// The catalogue after a deploy is made of the two samples' rows: each object takes the
// rows of the sample whose object it now compares the same as (the sample databases give
// one object the same id in both). Thread-safe; stops in its destructor.
//
// Asked for, it also serves a generated pair, LargeSourceDatabase and LargeTargetDatabase,
// whose catalogues the catalogue kit's generator makes as they are sent: the source at the
// size given, the target with its changes, a hundredth fewer views (only in the source) and
// a hundredth more routines (only in the target). Both are read-only: a deploy to either
// fails at its first batch.
//
// A deploy can be made slow on purpose (SetDeployDelay): each batch of a deploy's
// transaction is answered only after the delay, so a user has time to act while it runs.
class SampleTdsServer {
public:
    static const QString SourceDatabase;
    static const QString TargetDatabase;
    static const QString LargeSourceDatabase;
    static const QString LargeTargetDatabase;
    static const QString UserName;

    // The login's password is the caller's: nothing here has one built in.
    explicit SampleTdsServer(const QString& password);
    SampleTdsServer(const QString& password, const std::optional<CatalogueSize>& large);

    // About 50,000 objects a side, a tenth of them differing, twelve routines of 3,000 lines.
    static CatalogueSize LargeSize();
    ~SampleTdsServer();
    SampleTdsServer(const SampleTdsServer&) = delete;
    SampleTdsServer& operator=(const SampleTdsServer&) = delete;

    quint16 Port() const;
    // "127.0.0.1,<port>", as a user types it.
    QString Server() const;
    // The two databases with the SQL login, trusting the test certificate.
    Sql::SqlTarget Source() const;
    Sql::SqlTarget Target() const;
    Sql::SqlTarget LargeSource() const;
    Sql::SqlTarget LargeTarget() const;

    // The model a database has now (after the deploys committed so far).
    Sql::Schema::DatabaseSchema Model(const QString& database) const;
    // Deploy transactions committed so far.
    int Commits() const;
    // How long each batch run inside a transaction waits before its answer (none at first);
    // an attention (a cancel) ends the wait at once.
    void SetDeployDelay(std::chrono::milliseconds delay);
    // The number of rows a table of the database holds from now on, as the catalogue
    // reports it and as deploys find it (rows arriving in a table, say, between a
    // compare and a deploy).
    void SetTableRows(const QString& database, const QString& schema, const QString& table, qint64 rows);
    // A fault point: another session brings the table to this many rows just as the next
    // deploy transaction on the database begins, after the deploy has read both databases.
    void SetRowsArrivingAtDeploy(const QString& database, const QString& schema, const QString& table, qint64 rows);
    // The files the backups so far were written to, as the client named them.
    QStringList Backups() const;

    ScriptedTdsServer& Scripted();

    // Changes a database's catalogue rows before the test uses it, as a variant of the
    // sample (a column more, another type, another definition); the database's model is
    // read again. Not for use while a deploy runs.
    void EditCatalogue(const QString& database, const std::function<void(CatalogueSample&)>& edit);

    struct State;

private:
    void ReadModel(const QString& database, const QString& password);

    ScriptedTdsServer server_;
    std::shared_ptr<State> state_;
};

} // namespace Tarnwick::Testing

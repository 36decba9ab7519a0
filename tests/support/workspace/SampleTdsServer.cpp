#include "support/workspace/SampleTdsServer.h"

#include "schema_compare/SchemaComparer.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/certs/KitFailure.h"
#include "support/core/FakeSecretStore.h"
#include "support/schema/ModelExecutor.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <mutex>

namespace Tarnwick::Testing {

using Sql::Schema::DatabaseSchema;
using SchemaCompare::ObjectState;
using SchemaCompare::SchemaObjectKind;

const QString SampleTdsServer::SourceDatabase = QStringLiteral("SalesDev");
const QString SampleTdsServer::TargetDatabase = QStringLiteral("Sales");
const QString SampleTdsServer::LargeSourceDatabase = QStringLiteral("LargeDev");
const QString SampleTdsServer::LargeTargetDatabase = QStringLiteral("Large");
const QString SampleTdsServer::UserName = QStringLiteral("sample");

namespace {

QString TextOf(const TdsValue& value)
{
    const auto* text = std::get_if<QString>(&value.Value);
    return text ? *text : QString();
}

qint64 NumberOf(const TdsValue& value)
{
    const auto* number = std::get_if<qint64>(&value.Value);
    return number ? *number : -1;
}

// Which object a catalogue row belongs to, as "<namespace>:<name>": "s:" for schemas,
// "p:" for users and roles, "o:" for everything named within a schema. Rows of the
// database itself belong to none.
class RowOwners {
public:
    explicit RowOwners(const CatalogueSample& sample)
    {
        const auto named = [](const TdsRow& row) {
            return row[1].IsNull() ? QStringLiteral("o:") + TextOf(row[2])
                                   : QStringLiteral("o:") + TextOf(row[1]) + u'.' + TextOf(row[2]);
        };
        for (const int set : {4, 12, 15, 17, 18})
            for (const TdsRow& row : sample.Sets[std::size_t(set - 1)])
                objects_.insert(NumberOf(row[0]), named(row));
        for (const TdsRow& row : sample.Sets[15])
            types_.insert(NumberOf(row[0]), named(row));
        for (const TdsRow& row : sample.Sets[7])
            foreignKeys_.insert(NumberOf(row[0]), objects_.value(NumberOf(row[1])));
        // Constraints are objects of their own, whose properties go with their table:
        // foreign keys, defaults (set 5), keys (set 6) and checks (set 10).
        const auto constraint = [&](const TdsValue& id, const TdsValue& table) {
            if (!id.IsNull())
                objects_.insert(NumberOf(id), objects_.value(NumberOf(table)));
        };
        for (const TdsRow& row : sample.Sets[7])
            constraint(row[0], row[1]);
        for (const TdsRow& row : sample.Sets[4])
            constraint(row[27], row[0]);
        for (const TdsRow& row : sample.Sets[5])
            constraint(row[15], row[0]);
        for (const TdsRow& row : sample.Sets[9])
            constraint(row[6], row[0]);
        for (const TdsRow& row : sample.Sets[2])
            schemas_.insert(NumberOf(row[0]), QStringLiteral("s:") + TextOf(row[1]));
        for (const TdsRow& row : sample.Sets[18])
            principals_.insert(NumberOf(row[0]), QStringLiteral("p:") + TextOf(row[1]));
    }

    // Extended properties go by class: 1 an object or column, 2 a parameter, 7 an index
    // (all under their object), 3 a schema, 4 a principal, 6 a type, 8 a table type's
    // column (under its type).
    QString Of(int set, const TdsRow& row) const
    {
        switch (set) {
        case 3:
            return QStringLiteral("s:") + TextOf(row[1]);
        case 4: case 12: case 15: case 16: case 17: case 18:
            return row[1].IsNull() ? QStringLiteral("o:") + TextOf(row[2])
                                   : QStringLiteral("o:") + TextOf(row[1]) + u'.' + TextOf(row[2]);
        case 5: case 6: case 7: case 10: case 11: case 13: case 14: case 24: case 25: case 26: case 27:
            return objects_.value(NumberOf(row[0]));
        case 8:
            return objects_.value(NumberOf(row[1]));
        case 9:
            return foreignKeys_.value(NumberOf(row[0]));
        case 19: case 20:
            return QStringLiteral("p:") + TextOf(row[1]);
        case 21:
            return QStringLiteral("p:") + TextOf(row[0]);
        case 22:
            return QStringLiteral("o:") + TextOf(row[0]);
        case 23:
            switch (NumberOf(row[0])) {
            case 1: case 2: case 7: return objects_.value(NumberOf(row[1]));
            case 3: return schemas_.value(NumberOf(row[1]));
            case 4: return principals_.value(NumberOf(row[1]));
            case 6: case 8: return types_.value(NumberOf(row[1]));
            default: return {};
            }
        default:
            return {};
        }
    }

private:
    QHash<qint64, QString> objects_;
    QHash<qint64, QString> types_;
    QHash<qint64, QString> foreignKeys_;
    QHash<qint64, QString> schemas_;
    QHash<qint64, QString> principals_;
};

QString KeyOf(SchemaObjectKind kind, const QString& name)
{
    switch (kind) {
    case SchemaObjectKind::Schema: return QStringLiteral("s:") + name;
    case SchemaObjectKind::User: case SchemaObjectKind::Role: return QStringLiteral("p:") + name;
    default: return QStringLiteral("o:") + name;
    }
}

enum class Take { Mine, Other };

// Whose rows each object of `now` takes: the sample it compares the same as; one that
// is like neither keeps its own database's rows when it had them there. An object that
// `now` lacks takes none.
QHash<QString, Take> Decide(const DatabaseSchema& mine, const DatabaseSchema& other, const DatabaseSchema& now)
{
    using SchemaCompare::SchemaComparer;
    const auto vsMine = SchemaComparer(mine, now, {}).CompareAll();
    const auto vsOther = SchemaComparer(other, now, {}).CompareAll();
    QHash<QString, Take> decided;
    for (const auto& o : vsMine.Objects)
        if (o.State == ObjectState::Same)
            decided.insert(KeyOf(o.Kind, o.Name), Take::Mine);
    for (const auto& o : vsOther.Objects)
        if (o.State == ObjectState::Same && !decided.contains(KeyOf(o.Kind, o.Name)))
            decided.insert(KeyOf(o.Kind, o.Name), Take::Other);
    for (const auto& o : vsMine.Objects)
        if (o.State == ObjectState::Different && !decided.contains(KeyOf(o.Kind, o.Name)))
            decided.insert(KeyOf(o.Kind, o.Name), Take::Mine);
    for (const auto& o : vsOther.Objects)
        if ((o.State == ObjectState::Different || o.State == ObjectState::OnlyInTarget)
            && !decided.contains(KeyOf(o.Kind, o.Name)))
            decided.insert(KeyOf(o.Kind, o.Name), Take::Other);
    return decided;
}

CatalogueSample Merge(const CatalogueSample& mine, const CatalogueSample& other, const QHash<QString, Take>& decided)
{
    CatalogueSample merged = mine;
    const RowOwners mineOwners(mine);
    const RowOwners otherOwners(other);
    for (int set = 3; set <= CatalogueSets; ++set) {
        auto& rows = merged.Sets[std::size_t(set - 1)];
        rows.clear();
        for (const TdsRow& row : mine.Sets[std::size_t(set - 1)]) {
            const QString owner = mineOwners.Of(set, row);
            if (owner.isEmpty() || decided.value(owner, Take::Other) == Take::Mine)
                rows.push_back(row);
        }
        for (const TdsRow& row : other.Sets[std::size_t(set - 1)]) {
            const QString owner = otherOwners.Of(set, row);
            if (!owner.isEmpty() && decided.value(owner, Take::Mine) == Take::Other)
                rows.push_back(row);
        }
    }
    return merged;
}

CatalogueSample Named(CatalogueSample sample, const QString& database)
{
    sample.Sets[0].at(0)[0] = database;
    return sample;
}

// The model with the table's space as the catalogue reports it.
DatabaseSchema WithSpace(DatabaseSchema model, const QString& schema, const QString& table,
                         const Sql::Schema::TableSpace& space)
{
    QList<Sql::Schema::TableInfo> tables = model.Tables.List();
    for (Sql::Schema::TableInfo& t : tables) {
        if (t.Schema == schema && t.Name == table)
            t.Space = space;
    }
    model.Tables = Core::SharedList<Sql::Schema::TableInfo>(tables);
    return model;
}

// The session's XACT_ABORT after a batch that sets it, if it does.
std::optional<bool> XactAbortSetBy(const QString& batch)
{
    static const QRegularExpression set(QStringLiteral("\\bSET\\s+XACT_ABORT\\s+(ON|OFF)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    std::optional<bool> on;
    for (auto it = set.globalMatch(batch); it.hasNext();)
        on = it.next().captured(1).compare(QStringLiteral("ON"), Qt::CaseInsensitive) == 0;
    return on;
}

// The backup the SQL layer sends, through sp_executesql with the file as @file.
const QRegularExpression& BackupStatement()
{
    static const QRegularExpression backup(
        QStringLiteral("^BACKUP DATABASE \\[((?:[^\\]]|\\]\\])+)\\] TO DISK = @file WITH COPY_ONLY, INIT, CHECKSUM;$"));
    return backup;
}

} // namespace

struct SampleTdsServer::State {
    struct Database {
        QString Name;
        CatalogueSample Original;
        CatalogueSample Now;
        DatabaseSchema OriginalModel;
        DatabaseSchema Model;
    };
    struct Transaction {
        int Database = 0;
        std::shared_ptr<ModelExecutor> Executor;
        // XACT_ABORT of the session when it began: an error then ends the transaction.
        bool XactAbort = false;
    };
    // Rows another session adds to a table just as the next deploy's transaction begins.
    struct Arrival {
        QString Database;
        QString Schema;
        QString Table;
        qint64 Rows = 0;
    };

    // A generated database: its catalogue batch's answer, rows made as they are sent.
    struct Generated {
        QString Name;
        ScriptedResponse Catalogue;
    };

    QString User;
    QString Password;
    mutable std::mutex Mutex;
    std::vector<Database> Databases;
    std::vector<Generated> Large;
    QHash<QByteArray, Transaction> Open;
    QSet<QByteArray> OpenOnLarge;
    // XACT_ABORT by connection, as each session set it.
    QHash<int, bool> XactAbort;
    std::vector<Arrival> Arriving;
    QStringList Backups;
    int Commits = 0;
    std::chrono::milliseconds DeployDelay{0};

    int Find(const QString& name) const
    {
        for (std::size_t i = 0; i < Databases.size(); ++i)
            if (Databases[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

    const Generated* FindLarge(const QString& name) const
    {
        for (const Generated& g : Large)
            if (g.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &g;
        return nullptr;
    }

    TdsResultSet TestAnswer(const CatalogueSample& sample, const QString& database) const
    {
        TdsResultSet test;
        test.Columns = {Column({}, TdsType::NVarChar, 128), Column({}, TdsType::NVarChar, 128),
                        Column({}, TdsType::NVarChar, 128), Column({}, TdsType::NVarChar, 128)};
        const TdsRow& about = sample.Server.at(0);
        test.Rows = {{about[1], about[4], User, database}};
        return test;
    }

    static TdsResultSet BackupFolderAnswer()
    {
        TdsResultSet folder;
        folder.Columns = {Column({}, TdsType::NVarChar, 4000)};
        folder.Rows = {{QStringLiteral("/var/opt/mssql/data")}};
        return folder;
    }

    // The generated databases answer the reads; every batch of a transaction fails.
    std::optional<ScriptedResponse> AnswerLarge(const Generated& database, const ScriptedRequest& request)
    {
        const RequestKind kind = request.Request.Kind;
        if (kind == RequestKind::BeginTransaction)
            OpenOnLarge.insert(request.Transaction);
        else if (kind == RequestKind::CommitTransaction || kind == RequestKind::RollbackTransaction)
            OpenOnLarge.remove(request.Request.TransactionDescriptor);
        if (kind != RequestKind::Batch)
            return std::nullopt;
        const QString& text = request.Request.Text;
        ScriptedResponse answer;
        if (text == Sql::Schema::SchemaReader::ServerQuery) {
            ReturnServerQuery(answer, Databases.front().Original);
        } else if (text == Sql::Schema::SchemaReader::CatalogQuery) {
            answer = database.Catalogue;
        } else if (text == CatalogueTexts::TestQuery) {
            answer.Returns(TestAnswer(Databases.front().Original, database.Name));
        } else if (text == CatalogueTexts::BackupFolderQuery) {
            answer.Returns(BackupFolderAnswer());
        } else if (OpenOnLarge.contains(request.Transaction)) {
            answer.Error(50000, 16, QStringLiteral("The database %1 is generated and takes no deploys.").arg(database.Name));
        }
        return answer;
    }

    std::optional<ScriptedResponse> Answer(const ScriptedRequest& request)
    {
        std::lock_guard lock(Mutex);
        const int index = Find(request.Login.Database);
        const RequestKind kind = request.Request.Kind;
        if (const Generated* large = index < 0 ? FindLarge(request.Login.Database) : nullptr;
            large && request.Request.Text != CatalogueTexts::DatabasesQuery)
            return AnswerLarge(*large, request);
        if (kind == RequestKind::Rpc)
            return AnswerCall(index, request);
        if (kind != RequestKind::Batch) {
            Transactions(kind, index, request);
            return std::nullopt;
        }
        ScriptedResponse answer;
        if (index < 0 && request.Request.Text != CatalogueTexts::DatabasesQuery) {
            answer.Error(4060, 11, QStringLiteral("Cannot open database \"%1\" requested by the login.")
                                       .arg(request.Login.Database));
            return answer;
        }
        const QString& text = request.Request.Text;
        if (text == CatalogueTexts::DatabasesQuery) {
            TdsResultSet names;
            names.Columns = {Column(QStringLiteral("name"), TdsType::NVarChar, 128).NotNull()};
            QStringList sorted;
            for (const Database& d : Databases)
                sorted << d.Name;
            for (const Generated& g : Large)
                sorted << g.Name;
            sorted.sort(Qt::CaseInsensitive);
            for (const QString& name : sorted)
                names.Rows.push_back({name});
            return answer.Returns(names);
        }
        const Database& database = Databases[std::size_t(index)];
        if (text == Sql::Schema::SchemaReader::ServerQuery) {
            ReturnServerQuery(answer, database.Now);
        } else if (text == Sql::Schema::SchemaReader::CatalogQuery) {
            const CatalogueServer server = CatalogueServer::Of(database.Now);
            for (int set = 1; set <= CatalogueSets; ++set)
                ReturnCatalogSet(answer, server, set, CatalogResultSet(set, database.Now.Answer(set)));
        } else if (text == CatalogueTexts::TestQuery) {
            answer.Returns(TestAnswer(database.Now, database.Name));
        } else if (text == CatalogueTexts::BackupFolderQuery) {
            answer.Returns(BackupFolderAnswer());
        } else if (Open.contains(request.Transaction)) {
            if (DeployDelay.count() > 0)
                answer.Delay(DeployDelay);
            const Transaction& open = Open[request.Transaction];
            try {
                open.Executor->Run(text);
            } catch (const ModelExecutionError& refused) {
                answer.Error(50000, 16, refused.Message());
                // Under XACT_ABORT the server rolls the transaction back and says so.
                if (open.XactAbort) {
                    answer.RollsBackTransaction();
                    Open.remove(request.Transaction);
                }
            }
        } else if (const std::optional<bool> on = XactAbortSetBy(text)) {
            XactAbort.insert(request.Connection, *on);
        }
        return answer;
    }

    // RPC calls: the copy-only backup, answered as SQL Server answers it; anything else
    // falls back to the script.
    std::optional<ScriptedResponse> AnswerCall(int index, const ScriptedRequest& request)
    {
        const std::vector<RecordedParameter>& parameters = request.Request.Parameters;
        if (index < 0 || parameters.size() < 3 || !parameters[0].Text)
            return std::nullopt;
        const QRegularExpressionMatch backup = BackupStatement().match(*parameters[0].Text);
        if (!backup.hasMatch())
            return std::nullopt;
        ScriptedResponse answer;
        const QString database = backup.captured(1).replace(QStringLiteral("]]"), QStringLiteral("]"));
        const auto refuse = [&](qint32 number, const QString& why) {
            answer.Error(number, 16, why);
            answer.Error(3013, 16, QStringLiteral("BACKUP DATABASE is terminating abnormally."));
            return answer;
        };
        if (request.Transaction != QByteArray(8, '\0'))
            return refuse(3021, QStringLiteral("Cannot perform a backup or restore operation within a transaction."));
        if (Find(database) < 0)
            return refuse(911, QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.")
                                   .arg(database));
        const QString file = parameters[2].Text.value_or(QString());
        if (file.trimmed().isEmpty())
            return refuse(3201, QStringLiteral("Cannot open backup device ''. Operating system error 2(The system cannot find "
                                               "the file specified.)."));
        Backups.append(file);
        answer.Info(4035, QStringLiteral("Processed 392 pages for database '%1', file '%1' on file 1.").arg(database));
        answer.Info(4035, QStringLiteral("Processed 2 pages for database '%1', file '%1_log' on file 1.").arg(database));
        answer.Info(3014, QStringLiteral("BACKUP DATABASE successfully processed 394 pages in 0.043 seconds (71.435 MB/sec)."));
        return answer;
    }

    // The table's rows, in the catalogue that reads report and in the model deploys run on.
    void SetRows(Database& database, const QString& schema, const QString& table, qint64 rows)
    {
        CatalogueSample& now = database.Now;
        // Set 4 lists the tables (object id, schema, name, ...); set 24 their space (object
        // id, rows, reserved, used and data pages of 8 KB, as the server sums them), which
        // the model holds in kilobytes.
        std::optional<qint64> id;
        for (const TdsRow& row : now.Sets[3])
            if (std::get<QString>(row[1].Value) == schema && std::get<QString>(row[2].Value) == table)
                id = std::get<qint64>(row[0].Value);
        if (!id)
            throw KitFailure(QStringLiteral("the sample database %1 has no table %2.%3").arg(database.Name, schema, table));
        std::vector<TdsRow>& space = now.Sets[23];
        const auto found = std::find_if(space.begin(), space.end(),
                                        [&](const TdsRow& row) { return std::get<qint64>(row[0].Value) == *id; });
        const qint64 pages = 1 + rows / 80;
        const qint64 kilobytes = pages * 8;
        const TdsRow row{*id, rows, pages, pages, pages};
        if (found == space.end())
            space.push_back(row);
        else
            *found = row;
        database.Model = WithSpace(database.Model, schema, table, {rows, kilobytes, kilobytes, kilobytes});
    }

    void Transactions(RequestKind kind, int index, const ScriptedRequest& request)
    {
        if (kind == RequestKind::BeginTransaction && index >= 0) {
            Database& database = Databases[std::size_t(index)];
            for (auto it = Arriving.begin(); it != Arriving.end();) {
                if (it->Database.compare(database.Name, Qt::CaseInsensitive) == 0) {
                    SetRows(database, it->Schema, it->Table, it->Rows);
                    it = Arriving.erase(it);
                } else {
                    ++it;
                }
            }
            QList<DatabaseSchema> code;
            for (const Database& d : Databases)
                code << d.Model;
            Open.insert(request.Transaction,
                        Transaction{index, std::make_shared<ModelExecutor>(Databases[std::size_t(index)].Model, code),
                                    XactAbort.value(request.Connection)});
        } else if (kind == RequestKind::CommitTransaction) {
            const auto open = Open.find(request.Request.TransactionDescriptor);
            if (open == Open.end())
                return;
            Commit(open->Database, open->Executor->Result());
            Open.erase(open);
        } else if (kind == RequestKind::RollbackTransaction) {
            Open.remove(request.Request.TransactionDescriptor);
        }
    }

    void Commit(int index, DatabaseSchema now)
    {
        Database& database = Databases[std::size_t(index)];
        const Database& other = Databases[std::size_t(1 - index)];
        const auto decided = Decide(database.OriginalModel, other.OriginalModel, now);
        database.Now = Merge(database.Original, Named(other.Original, database.Name), decided);
        database.Model = std::move(now);
        ++Commits;
    }
};

SampleTdsServer::SampleTdsServer(const QString& password) : SampleTdsServer(password, std::nullopt) {}

SampleTdsServer::SampleTdsServer(const QString& password, const std::optional<CatalogueSize>& large)
    : state_(std::make_shared<State>())
{
    if (password.isEmpty())
        throw KitFailure(QStringLiteral("the sample server's login needs a password"));
    state_->User = UserName;
    for (const auto& [name, sample] : {std::pair{SourceDatabase, QStringLiteral("source")},
                                       std::pair{TargetDatabase, QStringLiteral("target")}}) {
        const CatalogueSample loaded = Named(CatalogueSample::Load(sample), name);
        state_->Databases.push_back(State::Database{name, loaded, loaded, {}, {}});
    }
    if (large) {
        CatalogueSize target = *large;
        target.Changed = true;
        target.Views -= large->Views / 100;
        target.Routines += large->Routines / 100;
        state_->Large.push_back(State::Generated{LargeSourceDatabase, GeneratedCatalogue(*large, LargeSourceDatabase)});
        state_->Large.push_back(State::Generated{LargeTargetDatabase, GeneratedCatalogue(target, LargeTargetDatabase)});
    }
    server_.AddSqlLogin(UserName, password);
    server_.SetRequestHook([state = state_](const ScriptedRequest& request) { return state->Answer(request); });
    for (const auto& database : state_->Databases)
        ReadModel(database.Name, password);
    state_->Password = password;
}

void SampleTdsServer::ReadModel(const QString& database, const QString& password)
{
    // The model the deploys start from, read the way the application reads it.
    FakeSecretStore store;
    Sql::SqlPasswords passwords(store);
    passwords.Set(Server(), UserName, password, false);
    Sql::SqlService sql(nullptr, passwords);
    Sql::SqlTarget target = Source();
    target.Database = database;
    DatabaseSchema model = sql.ReadSchema(target, {});
    std::lock_guard lock(state_->Mutex);
    State::Database& held = state_->Databases[std::size_t(state_->Find(database))];
    held.OriginalModel = model;
    held.Model = std::move(model);
}

void SampleTdsServer::EditCatalogue(const QString& database, const std::function<void(CatalogueSample&)>& edit)
{
    {
        std::lock_guard lock(state_->Mutex);
        const int index = state_->Find(database);
        if (index < 0)
            throw KitFailure(QStringLiteral("the sample server has no database ") + database);
        State::Database& held = state_->Databases[std::size_t(index)];
        edit(held.Original);
        held.Now = held.Original;
    }
    ReadModel(database, state_->Password);
}

SampleTdsServer::~SampleTdsServer()
{
    server_.SetRequestHook({});
}

quint16 SampleTdsServer::Port() const
{
    return server_.Port();
}

QString SampleTdsServer::Server() const
{
    return QStringLiteral("127.0.0.1,%1").arg(Port());
}

Sql::SqlTarget SampleTdsServer::Source() const
{
    return Sql::SqlTarget{Server(), SourceDatabase, Sql::SqlSignIn::SqlLogin, true, UserName};
}

Sql::SqlTarget SampleTdsServer::Target() const
{
    return Sql::SqlTarget{Server(), TargetDatabase, Sql::SqlSignIn::SqlLogin, true, UserName};
}

CatalogueSize SampleTdsServer::LargeSize()
{
    CatalogueSize size;
    size.Tables = 20'000;
    size.Columns = 6;
    size.Indexes = 2;
    size.Properties = 1;
    size.Views = 12'000;
    size.Routines = 16'000;
    size.DefinitionBytes = 256;
    size.Triggers = 2'000;
    size.Permissions = 20'000;
    size.Dependencies = 12'000;
    size.LongScriptEvery = 1'333;
    size.LongScriptLines = 3'000;
    return size;
}

Sql::SqlTarget SampleTdsServer::LargeSource() const
{
    return Sql::SqlTarget{Server(), LargeSourceDatabase, Sql::SqlSignIn::SqlLogin, true, UserName};
}

Sql::SqlTarget SampleTdsServer::LargeTarget() const
{
    return Sql::SqlTarget{Server(), LargeTargetDatabase, Sql::SqlSignIn::SqlLogin, true, UserName};
}

DatabaseSchema SampleTdsServer::Model(const QString& database) const
{
    std::lock_guard lock(state_->Mutex);
    const int index = state_->Find(database);
    if (index < 0)
        throw KitFailure(QStringLiteral("the sample server has no database ") + database);
    return state_->Databases[std::size_t(index)].Model;
}

int SampleTdsServer::Commits() const
{
    std::lock_guard lock(state_->Mutex);
    return state_->Commits;
}

void SampleTdsServer::SetDeployDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(state_->Mutex);
    state_->DeployDelay = delay;
}

void SampleTdsServer::SetTableRows(const QString& database, const QString& schema, const QString& table, qint64 rows)
{
    std::lock_guard lock(state_->Mutex);
    const int index = state_->Find(database);
    if (index < 0)
        throw KitFailure(QStringLiteral("the sample server has no database ") + database);
    state_->SetRows(state_->Databases[std::size_t(index)], schema, table, rows);
}

void SampleTdsServer::SetRowsArrivingAtDeploy(const QString& database, const QString& schema, const QString& table,
                                              qint64 rows)
{
    std::lock_guard lock(state_->Mutex);
    if (state_->Find(database) < 0)
        throw KitFailure(QStringLiteral("the sample server has no database ") + database);
    state_->Arriving.push_back(State::Arrival{database, schema, table, rows});
}

QStringList SampleTdsServer::Backups() const
{
    std::lock_guard lock(state_->Mutex);
    return state_->Backups;
}

ScriptedTdsServer& SampleTdsServer::Scripted()
{
    return server_;
}

} // namespace Tarnwick::Testing

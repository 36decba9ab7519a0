#include "sql/CloudSqlHosts.h"

#include "sql/tds/TdsConnectionString.h"
#include "sql/tds/TdsException.h"
#include "sql/tds/TdsLogin.h"

#include <mutex>

namespace Tarnwick::Sql {

namespace {

struct StandIns {
    std::mutex lock;
    QList<QString> suffixes;
};

StandIns& TheStandIns()
{
    static StandIns standIns;
    return standIns;
}

} // namespace

QList<QString> CloudSqlHosts::Suffixes()
{
    QList<QString> suffixes = Tds::DefaultTokenHostSuffixes();
    StandIns& standIns = TheStandIns();
    std::lock_guard guard(standIns.lock);
    suffixes.append(standIns.suffixes);
    return suffixes;
}

bool CloudSqlHosts::Contains(const QString& server)
{
    QString host;
    try {
        host = Tds::TdsDataSource::Parse(server).Host;
    } catch (const Tds::TdsException&) {
        return false;
    }
    return Tds::IsUnderHostSuffix(host, Suffixes());
}

bool CloudSqlHosts::TrustsCertificate(const SqlTarget& target)
{
    return target.TrustServerCertificate && target.SignIn != SqlSignIn::Entra && !Contains(target.Server);
}

SqlTarget CloudSqlHosts::WithCheckedCertificate(SqlTarget target)
{
    target.TrustServerCertificate = TrustsCertificate(target);
    return target;
}

CloudSqlHosts::StandIn::StandIn(QString suffix)
    : suffix_(std::move(suffix))
{
    StandIns& standIns = TheStandIns();
    std::lock_guard guard(standIns.lock);
    standIns.suffixes.append(suffix_);
}

CloudSqlHosts::StandIn::~StandIn()
{
    StandIns& standIns = TheStandIns();
    std::lock_guard guard(standIns.lock);
    standIns.suffixes.removeOne(suffix_);
}

} // namespace Tarnwick::Sql

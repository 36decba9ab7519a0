#include "sql/schema/ServerInfo.h"

namespace Tarnwick::Sql::Schema {

QString ServerSetting::ToString() const
{
    return Core::RecordText(u"ServerSetting").Add(u"Name", Name).Add(u"Value", Value).ToString();
}

QString ServerInfo::Product() const
{
    switch (EngineEdition) {
    case 5:
        return QStringLiteral("Azure SQL Database");
    case 6:
    case 11:
        return QStringLiteral("Azure Synapse Analytics");
    case 8:
        return QStringLiteral("Azure SQL Managed Instance");
    case 9:
        return QStringLiteral("Azure SQL Edge");
    default:
        break;
    }
    const qsizetype point = ProductVersion.indexOf(u'.');
    const QStringView major = point < 0 ? QStringView(ProductVersion) : QStringView(ProductVersion).left(point);
    if (major == u"17")
        return QStringLiteral("SQL Server 2025");
    if (major == u"16")
        return QStringLiteral("SQL Server 2022");
    if (major == u"15")
        return QStringLiteral("SQL Server 2019");
    if (major == u"14")
        return QStringLiteral("SQL Server 2017");
    if (major == u"13")
        return QStringLiteral("SQL Server 2016");
    return QStringLiteral("SQL Server");
}

QString ServerInfo::ToString() const
{
    return Core::RecordText(u"ServerInfo")
        .Add(u"Name", Name)
        .Add(u"ProductVersion", ProductVersion)
        .Add(u"ProductLevel", ProductLevel)
        .Add(u"UpdateLevel", UpdateLevel)
        .Add(u"Edition", Edition)
        .Add(u"EngineEdition", int(EngineEdition))
        .Add(u"Collation", Collation)
        .Add(u"Settings", Detail::ListText(Settings))
        .Add(u"Product", Product())
        .Add(u"IsAzureSqlDatabase", IsAzureSqlDatabase())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema

#pragma once

// Shared by the fuzz targets that play a server's side over the in-memory byte source:
// the connection string they open and the check of what must hold whatever the server sends.

#include "sql/tds/TdsConnectionString.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace FuzzTds {

// A cloud SQL host, so that an Entra sign-in passes the client's host check; nothing is
// resolved, the in-memory source stands for the server.
inline Tarnwick::Sql::Tds::TdsConnectionString ConnectionString()
{
    using Tarnwick::Sql::Tds::TdsConnectionString;
    TdsConnectionString cs;
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("tcp:fuzz.database.windows.net,1433"));
    cs.Set(TdsConnectionString::InitialCatalogKey, QStringLiteral("Sales"));
    cs.Set(TdsConnectionString::EncryptKey, QStringLiteral("True"));
    cs.Set(TdsConnectionString::ApplicationNameKey, QStringLiteral("Tarnwick"));
    cs.Set(TdsConnectionString::ConnectTimeoutKey, QStringLiteral("30"));
    return cs;
}

// The scripted test server's answers to PRELOGIN (encryption on) and to a SQL login
// into Sales (database and packet-size changes to 4096 bytes, LOGINACK, DONE), as the
// client reads them.
inline const QByteArray& LoginAnswer()
{
    static const QByteArray answer = QByteArray::fromHex(
        "0401002b0000010000001a00060100200001020021000103002200000400220001ff100007d000000100000401017900"
        "000400e319000105530061006c0065007300066d0061007300740065007200ab66004516000002002400430068006100"
        "6e00670065006400200064006100740061006200610073006500200063006f006e007400650078007400200074006f00"
        "20002700530061006c006500730027002e0008730063007200690070007400650064000001000000e3080007050904d0"
        "003400e31700020a750073005f0065006e0067006c0069007300680000ab6c0047160000010027004300680061006e00"
        "67006500640020006c0061006e00670075006100670065002000730065007400740069006e006700200074006f002000"
        "750073005f0065006e0067006c006900730068002e0008730063007200690070007400650064000001000000ad320001"
        "74000004144d006900630072006f0073006f00660074002000530051004c002000530065007200760065007200100007"
        "d0e3130004043400300039003600043400300039003600fd000000000000000000000000");
    return answer;
}

// A property broken is a finding: libFuzzer keeps the input that broke it.
inline void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace FuzzTds

#pragma once

// Shared by the fuzz targets that play a server's side over the in-memory byte source:
// the connection string they open and the check of what must hold whatever the server sends.

#include "sql/tds/TdsConnectionString.h"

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

// A property broken is a finding: libFuzzer keeps the input that broke it.
inline void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace FuzzTds

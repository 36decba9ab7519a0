#pragma once

// Reads scripted catalogues through the SQL layer: a scripted server on 127.0.0.1 with the
// test authority trusted, a SQL login, and the reader's result.

#include "sql/SqlConnection.h"
#include "sql/SqlService.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/certs/TestCertificates.h"
#include "support/tds/ScriptedTdsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace CatalogueReadTest {

namespace T = Tarnwick::Testing;
using namespace Tarnwick::Sql;

inline const QString LoginName = QStringLiteral("sa");
inline const QString LoginPassword = QStringLiteral("Catalogue-Pa55!");

inline void TrustTestAuthority()
{
    const QByteArray file = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", file.constData(), 1);
}

inline SqlTarget TargetFor(const T::ScriptedTdsServer& server, const QString& database = QStringLiteral("Sales"))
{
    return SqlTarget{QStringLiteral("localhost,%1").arg(server.Port()), database, SqlSignIn::SqlLogin, false, LoginName};
}

inline std::unique_ptr<SqlConnection> OpenConnection(T::ScriptedTdsServer& server)
{
    server.AddSqlLogin(LoginName, LoginPassword);
    auto connection = std::make_unique<SqlConnection>(SqlService::BuildConnectionString(TargetFor(server)));
    connection->SetCredential({LoginName, LoginPassword});
    connection->Open({});
    return connection;
}

// The sample read through a scripted server.
inline Schema::DatabaseSchema ReadSample(const T::CatalogueSample& sample, const T::CatalogueScript& script = {},
                                         std::stop_token stop = {})
{
    T::ScriptedTdsServer server;
    T::ScriptCatalogue(server, sample, script);
    auto connection = OpenConnection(server);
    return Schema::SchemaReader::Read(*connection, stop);
}

// The failure is an E (or derives from it).
template <typename E>
void ExpectFailureOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure " << typeid(e).name() << ": " << e.what();
    }
}

// Asks the source to stop a moment from now, as a user pressing Cancel would.
inline std::jthread CancelSoon(std::stop_source& stop)
{
    return std::jthread([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
}

} // namespace CatalogueReadTest

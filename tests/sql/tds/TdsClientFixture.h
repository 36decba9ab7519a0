#pragma once

// Connects the project's client to the scripted server: connection strings for a
// server's port, the test authority as the trusted store, and a few helpers.

#include "sql/tds/TdsConnection.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/certs/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace TdsClientTest {

using namespace Tarnwick::Sql::Tds;
namespace Testing = Tarnwick::Testing;

inline TdsConnectionString ConnectionStringFor(quint16 port, const QString& host = QStringLiteral("localhost"),
    bool trust = false, int timeoutSeconds = 10)
{
    TdsConnectionString cs;
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("%1,%2").arg(host).arg(port));
    cs.Set(TdsConnectionString::InitialCatalogKey, QStringLiteral("Sales"));
    cs.Set(TdsConnectionString::EncryptKey, QStringLiteral("True"));
    cs.Set(TdsConnectionString::TrustServerCertificateKey, trust ? QStringLiteral("True") : QStringLiteral("False"));
    cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("False"));
    cs.Set(TdsConnectionString::ApplicationNameKey, QStringLiteral("Tarnwick"));
    cs.Set(TdsConnectionString::ConnectTimeoutKey, QString::number(timeoutSeconds));
    return cs;
}

// The client verifies against OpenSSL's default store, which SSL_CERT_FILE names; the
// tests point it at the throw-away authority that issued the scripted server's certificate.
class ClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QByteArray file = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
        setenv("SSL_CERT_FILE", file.constData(), 1);
    }

    std::unique_ptr<TdsConnection> SqlLoginConnection(Testing::ScriptedTdsServer& server, const QString& password = QStringLiteral("Pa55word!"))
    {
        auto connection = std::make_unique<TdsConnection>(ConnectionStringFor(server.Port()));
        connection->SetCredential({QStringLiteral("sa"), password});
        return connection;
    }

    std::unique_ptr<TdsConnection> OpenSqlLogin(Testing::ScriptedTdsServer& server)
    {
        server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
        auto connection = SqlLoginConnection(server);
        connection->Open(std::stop_token());
        return connection;
    }

    // The server saw nothing malformed from the client.
    static void ExpectServerContent(const Testing::ScriptedTdsServer& server)
    {
        for (const auto& failure : server.Failures())
            ADD_FAILURE() << "server: " << failure.toStdString();
    }
};

// Opens the connection; the client's failure text, or nothing when it opened.
inline QString OpenFailure(TdsConnection& connection)
{
    try {
        connection.Open(std::stop_token());
    } catch (const TdsException& e) {
        return e.Message();
    }
    return {};
}

// A case table's expected text, with a port where it says "%1".
inline std::string ExpectedWithPort(const QString& text, quint16 port)
{
    return (text.contains(QLatin1String("%1")) ? text.arg(port) : text).toStdString();
}

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace TdsClientTest

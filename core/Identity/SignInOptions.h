#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

namespace Tarnwick::Core::Identity {

// Where and as whom the browser sign-in asks for tokens, and what it starts.
struct SignInOptions {
    // The sign-in authority; https only. Tokens are asked of this host alone.
    QUrl AuthorityHost{QStringLiteral("https://login.microsoftonline.com")};
    // The public client of the cloud command line.
    QString ClientId = QStringLiteral("04b07795-8ddb-461a-bbee-02f9e1bf7b46");
    // The tenant a browser sign-in goes to.
    QString SignInTenant = QStringLiteral("organizations");
    // What a browser sign-in asks for.
    QString Scope = QStringLiteral("https://management.azure.com/.default");
    // The program that opens the system browser with the sign-in address, and its environment.
    QString Opener = QStringLiteral("xdg-open");
    QProcessEnvironment OpenerEnvironment = QProcessEnvironment::systemEnvironment();
    // What az runs with (its PATH finds it).
    QProcessEnvironment AzEnvironment = QProcessEnvironment::systemEnvironment();

    // The authority as a sign-in record names it: the host, and a port other than 443.
    QString AuthorityName() const
    {
        const int port = AuthorityHost.port(443);
        return port == 443 ? AuthorityHost.host() : AuthorityHost.host() + QLatin1Char(':') + QString::number(port);
    }
};

} // namespace Tarnwick::Core::Identity

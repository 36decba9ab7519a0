#pragma once

// What the deploy tests share about a scripted target: the test authority trusted for
// TLS, and what the server received as one line per request.

#include "support/certs/TestCertificates.h"
#include "support/tds/ScriptedTdsServer.h"

#include <QStringList>
#include <cstdlib>

namespace ScriptedDeployKit {

namespace T = Tarnwick::Testing;

inline void TrustTestAuthority()
{
    const QByteArray file = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", file.constData(), 1);
}

inline bool InTransaction(const T::RecordedRequest& request)
{
    return !request.TransactionDescriptor.isEmpty() && request.TransactionDescriptor != QByteArray(8, '\0');
}

// The requests from the skip-th on: a batch as its text (with " [tx]" inside a
// transaction when asked), "begin", "commit", "rollback", "attention", "rpc <name>".
inline QStringList Received(const T::ScriptedTdsServer& server, size_t skip = 0, bool markTransactions = false)
{
    QStringList lines;
    const auto requests = server.Requests();
    for (size_t i = skip; i < requests.size(); ++i) {
        const T::RecordedRequest& request = requests[i];
        switch (request.Kind) {
        case T::RequestKind::Batch:
            lines << request.Text + (markTransactions && InTransaction(request) ? QStringLiteral(" [tx]") : QString());
            break;
        case T::RequestKind::BeginTransaction: lines << QStringLiteral("begin"); break;
        case T::RequestKind::CommitTransaction: lines << QStringLiteral("commit"); break;
        case T::RequestKind::RollbackTransaction: lines << QStringLiteral("rollback"); break;
        case T::RequestKind::Attention: lines << QStringLiteral("attention"); break;
        case T::RequestKind::Rpc: lines << QStringLiteral("rpc ") + request.Text; break;
        }
    }
    return lines;
}

} // namespace ScriptedDeployKit

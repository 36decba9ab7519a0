#pragma once

// What the engine's network tests share: a set-up in a temporary assistant.json, the
// key in a fake secret store, the transport trusting the test authority with a short
// time-out, a captured diagnostic log, and the canary check that the key went nowhere
// but the request headers.

#include "assistant/AssistantService.h"
#include "assistant/providers/ProviderHttp.h"
#include "core/Async.h"
#include "support/certs/TestCertificates.h"
#include "support/core/FakeProviderServer.h"
#include "support/core/FakeSecretStore.h"
#include "support/core/LogCapture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::Assistant::Testing {

using namespace Tarnwick::Testing;

inline const QString CanaryKey = QStringLiteral("sk-canary-Zq81mFf0c2d4e6a8b0c1d2e3f4a5b6c7");

// A request's fence lines: "---- DATA ", 32 hexadecimal digits and " ----".
inline const QRegularExpression FenceLine(QStringLiteral("---- DATA [0-9a-f]{32} ----"));

// A text between two equal fence lines as "[text]"; any other text as it is.
inline QString Unfenced(const QString& text)
{
    static const QRegularExpression fenced(QStringLiteral("\\A(---- DATA [0-9a-f]{32} ----)\\n(.*)\\n\\1\\z"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = fenced.match(text);
    return match.hasMatch() ? u'[' + match.captured(2) + u']' : text;
}

class AssistantFixture : public ::testing::Test {
protected:
    AssistantFixture()
        : store_(dir_.filePath(QStringLiteral("assistant.json")))
        , service_(store_, AssistantSecrets(secrets_))
    {
        UseTimeout(std::chrono::milliseconds(5000));
    }
    ~AssistantFixture() override { Providers::ProviderHttp::SetTransportForTests({}); }

    void UseTimeout(std::chrono::milliseconds timeout)
    {
        Providers::ProviderHttp::SetTransportForTests(
            {timeout, {QSslCertificate(TestCertificates::Shared().Authority().CertificatePem)}});
    }
    // Saves the set-up: provider, endpoint and model; the key in the secret store.
    void SetUp(AssistantProvider provider, const QString& endpoint, const QString& model)
    {
        store_.Save(AssistantSettings{provider, endpoint, model});
        secrets_.Set(AssistantSecrets::Key(provider), CanaryKey);
    }

    // The key appears nowhere but in the headers that carried it.
    void ExpectKeyOnlyInHeaders(const LoopbackHttpsServer& server, const QString& failure = QString())
    {
        const QByteArray key = CanaryKey.toUtf8();
        for (const RecordedHttpRequest& request : server.Requests()) {
            EXPECT_FALSE(request.Body.contains(key));
            EXPECT_FALSE(request.Target.contains(key));
            const QByteArray carrier = request.Header("x-api-key").value_or(request.Header("authorization").value_or(QByteArray()));
            EXPECT_TRUE(carrier.endsWith(key)) << request.Path.toStdString();
        }
        EXPECT_FALSE(log_.Text().contains(CanaryKey));
        EXPECT_FALSE(failure.contains(CanaryKey));
        QFile file(store_.Path);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(key));
        }
    }

    QTemporaryDir dir_;
    LogCapture log_;
    FakeSecretStore secrets_;
    AssistantSettingsStore store_;
    AssistantService service_;
};

// The message of the failure of a task, or empty when it succeeded.
template <typename T>
QString FailureOf(QCoro::Task<T>&& task, std::exception_ptr* caught = nullptr)
{
    try {
        Core::WaitFor(std::move(task));
    } catch (const Core::Exception& failure) {
        if (caught)
            *caught = std::current_exception();
        return failure.Message();
    }
    return QString();
}

} // namespace Tarnwick::Assistant::Testing

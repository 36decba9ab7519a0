// The one-line error text of view models.
#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/RequestFailedException.h"
#include "desktop/Errors/ErrorText.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace Tarnwick::Desktop::Errors {
namespace {

std::exception_ptr RequestFailure(const QString& message)
{
    return std::make_exception_ptr(Core::RequestFailedException(403, message));
}

TEST(ShortErrorText, CutsRequestFailuresAndLeavesOtherFailuresAlone)
{
    const QString blockedNetwork = QStringLiteral(
        "The vault's firewall blocks your network. Add your address under the vault's Networking, or use an allowed network.");
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString expected;
    };
    const Case cases[] = {
        {"a request failure of several lines",
            RequestFailure(QStringLiteral("  Operation returned an invalid status code 'Forbidden'  \r\nStatus: 403\nErrorCode: Forbidden")),
            QStringLiteral("Operation returned an invalid status code 'Forbidden'")},
        {"a firewall refusal with the client address",
            RequestFailure(QStringLiteral("Client address is not authorized.\nStatus: 403\nErrorCode: ForbiddenByFirewall\n"
                                          "Client address: 203.0.113.7   \nCaller: appid=1")),
            QStringLiteral("The vault's firewall blocks your address 203.0.113.7. Add it under the vault's Networking, or use an "
                           "allowed network.")},
        {"a firewall refusal without the address line",
            RequestFailure(QStringLiteral("Forbidden.\nErrorCode: ForbiddenByFirewall")), blockedNetwork},
        {"an address prefix in other letter case",
            RequestFailure(QStringLiteral("Forbidden.\nErrorCode: ForbiddenByFirewall\nclient address: 203.0.113.7")), blockedNetwork},
        {"the prefix alone",
            RequestFailure(QStringLiteral("ForbiddenByFirewall\nClient address:")),
            QStringLiteral("The vault's firewall blocks your address . Add it under the vault's Networking, or use an allowed "
                           "network.")},
        {"the firewall code in other letter case is no refusal",
            RequestFailure(QStringLiteral("First line\nforbiddenbyfirewall\nClient address: 1.2.3.4")), QStringLiteral("First line")},
        {"one of ours, line breaks and all",
            std::make_exception_ptr(Core::IOException(QStringLiteral("Could not write.\n  Second line  "))),
            QStringLiteral("Could not write.\n  Second line  ")},
        {"a standard failure", std::make_exception_ptr(std::runtime_error("plain")), QStringLiteral("plain")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorText::Short(c.failure), c.expected) << c.name;
}

TEST(ShortErrorText, LogsTheFailureWhileTheLogIsOn)
{
    using Core::Diagnostics::DiagnosticLog;
    const bool wasOn = DiagnosticLog::IsOn();
    if (wasOn)
        DiagnosticLog::TurnOff();
    QTemporaryDir dir;
    const std::optional<QString> log = DiagnosticLog::TurnOn(dir.path());
    ASSERT_TRUE(log);
    ErrorText::Short(std::make_exception_ptr(Core::IOException(QStringLiteral("Disk gone."))));
    DiagnosticLog::TurnOff();
    if (wasOn)
        DiagnosticLog::TurnOn();

    QFile file(*log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("[Screen] What the screen shows failed: Tarnwick.Core.IOException: Disk gone.")) << text.toStdString();
}

} // namespace
} // namespace Tarnwick::Desktop::Errors

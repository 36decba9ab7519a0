// The one-line error text of view models.
#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/RequestFailedException.h"
#include "desktop/Diagnostics/Unobserved.h"
#include "desktop/Errors/ErrorText.h"
#include "support/widgets/WidgetTestKit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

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

// The diagnostic log, on in a folder of its own while this lives; then as it was.
class LogScope {
public:
    LogScope()
        : wasOn_(Core::Diagnostics::DiagnosticLog::IsOn())
    {
        if (wasOn_)
            Core::Diagnostics::DiagnosticLog::TurnOff();
        path_ = Core::Diagnostics::DiagnosticLog::TurnOn(dir_.path());
    }
    ~LogScope()
    {
        Core::Diagnostics::DiagnosticLog::TurnOff();
        if (wasOn_)
            Core::Diagnostics::DiagnosticLog::TurnOn();
    }
    // What the log holds so far.
    QString Text() const
    {
        QFile file(path_.value_or(QString()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    bool wasOn_;
    std::optional<QString> path_;
};

TEST(ShortErrorText, LogsTheFailureWhileTheLogIsOn)
{
    LogScope log;
    ErrorText::Short(std::make_exception_ptr(Core::IOException(QStringLiteral("Disk gone."))));
    const QString text = log.Text();
    EXPECT_TRUE(text.contains("[Screen] What the screen shows failed: Tarnwick.Core.IOException: Disk gone.")) << text.toStdString();
}

TEST(UnobservedTasks, AFailureThatNothingAwaitsIsLoggedAndACancelIsNot)
{
    LogScope log;
    auto failing = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw Core::IOException(QStringLiteral("The folder went away."));
    };
    auto canceled = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw Core::OperationCanceled(QStringLiteral("Canceled by the user."));
    };
    Diagnostics::RunUnobserved(canceled());
    Diagnostics::RunUnobserved(failing());
    EXPECT_TRUE(Testing::WaitUntil([&] { return log.Text().contains("The folder went away."); }));
    Testing::PumpEvents();
    const QString text = log.Text();
    EXPECT_TRUE(text.contains("[Task] A background task failed: Tarnwick.Core.IOException: The folder went away.")) << text.toStdString();
    EXPECT_FALSE(text.contains("Canceled by the user.")) << text.toStdString();
}

} // namespace
} // namespace Tarnwick::Desktop::Errors

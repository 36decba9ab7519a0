#include "core/Identity/AzureCliCredential.h"

#include "core/Identity/AuthenticationFailedException.h"
#include "core/Json.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace Tarnwick::Core::Identity {

namespace {

constexpr qsizetype MaxOutputBytes = 1024 * 1024;

void Check(const QString& value, const QRegularExpression& allowed, const QString& argument)
{
    const auto match = allowed.match(value);
    if (!match.hasMatch() || value.startsWith(QLatin1Char('-')))
        throw ArgumentException(argument, QStringLiteral("The value cannot be passed to az."));
}

[[noreturn]] void Fail(const QString& message)
{
    throw AuthenticationFailedException(message);
}

// The last line of az's complaint that says something, at most 300 characters.
QString LastErrorLine(const QByteArray& errors)
{
    const QStringList lines = QString::fromUtf8(errors).split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();
        if (!trimmed.isEmpty())
            return trimmed.left(300);
    }
    return QStringLiteral("it gave no reason");
}

std::optional<QDateTime> ExpiryOf(const Json& answer)
{
    if (const auto unix = answer.find("expires_on"); unix != answer.end()) {
        if (unix->is_number_integer())
            return QDateTime::fromSecsSinceEpoch(unix->get<qint64>(), Qt::UTC);
        if (unix->is_string()) {
            bool ok = false;
            const qint64 seconds = JsonText::ToQString(*unix).toLongLong(&ok);
            if (ok)
                return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        }
    }
    // Older versions give only local time, such as "2026-12-17 06:03:07.000000".
    if (const OptionalText local = JsonText::GetText(answer, "expiresOn")) {
        const QDateTime when = QDateTime::fromString(local->left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (when.isValid())
            return when.toUTC();
    }
    return std::nullopt;
}

} // namespace

AzureCliCredential::AzureCliCredential(QProcessEnvironment environment, std::chrono::seconds processTimeout)
    : environment_(std::move(environment))
    , processTimeout_(processTimeout)
{
}

AccessToken AzureCliCredential::GetToken(const TokenRequestContext& request, CancellationToken token)
{
    static const QRegularExpression resourceChars(QStringLiteral("^[A-Za-z0-9_.:/-]+$"));
    static const QRegularExpression tenantChars(QStringLiteral("^[A-Za-z0-9.-]+$"));
    ThrowIfCancellationRequested(token);
    QString resource = request.Scopes.isEmpty() ? QString() : request.Scopes.at(0);
    if (resource.endsWith(QStringLiteral("/.default")))
        resource.chop(int(QStringLiteral("/.default").size()));
    Check(resource, resourceChars, QStringLiteral("Scopes"));
    QStringList arguments = {QStringLiteral("account"), QStringLiteral("get-access-token"), QStringLiteral("--output"),
        QStringLiteral("json"), QStringLiteral("--resource"), resource};
    if (!IsNullOrWhiteSpace(request.TenantId)) {
        Check(*request.TenantId, tenantChars, QStringLiteral("TenantId"));
        arguments << QStringLiteral("--tenant") << *request.TenantId;
    }

    const QString program = QStandardPaths::findExecutable(QStringLiteral("az"),
        environment_.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    if (program.isEmpty())
        Fail(QStringLiteral("az (the Azure command-line tool) was not found. Install it, or turn off \"Use az login\" in Settings."));

    QProcess az;
    az.setProcessEnvironment(environment_);
    az.setProgram(program);
    az.setArguments(arguments);
    // Nothing to answer a prompt with: no input, and a session of its own, so no
    // terminal either (a prompt fails at once instead of waiting out the time-out). Its
    // process group is that session's, which a stop ends whole, wrappers' children too.
    az.setStandardInputFile(QProcess::nullDevice());
    az.setChildProcessModifier([] { ::setsid(); });
    az.start(QIODevice::ReadOnly);
    if (!az.waitForStarted(10'000))
        Fail(QStringLiteral("az (the Azure command-line tool) was not found. Install it, or turn off \"Use az login\" in Settings."));
    const pid_t group = pid_t(az.processId());

    QByteArray output;
    QByteArray errors;
    QDeadlineTimer deadline(processTimeout_);
    bool tooMuch = false;
    // Short waits, so a stop through the token is seen soon; on every way out the
    // child is killed and reaped.
    while (az.state() != QProcess::NotRunning) {
        az.waitForFinished(50);
        output += az.readAllStandardOutput();
        errors += az.readAllStandardError();
        tooMuch = output.size() > MaxOutputBytes || errors.size() > MaxOutputBytes;
        if (token.stop_requested() || deadline.hasExpired() || tooMuch) {
            if (group > 0)
                ::kill(-group, SIGKILL);
            az.kill();
            az.waitForFinished(5'000);
            if (token.stop_requested())
                throw OperationCanceled();
            if (tooMuch)
                Fail(QStringLiteral("az could not give a token: it wrote more than 1 MB."));
            Fail(QStringLiteral("az did not give a token within ") + QString::number(processTimeout_.count())
                + QStringLiteral(" seconds."));
        }
    }
    output += az.readAllStandardOutput();
    errors += az.readAllStandardError();

    if (az.exitStatus() != QProcess::NormalExit || az.exitCode() != 0) {
        if (QString::fromUtf8(errors).contains(QStringLiteral("az login")))
            Fail(QStringLiteral("az login has not been run or has expired. Run az login in a terminal."));
        Fail(QStringLiteral("az could not give a token: ") + LastErrorLine(errors));
    }
    const auto answer = JsonText::TryParse(output);
    const OptionalText accessToken = answer ? JsonText::GetText(*answer, "accessToken") : std::nullopt;
    const auto expiry = answer && answer->is_object() ? ExpiryOf(*answer) : std::nullopt;
    if (IsNullOrEmpty(accessToken) || !expiry)
        Fail(QStringLiteral("az gave an answer that holds no token."));
    return {*accessToken, *expiry};
}

} // namespace Tarnwick::Core::Identity

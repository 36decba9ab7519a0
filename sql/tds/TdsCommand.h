#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnwick::Sql::Tds {

// An nvarchar parameter of a parameterised command. Size is the declared length in
// characters; 0 declares nvarchar(4000), or nvarchar(max) for a longer value.
struct TdsParameter {
    QString Name;
    std::optional<QString> Value;
    int Size = 0;
    friend bool operator==(const TdsParameter&, const TdsParameter&) = default;
};

// One request: a batch text, sent as a SQL batch, or through sp_executesql when it has
// parameters. TimeoutSeconds bounds the whole command, reading included; 0 means no limit.
//
// MaxAnswerBytes and MaxValueBytes bound what the command reads of the answer, in all and
// in one value; 0 sets no bound of the command's own (a value is at most 2 GB whatever).
// A server that sends more ends the command with TdsAnswerTooLargeException and the
// connection with it; and a reader of a command with a bound that is closed before its
// answer ends closes the connection instead of reading the rest. A hostile server could
// otherwise keep sending until the memory or the timeout runs out.
struct TdsCommand {
    QString Text;
    QList<TdsParameter> Parameters{};
    int TimeoutSeconds = 30;
    std::uint64_t MaxAnswerBytes = 0;
    std::uint32_t MaxValueBytes = 0;
    friend bool operator==(const TdsCommand&, const TdsCommand&) = default;
};

// A SQL login's name and password. It has no text form, so that the password cannot
// reach a log by accident.
struct TdsCredential {
    QString UserName;
    QString Password;
};

// What the server asks a token for: the resource (its SPN) and the authority (its STS URL).
struct TdsTokenRequest {
    QString Resource;
    QString Authority;
};

struct TdsAccessToken {
    QString Token;
    QDateTime ExpiresOn;
};

// Called once per physical login (again after a routing redirect) on the opening thread.
using TdsAccessTokenCallback = std::function<TdsAccessToken(const TdsTokenRequest&, const std::stop_token&)>;

} // namespace Tarnwick::Sql::Tds

#include "sql/tds/SqlBrowser.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsHostLookup.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarnwick::Sql::Tds {

namespace {

constexpr std::uint8_t InstanceRequest = 0x04; // CLNT_UCAST_INST
constexpr std::uint8_t ServerResponse = 0x05; // SVR_RESP
constexpr auto ResendInterval = std::chrono::seconds(1);
constexpr int Sends = 3;

QString UnreadableAnswer(const QString& host)
{
    return QStringLiteral("The SQL Server Browser on %1 sent an answer that could not be read.").arg(host);
}

struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

enum class Wait { Answer, Resend, GiveUp };

// Waits for a datagram until the next send is due; a stop ends the whole lookup.
Wait WaitForAnswer(int fd, TdsClock::time_point resendAt, const IoLimits& limits)
{
    for (;;) {
        if (limits.Stop && limits.Stop->stop_requested())
            throw TransportInterrupted{TransportInterrupted::Reason::Canceled};
        const auto now = TdsClock::now();
        if (now >= limits.Deadline)
            return Wait::GiveUp;
        const auto until = std::min(resendAt, limits.Deadline);
        if (now >= until)
            return Wait::Resend;
        // Short slices keep a cancel prompt without a second wake-up channel.
        const auto slice = std::min<TdsClock::duration>(until - now, std::chrono::milliseconds(50));
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready > 0)
            return Wait::Answer;
        if (ready < 0 && errno != EINTR)
            return Wait::GiveUp;
    }
}

// One address: a connected UDP socket, so the kernel drops datagrams from any other
// address or port. Returns the answer, or nothing when this address stayed silent.
std::optional<QByteArray> AskAddress(const addrinfo& address, const QByteArray& request, const IoLimits& limits)
{
    Socket socket;
    socket.fd = ::socket(address.ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket.fd < 0 || ::connect(socket.fd, address.ai_addr, address.ai_addrlen) != 0)
        return std::nullopt;
    for (int send = 0; send < Sends; ++send) {
        if (::send(socket.fd, request.constData(), static_cast<size_t>(request.size()), 0) < 0)
            return std::nullopt;
        const auto resendAt = TdsClock::now() + ResendInterval;
        for (;;) {
            const Wait wait = WaitForAnswer(socket.fd, resendAt, limits);
            if (wait == Wait::GiveUp)
                return std::nullopt;
            if (wait == Wait::Resend)
                break;
            // One byte more than the largest answer shows an oversized one.
            QByteArray answer(3 + SqlBrowser::MaxAnswerData + 1, Qt::Uninitialized);
            const ssize_t got = ::recv(socket.fd, answer.data(), static_cast<size_t>(answer.size()), MSG_TRUNC);
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return std::nullopt; // refused (ICMP): nothing listens at this address
            }
            answer.truncate(std::min<qsizetype>(got, answer.size()));
            if (got > answer.size())
                answer.append('\0'); // marks the answer as longer than allowed
            return answer;
        }
    }
    return std::nullopt;
}

} // namespace

QByteArray SqlBrowser::BuildInstanceRequest(const QString& instance)
{
    QByteArray request(1, static_cast<char>(InstanceRequest));
    request += instance.toUtf8();
    request += '\0';
    return request;
}

std::optional<quint16> SqlBrowser::ReadTcpPort(const QByteArray& answer, const QString& instance)
{
    const auto unreadable = [] { return TdsProtocolException(QStringLiteral("unreadable")); };
    if (answer.size() < 3 || static_cast<std::uint8_t>(answer[0]) != ServerResponse)
        throw unreadable();
    const int size = static_cast<std::uint8_t>(answer[1]) | (static_cast<std::uint8_t>(answer[2]) << 8);
    if (size > MaxAnswerData || size != answer.size() - 3)
        throw unreadable();
    const QString data = QString::fromUtf8(answer.mid(3));
    if (!data.endsWith(QStringLiteral(";;")))
        throw unreadable();
    const QStringList records = data.left(data.size() - 2).split(QStringLiteral(";;"));
    for (const QString& record : records) {
        const QStringList fields = record.split(QLatin1Char(';'));
        if (fields.size() % 2 != 0)
            throw unreadable();
        std::optional<QString> name;
        std::optional<QString> tcp;
        for (qsizetype i = 0; i < fields.size(); i += 2) {
            if (fields[i] == QLatin1String("InstanceName"))
                name = fields[i + 1];
            else if (fields[i] == QLatin1String("tcp"))
                tcp = fields[i + 1];
        }
        if (!name || name->compare(instance, Qt::CaseInsensitive) != 0)
            continue;
        if (!tcp)
            return std::nullopt;
        // Decimal digits only: QString's number reading would take "1433" from "1433<NUL>x",
        // " 1433" or "+1433", which no Browser writes.
        const bool digits = !tcp->isEmpty() && tcp->size() <= 5
            && std::all_of(tcp->begin(), tcp->end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const uint port = digits ? tcp->toUInt() : 0;
        if (port == 0 || port > 65535)
            throw unreadable();
        return static_cast<quint16>(port);
    }
    return std::nullopt;
}

quint16 SqlBrowser::LookUpTcpPort(const QString& host, const QString& instance, const IoLimits& limits, quint16 browserPort)
{
    const auto lookup = Resolve(host, browserPort, SOCK_DGRAM, limits);
    if (lookup->error != 0) {
        throw TdsConnectionException(QStringLiteral("The server %1 could not be found: %2.")
                                         .arg(host, QString::fromLocal8Bit(gai_strerror(lookup->error))));
    }
    const QByteArray request = BuildInstanceRequest(instance);
    for (const addrinfo* address = lookup->result; address; address = address->ai_next) {
        const auto answer = AskAddress(*address, request, limits);
        if (!answer)
            continue;
        std::optional<quint16> port;
        try {
            port = ReadTcpPort(*answer, instance);
        } catch (const TdsProtocolException&) {
            throw TdsProtocolException(UnreadableAnswer(host));
        }
        if (!port)
            throw TdsConnectionException(
                QStringLiteral("The SQL Server Browser on %1 knows no instance %2 that listens on TCP.").arg(host, instance));
        return *port;
    }
    // A Browser stays silent for an instance it does not have, so silence is as likely a
    // misspelled name as a stopped service.
    throw TdsConnectionException(QStringLiteral(
        "The SQL Server Browser on %1 did not answer for instance %3 (UDP port %2): either no instance of that name "
        "runs there, or the SQL Server Browser service is not running. Check the instance name, start the SQL "
        "Server Browser service, or write the port as %1\\%3,<port>.")
                                     .arg(host).arg(browserPort).arg(instance));
}

} // namespace Tarnwick::Sql::Tds

#include "support/tds/ScriptedSqlBrowser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Tarnwick::Testing {

namespace {

int BoundSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("The scripted SQL Server Browser could not open a UDP socket.");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("The scripted SQL Server Browser could not listen on UDP 127.0.0.1:" + std::to_string(port)
            + " (" + std::strerror(error) + "); another program holds that port.");
    }
    return fd;
}

} // namespace

struct ScriptedSqlBrowser::State {
    int fd = -1;
    int otherFd = -1;
    quint16 port = 0;
    mutable std::mutex mutex;
    std::vector<std::pair<QString, QByteArray>> records; // instance name, its record
    Answer answer = Answer::Normal;
    std::vector<QByteArray> requests;
    std::jthread thread;

    // The answer to one request; empty when a real Browser would stay silent. A request for
    // one instance (CLNT_UCAST_INST) is answered with that instance's record only, and not
    // at all when there is no such instance.
    QByteArray Reply(const QByteArray& request) const
    {
        QByteArray data;
        const bool oneInstance = request.startsWith('\x04') && answer != Answer::EveryInstance;
        const qsizetype end = request.indexOf('\0', 1);
        const QString asked = QString::fromUtf8(request.mid(1, end < 0 ? -1 : end - 1));
        for (const auto& [name, record] : records) {
            if (!oneInstance || name.compare(asked, Qt::CaseInsensitive) == 0)
                data += record;
        }
        if (data.isEmpty() && oneInstance && answer == Answer::Normal)
            return {};
        if (answer == Answer::Oversized)
            data = "ServerName;LOCAL;InstanceName;PADDING;Version;" + QByteArray(1100, 'x') + ";;" + data;
        if (data.isEmpty())
            data = ";;";
        QByteArray reply(1, answer == Answer::NotAnAnswer ? '\x04' : '\x05');
        const int size = answer == Answer::Truncated ? data.size() + 10 : data.size();
        reply += static_cast<char>(size & 0xFF);
        reply += static_cast<char>((size >> 8) & 0xFF);
        return reply + data;
    }

    void Serve(const std::stop_token& stop)
    {
        while (!stop.stop_requested()) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            char buffer[2048];
            sockaddr_storage peer{};
            socklen_t peerSize = sizeof peer;
            const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
            if (got < 0)
                continue;
            QByteArray reply;
            Answer how;
            {
                std::lock_guard lock(mutex);
                requests.emplace_back(buffer, static_cast<qsizetype>(got));
                how = answer;
                reply = Reply(requests.back());
            }
            if (how == Answer::Silent || reply.isEmpty())
                continue;
            const int from = how == Answer::FromOtherPort ? otherFd : fd;
            ::sendto(from, reply.constData(), static_cast<size_t>(reply.size()), 0, reinterpret_cast<const sockaddr*>(&peer), peerSize);
        }
    }
};

ScriptedSqlBrowser::ScriptedSqlBrowser(quint16 port)
    : state_(std::make_shared<State>())
{
    state_->fd = BoundSocket(port);
    state_->otherFd = BoundSocket(0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(state_->fd, reinterpret_cast<sockaddr*>(&address), &size);
    state_->port = ntohs(address.sin_port);
    state_->thread = std::jthread([state = state_.get()](const std::stop_token& stop) { state->Serve(stop); });
}

ScriptedSqlBrowser::~ScriptedSqlBrowser()
{
    state_->thread.request_stop();
    state_->thread.join();
    ::close(state_->fd);
    ::close(state_->otherFd);
}

quint16 ScriptedSqlBrowser::Port() const
{
    return state_->port;
}

ScriptedSqlBrowser& ScriptedSqlBrowser::AddInstance(const QString& name, const QString& tcp)
{
    std::lock_guard lock(state_->mutex);
    QByteArray record = "ServerName;LOCALHOST;InstanceName;" + name.toUtf8() + ";IsClustered;No;Version;16.0.1000.6;";
    if (!tcp.isEmpty())
        record += "tcp;" + tcp.toUtf8() + ";";
    state_->records.emplace_back(name, record + ";");
    return *this;
}

ScriptedSqlBrowser& ScriptedSqlBrowser::SetAnswer(Answer answer)
{
    std::lock_guard lock(state_->mutex);
    state_->answer = answer;
    return *this;
}

std::vector<QByteArray> ScriptedSqlBrowser::Requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

} // namespace Tarnwick::Testing

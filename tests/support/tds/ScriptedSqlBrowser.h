#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace Tarnwick::Testing {

// A SQL Server Browser for tests: answers instance requests over UDP on 127.0.0.1 with
// the scripted instance asked for (silence when there is none, as a real Browser), or
// misbehaves as scripted; every request is recorded.
class ScriptedSqlBrowser {
public:
    enum class Answer {
        Normal,
        Silent, // reads requests and answers none
        FromOtherPort, // answers from a second socket
        Truncated, // the size field promises more than the datagram holds
        Oversized, // a well-formed answer over 1,024 bytes of data
        NotAnAnswer, // a datagram of another message type
        EveryInstance, // answers a request for one instance with the records of all of them
    };

    // Port 0 takes a free port; a fixed port that is taken fails with a sentence saying so.
    explicit ScriptedSqlBrowser(quint16 port = 0);
    ~ScriptedSqlBrowser();
    ScriptedSqlBrowser(const ScriptedSqlBrowser&) = delete;
    ScriptedSqlBrowser& operator=(const ScriptedSqlBrowser&) = delete;

    quint16 Port() const;
    // An instance record; tcp is written as it stands ("0", "x"), an empty tcp leaves the
    // "tcp" entry out.
    ScriptedSqlBrowser& AddInstance(const QString& name, const QString& tcp);
    ScriptedSqlBrowser& SetAnswer(Answer answer);
    // The request datagrams received, in order.
    std::vector<QByteArray> Requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Tarnwick::Testing

#pragma once

// One client connection of the scripted server: packet framing and TLS
// (ScriptedTdsSession.cpp), PRELOGIN and LOGIN7 (ScriptedTdsLogin.cpp), then the
// requests and their scripted answers (ScriptedTdsAnswers.cpp).

#include "support/tds/ScriptedTdsState.h"
#include "support/tds/ScriptedTdsWire.h"

#include <openssl/ssl.h>

namespace Tarnwick::Testing::ScriptedTds {

struct Packet {
    quint8 Type = 0;
    quint8 Status = 0;
    QByteArray Payload;
};

class Session {
public:
    Session(ScriptedTdsServer::Impl& server, int fd, int connection) : server_(server), fd_(fd), connection_(connection) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run();

private:
    using Config = ScriptedTdsServer::Impl::Config;
    using Step = ScriptedResponse::Step;
    struct AnswerState;

    // --- Transport ---
    bool Fill(int timeoutMs);
    std::optional<Packet> TryReadPacket(int timeoutMs);
    Packet ReadPacket();
    Packet ReadMessage();
    void SendRaw(const QByteArray& bytes);
    void SendPackets(quint8 type, const QByteArray& payload, bool endOfMessage);
    void SendMessage(quint8 type, const QByteArray& payload) { SendPackets(type, payload, true); }
    void StartTls();
    void LoadCertificate();
    void DrainTlsOutput(QByteArray& into);

    // --- Login ---
    bool Prelogin();
    void Login();
    RecordedLogin ReadLogin7(const Packet& message);
    void ReadFeatures(const QByteArray& data, quint32 offset, RecordedLogin& login);
    void FedAuthLibraryExchange(const Config& settings, RecordedLogin& login);
    // Accepts the client's Kerberos tokens; returns the last reply, for the login answer.
    QByteArray KerberosExchange(const Config& settings, RecordedLogin& login, QByteArray token);
    // The TLS channel's "tls-unique" binding data, as this server sees the channel.
    QByteArray TlsUnique() const;
    void WaitOutLoginDelay(std::chrono::milliseconds delay);
    // The messages that refuse the login; empty when it is accepted.
    std::vector<TdsMessage> Judge(const Config& settings, const RecordedLogin& login) const;
    void AcceptLogin(const Config& settings, const RecordedLogin& login, const QByteArray& sspiReply = {});
    void RejectLogin(const std::vector<TdsMessage>& messages);

    // --- Requests ---
    void Requests();
    void Batch(TdsWire::Reader& in);
    void Rpc(const QByteArray& payload, TdsWire::Reader& in);
    void AcknowledgeAttention();
    QByteArray ReadAllHeaders(TdsWire::Reader& in);
    void TransactionManager(const QByteArray& payload);
    void BeginTransaction(TdsWire::Writer& out);
    // A commit answered as SetCommitAnswer scripted it.
    void ScriptedCommit(const RecordedRequest& request, const ScriptedResponse& script);
    ScriptedRequestHook Hook() const;

    // --- Answers ---
    // With endTransaction, a rollback ENVCHANGE closes the answer (the server ending the
    // transaction by itself).
    void Answer(const ScriptedResponse* response, const QString& text, bool rpc, bool endTransaction = false);
    void PlayStep(AnswerState& answer, const Step& step, bool isLast);
    void PlayResult(AnswerState& answer, const Step& step, bool isLast);
    void PlayDelay(AnswerState& answer, std::chrono::milliseconds wait);
    void PlayWait(AnswerState& answer, ScriptedLatch& latch);
    void FlushWholePackets(AnswerState& answer);
    bool AttentionWithin(int timeoutMs);
    void EndAnswer(AnswerState& answer);

    ScriptedTdsServer::Impl& server_;
    int fd_;
    // Which connection of the server this is, counted from 1 in the order accepted.
    int connection_;
    QByteArray input_;  // received bytes, decrypted when TLS is on
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* tlsIn_ = nullptr;
    BIO* tlsOut_ = nullptr;
    bool tlsOn_ = false;
    bool encryptLoginOnly_ = false;
    QByteArray sspiToken_;  // LOGIN7's SSPI field
    QString preloginInstance_;  // PRELOGIN's instance name
    bool bindingRefused_ = false;  // the client's channel binding named another channel
    bool offerFedAuthRequired_ = false;
    quint32 packetSize_ = DefaultPacketSize;
    quint8 packetId_ = 1;
    QByteArray transaction_ = QByteArray(8, '\0');
    // Batches answered inside the transaction open now.
    int transactionBatches_ = 0;
    // The accepted login, with the database the session is in.
    RecordedLogin login_;
};

} // namespace Tarnwick::Testing::ScriptedTds

// One session's requests after the login: SQL batches, sp_executesql calls and
// transaction-manager requests, each answered from the script; attentions end an
// answer in flight.

#include "support/tds/ScriptedTdsSession.h"

namespace Tarnwick::Testing::ScriptedTds {

using namespace TdsWire;

struct Session::AnswerState {
    Writer Out;
    bool Rpc = false;
    bool Failed = false;
    bool Attention = false;
    bool FinalSent = false;
    bool ReturnStatusSent = false;
    std::vector<const Step*> ReturnValues;
};

namespace {

// In a batch, the last DONE-bearing step carries the final DONE itself when nothing but
// waiting follows it and it is a statement of the batch itself; steps.size() when none
// does (a set made inside IF or by EXEC leaves the final DONE to the batch).
size_t FinalDoneStep(const std::vector<std::shared_ptr<const ScriptedResponse::Step>>& steps, bool rpc)
{
    using Kind = ScriptedResponse::Step::Kind;
    if (rpc)
        return steps.size();
    for (size_t i = steps.size(); i-- > 0;) {
        if (steps[i]->What == Kind::Result && steps[i]->Statement != ScriptedStatement::Batch)
            break;
        if (steps[i]->What == Kind::Result || steps[i]->What == Kind::RowCount)
            return i;
        if (steps[i]->What != Kind::Delay && steps[i]->What != Kind::Wait)
            break;
    }
    return steps.size();
}

} // namespace

void Session::Requests()
{
    for (;;) {
        const Packet message = ReadMessage();
        Reader in(message.Payload);
        switch (message.Type) {
        case PacketSqlBatch:
            Batch(in);
            break;
        case PacketRpc:
            Rpc(message.Payload, in);
            break;
        case PacketTransactionManager:
            TransactionManager(message.Payload);
            break;
        case PacketAttention:
            AcknowledgeAttention();
            break;
        default:
            Fail(QStringLiteral("A logged-in client sent a message of type %1.").arg(Hex(message.Type)));
        }
    }
}

QByteArray Session::ReadAllHeaders(Reader& in)
{
    QByteArray descriptor(8, '\0');
    const qsizetype start = in.Position();
    const quint32 total = in.U32();
    if (total < 4 || static_cast<qsizetype>(total) > in.Remaining() + 4)
        Fail(QStringLiteral("ALL_HEADERS says it is %1 bytes long.").arg(total));
    while (in.Position() < start + static_cast<qsizetype>(total)) {
        const qsizetype headerStart = in.Position();
        const quint32 length = in.U32();
        const quint16 type = in.U16();
        if (length < 6)
            Fail(QStringLiteral("An ALL_HEADERS entry says it is %1 bytes long.").arg(length));
        if (type == 2) {
            descriptor = in.Bytes(8);
            in.U32();  // outstanding requests
        }
        in.Seek(headerStart + length);
    }
    if (in.Position() != start + static_cast<qsizetype>(total))
        Fail(QStringLiteral("The ALL_HEADERS entries do not add up to its length."));
    return descriptor;
}

void Session::Batch(Reader& in)
{
    RecordedRequest request;
    request.Kind = RequestKind::Batch;
    request.TransactionDescriptor = ReadAllHeaders(in);
    request.Text = in.Utf16(in.Remaining() / 2);
    const bool inTransaction = transaction_ != QByteArray(8, '\0') && request.TransactionDescriptor == transaction_;
    const std::optional<int> rollbackAt = server_.SettingsNow().RollbackAtBatch;
    const bool endsTransaction = inTransaction && ++transactionBatches_ == rollbackAt;
    if (const auto hook = Hook()) {
        if (const auto answer = hook(ScriptedRequest{login_, request, transaction_, connection_})) {
            server_.Record(request);
            Answer(&*answer, request.Text, false, endsTransaction);
            return;
        }
    }
    const ScriptedResponse* response = nullptr;
    {
        std::lock_guard lock(server_.Mutex);
        server_.RequestLog.push_back(request);
        response = server_.Batches.value(request.Text, nullptr);
        for (size_t i = 0; !response && i < server_.BatchPatterns.size(); ++i)
            if (server_.BatchPatterns[i].first.match(request.Text).hasMatch())
                response = server_.BatchPatterns[i].second;
    }
    Answer(response, request.Text, false, endsTransaction);
}

void Session::Rpc(const QByteArray& payload, Reader& in)
{
    RecordedRequest request;
    request.Kind = RequestKind::Rpc;
    request.TransactionDescriptor = ReadAllHeaders(in);
    const quint16 nameLength = in.U16();
    if (nameLength == 0xFFFF) {
        const quint16 procId = in.U16();
        request.Text = procId == SpExecuteSqlProcId ? QStringLiteral("sp_executesql") : QStringLiteral("#%1").arg(procId);
    } else {
        request.Text = in.Utf16(nameLength);
    }
    in.U16();  // option flags
    while (!in.AtEnd()) {
        const quint8 next = static_cast<quint8>(payload[in.Position()]);
        if (next == 0xFF || next == 0x80)
            Fail(QStringLiteral("The scripted server takes one RPC call per request."));
        request.Parameters.push_back(ReadParameter(in));
    }
    if (const auto hook = Hook()) {
        if (const auto answer = hook(ScriptedRequest{login_, request, transaction_, connection_})) {
            server_.Record(request);
            Answer(&*answer, request.Text, true);
            return;
        }
    }
    const ScriptedResponse* response = nullptr;
    QString statement = request.Text;
    if (request.Text.toUpper() == QStringLiteral("SP_EXECUTESQL") && !request.Parameters.empty()
        && request.Parameters[0].Text) {
        statement = *request.Parameters[0].Text;
    }
    {
        std::lock_guard lock(server_.Mutex);
        server_.RequestLog.push_back(request);
        if (statement != request.Text)
            response = server_.RpcCalls.value(statement, nullptr);
    }
    Answer(response, statement, true);
}

void Session::AcknowledgeAttention()
{
    server_.RecordAttention();
    Writer out;
    WriteDone(out, TokenDone, DoneAttention, 0, 0);
    SendMessage(PacketReply, out.Bytes);
}

void Session::BeginTransaction(Writer& out)
{
    Writer descriptor;
    {
        std::lock_guard lock(server_.Mutex);
        descriptor.U64(server_.NextTransaction++);
    }
    WriteEnvChangeBytes(out, 8, descriptor.Bytes, QByteArray());
    transaction_ = descriptor.Bytes;
    transactionBatches_ = 0;
}

ScriptedRequestHook Session::Hook() const
{
    std::lock_guard lock(server_.Mutex);
    return server_.RequestHook;
}

void Session::TransactionManager(const QByteArray& payload)
{
    Reader in(payload);
    RecordedRequest request;
    request.TransactionDescriptor = ReadAllHeaders(in);
    const quint16 type = in.U16();
    Writer out;
    bool error = false;
    const bool inTransaction = transaction_ != QByteArray(8, '\0');
    // Transaction names travel with their length in bytes (B_VARBYTE of UTF-16), not
    // in characters as most names do.
    auto name = [&in] {
        const quint8 bytes = in.U8();
        return in.Utf16(bytes / 2);
    };
    const auto scriptedError = [this](RequestKind kind) -> std::optional<TdsMessage> {
        std::lock_guard lock(server_.Mutex);
        const auto& errors = server_.Settings.TransactionErrors;
        const auto found = errors.find(kind);
        if (found == errors.end())
            return std::nullopt;
        return found->second;
    };
    switch (type) {
    case 5:  // begin
        request.Kind = RequestKind::BeginTransaction;
        in.U8();  // isolation level
        request.Text = name();
        if (const auto failure = scriptedError(request.Kind)) {
            error = true;
            WriteMessage(out, *failure, ServerName);
            break;
        }
        BeginTransaction(out);
        break;
    case 7: case 8: {  // commit, rollback
        const bool commit = type == 7;
        request.Kind = commit ? RequestKind::CommitTransaction : RequestKind::RollbackTransaction;
        request.Text = name();
        const quint8 flags = in.U8();
        if (const auto failure = scriptedError(request.Kind)) {
            error = true;
            WriteMessage(out, *failure, ServerName);
            break;
        }
        if (!inTransaction) {
            error = true;
            WriteMessage(out,
                         TdsMessage(commit ? 3902 : 3903, 16,
                                    QStringLiteral("The %1 TRANSACTION request has no corresponding BEGIN TRANSACTION.")
                                        .arg(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")),
                                    1),
                         ServerName);
            break;
        }
        if (std::optional<ScriptedResponse> script = server_.SettingsNow().CommitAnswer; commit && script) {
            server_.Record(request);
            ScriptedCommit(request, *script);
            return;
        }
        WriteEnvChangeBytes(out, commit ? 9 : 10, QByteArray(), transaction_);
        transaction_ = QByteArray(8, '\0');
        if ((flags & 0x01) != 0) {
            in.U8();
            name();
            BeginTransaction(out);
        }
        break;
    }
    default:
        Fail(QStringLiteral("The scripted server does not handle transaction manager request %1.").arg(type));
    }
    server_.Record(request);
    if (const auto hook = Hook(); hook && !error)
        hook(ScriptedRequest{login_, request, transaction_, connection_});
    WriteDone(out, TokenDone, error ? DoneError : DoneFinal, 0, 0);
    SendMessage(PacketReply, out.Bytes);
}

void Session::ScriptedCommit(const RecordedRequest& request, const ScriptedResponse& script)
{
    AnswerState answer;
    for (const std::shared_ptr<const Step>& step : script.Steps()) {
        if (answer.Attention)
            break;
        PlayStep(answer, *step, false);
        if (step->What == Step::Kind::Commit) {
            if (const auto hook = Hook())
                hook(ScriptedRequest{login_, request, transaction_, connection_});
        }
    }
    EndAnswer(answer);
}

// --- Answers -----------------------------------------------------------------------

void Session::Answer(const ScriptedResponse* response, const QString& text, bool rpc, bool endTransaction)
{
    std::vector<std::shared_ptr<const Step>> steps;
    if (response) {
        steps = response->Steps();
    } else {
        ScriptedResponse unscripted;
        unscripted.Error(50000, 16, QStringLiteral("The scripted server has no response for: %1").arg(text));
        steps = unscripted.Steps();
    }
    if (endTransaction) {
        auto rollback = std::make_shared<Step>();
        rollback->What = Step::Kind::Rollback;
        steps.push_back(std::move(rollback));
    }
    AnswerState answer;
    answer.Rpc = rpc;
    const size_t finalDone = FinalDoneStep(steps, rpc);
    for (size_t i = 0; i < steps.size() && !answer.Attention; ++i)
        PlayStep(answer, *steps[i], i == finalDone);
    EndAnswer(answer);
}

void Session::PlayStep(AnswerState& answer, const Step& step, bool isLast)
{
    using Kind = Step::Kind;
    Writer& out = answer.Out;
    const quint8 doneToken = answer.Rpc ? TokenDoneInProc : TokenDone;
    const auto doneStatus = static_cast<quint16>((isLast ? DoneFinal : DoneMore) | DoneCount
                                                 | (answer.Failed && isLast ? DoneError : 0));
    switch (step.What) {
    case Kind::Result:
        PlayResult(answer, step, isLast);
        break;
    case Kind::Message:
        WriteMessage(out, step.Msg, ServerName);
        answer.Failed = answer.Failed || step.Msg.Class > 10;
        break;
    case Kind::RowCount:
        WriteDone(out, doneToken, doneStatus, 0xC3, static_cast<quint64>(step.Number));
        answer.FinalSent = answer.FinalSent || isLast;
        break;
    case Kind::ReturnStatus:
        WriteReturnStatus(out, static_cast<qint32>(step.Number));
        answer.ReturnStatusSent = true;
        break;
    case Kind::ReturnValue:
        if (answer.Rpc)
            answer.ReturnValues.push_back(&step);
        else
            WriteReturnValue(out, 0, step.Name, step.Result.Columns.front(), step.Value);
        break;
    case Kind::Delay:
        PlayDelay(answer, step.Wait);
        break;
    case Kind::Wait:
        PlayWait(answer, *step.Latch);
        break;
    case Kind::Begin:
        BeginTransaction(out);
        break;
    case Kind::Drop:
        throw ConnectionClosed{};
    case Kind::Commit: case Kind::Rollback:
        WriteEnvChangeBytes(out, step.What == Kind::Commit ? 9 : 10, QByteArray(), transaction_);
        transaction_ = QByteArray(8, '\0');
        break;
    }
}

void Session::PlayResult(AnswerState& answer, const Step& step, bool isLast)
{
    const TdsResultSet& result = step.Result;
    WriteColMetadata(answer.Out, result.Columns);
    const qint64 count = result.Generate ? result.GeneratedRowCount : static_cast<qint64>(result.Rows.size());
    TdsRow generated(result.Generate ? result.Columns.size() : 0);
    qint64 sent = 0;
    for (qint64 r = 0; r < count && !answer.Attention; ++r) {
        const TdsRow* row = &generated;
        if (result.Generate)
            result.Generate(r, generated);
        else
            row = &result.Rows[static_cast<size_t>(r)];
        WriteRow(answer.Out, result.Columns, *row, result.NullBitmapRows, result.PlpChunkSize);
        ++sent;
        FlushWholePackets(answer);
    }
    if (answer.Attention)
        return;
    const bool ownStatement = answer.Rpc || step.Statement == ScriptedStatement::Batch;
    const quint8 doneToken = answer.Rpc || !ownStatement ? TokenDoneInProc : TokenDone;
    const bool endsAnswer = isLast && ownStatement;
    const quint16 status = (endsAnswer ? DoneFinal : DoneMore) | DoneCount | (answer.Failed && endsAnswer ? DoneError : 0);
    WriteDone(answer.Out, doneToken, status, 0xC1, static_cast<quint64>(sent));
    answer.FinalSent = answer.FinalSent || endsAnswer;
    // EXEC in a batch: the procedure (sys.sp_executesql among them) ends with its return
    // status and its own DONEPROC; the batch's final DONE follows later.
    if (!answer.Rpc && step.Statement == ScriptedStatement::InProcedure) {
        WriteReturnStatus(answer.Out, 0);
        WriteDone(answer.Out, TokenDoneProc, DoneMore, 0xE0, 0);
    }
}

void Session::PlayDelay(AnswerState& answer, std::chrono::milliseconds wait)
{
    // Send what is ready (not as the end of the message), then wait for the time or an
    // attention, whichever comes first.
    if (!answer.Out.Bytes.isEmpty()) {
        SendPackets(PacketReply, answer.Out.Bytes, false);
        answer.Out.Bytes.clear();
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!answer.Attention) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        answer.Attention = AttentionWithin(static_cast<int>(left.count()));
    }
}

void Session::PlayWait(AnswerState& answer, ScriptedLatch& latch)
{
    if (!answer.Out.Bytes.isEmpty()) {
        SendPackets(PacketReply, answer.Out.Bytes, false);
        answer.Out.Bytes.clear();
    }
    latch.Arrive();
    while (!answer.Attention && !latch.IsOpen() && !server_.Stopping)
        answer.Attention = AttentionWithin(20);
    latch.Leave();
}

void Session::FlushWholePackets(AnswerState& answer)
{
    // Sends whole packets of what is ready, keeping the rest; between packets an
    // ATTENTION can end the answer.
    QByteArray& bytes = answer.Out.Bytes;
    const qsizetype room = static_cast<qsizetype>(packetSize_) - 8;
    if (bytes.size() < room)
        return;
    const qsizetype whole = bytes.size() - bytes.size() % room;
    const qsizetype send = whole == bytes.size() ? whole - room : whole;  // keep the last for EOM
    if (send > 0) {
        SendPackets(PacketReply, bytes.left(send), false);
        bytes.remove(0, send);
    }
    answer.Attention = AttentionWithin(0);
}

bool Session::AttentionWithin(int timeoutMs)
{
    const std::optional<Packet> packet = TryReadPacket(timeoutMs);
    if (!packet)
        return false;
    if (packet->Type != PacketAttention)
        Fail(QStringLiteral("The client sent a message of type %1 before the previous answer ended.").arg(Hex(packet->Type)));
    if (server_.SettingsNow().IgnoreAttention) {
        server_.RecordAttention();
        return false;
    }
    return true;
}

void Session::EndAnswer(AnswerState& answer)
{
    Writer& out = answer.Out;
    if (answer.Attention) {
        server_.RecordAttention();
        // The answer in flight ends as a message of its own; the acknowledgement follows
        // as the next message, which is where clients such as tedious look for it.
        WriteDone(out, TokenDone, answer.Failed ? DoneError : DoneFinal, 0, 0);
        SendMessage(PacketReply, out.Bytes);
        out.Bytes.clear();
        WriteDone(out, TokenDone, DoneAttention, 0, 0);
    } else if (answer.Rpc) {
        if (!answer.ReturnStatusSent)
            WriteReturnStatus(out, 0);
        for (size_t i = 0; i < answer.ReturnValues.size(); ++i) {
            const Step& value = *answer.ReturnValues[i];
            WriteReturnValue(out, static_cast<quint16>(i + 1), value.Name, value.Result.Columns.front(), value.Value);
        }
        WriteDone(out, TokenDoneProc, answer.Failed ? DoneError : DoneFinal, 0xE0, 0);
    } else if (!answer.FinalSent) {
        WriteDone(out, TokenDone, answer.Failed ? DoneError : DoneFinal, 0, 0);
    }
    SendMessage(PacketReply, out.Bytes);
}

} // namespace Tarnwick::Testing::ScriptedTds

#pragma once

// The scripted server's own encoders and decoders of TDS structures. Kept apart from
// the client in sql/tds on purpose: the point of the scripted server is to be a second,
// independent reading of the protocol.

#include "support/tds/ScriptedTdsData.h"

#include <QByteArray>
#include <QString>

namespace Tarnwick::Testing::TdsWire {

// Token and packet numbers.
enum : quint8 {
    PacketSqlBatch = 0x01, PacketRpc = 0x03, PacketReply = 0x04, PacketAttention = 0x06,
    PacketFedAuthToken = 0x08, PacketTransactionManager = 0x0E, PacketLogin7 = 0x10, PacketSspi = 0x11, PacketPrelogin = 0x12,

    TokenReturnStatus = 0x79, TokenColMetadata = 0x81, TokenError = 0xAA, TokenInfo = 0xAB,
    TokenReturnValue = 0xAC, TokenLoginAck = 0xAD, TokenFeatureExtAck = 0xAE, TokenRow = 0xD1,
    TokenNbcRow = 0xD2, TokenEnvChange = 0xE3, TokenFedAuthInfo = 0xEE, TokenSspi = 0xED, TokenDone = 0xFD,
    TokenDoneProc = 0xFE, TokenDoneInProc = 0xFF,
};

enum : quint16 {
    DoneFinal = 0x0000, DoneMore = 0x0001, DoneError = 0x0002, DoneInTransaction = 0x0004,
    DoneCount = 0x0010, DoneAttention = 0x0020,
};

// Little-endian unless the name says otherwise.
class Writer {
public:
    QByteArray Bytes;

    void U8(quint8 v) { Bytes.append(static_cast<char>(v)); }
    void U16(quint16 v);
    void U16BE(quint16 v);
    void U32(quint32 v);
    void U32BE(quint32 v);
    void U64(quint64 v);
    void Raw(const QByteArray& v) { Bytes.append(v); }
    void Utf16(const QString& text);
    // Character count in one byte, then UTF-16.
    void BVarChar(const QString& text);
    // Character count in two bytes, then UTF-16.
    void UsVarChar(const QString& text);
    void BVarByte(const QByteArray& v);
};

// Reads a received structure; every overrun throws, so a malformed client message
// fails the test instead of reading garbage.
class Reader {
public:
    explicit Reader(const QByteArray& data, qsizetype position = 0) : data_(data), position_(position) {}

    quint8 U8();
    quint16 U16();
    quint16 U16BE();
    quint32 U32();
    quint32 U32BE();
    quint64 U64();
    QByteArray Bytes(qsizetype count);
    QString Utf16(qsizetype characters);
    QString BVarChar();
    QString UsVarChar();
    qsizetype Position() const { return position_; }
    void Seek(qsizetype position) { position_ = position; }
    bool AtEnd() const { return position_ >= data_.size(); }
    qsizetype Remaining() const { return data_.size() - position_; }

private:
    void Need(qsizetype count) const;
    const QByteArray& data_;
    qsizetype position_;
};

// The collation every scripted character column and the login's collation ENVCHANGE
// carry: SQL_Latin1_General_CP1_CI_AS.
QByteArray DefaultCollation();

void WriteColMetadata(Writer& out, const std::vector<TdsColumn>& columns);
// One ROW (or NBCROW) token.
void WriteRow(Writer& out, const std::vector<TdsColumn>& columns, const TdsRow& row, bool nullBitmap, int plpChunkSize);
void WriteDone(Writer& out, quint8 token, quint16 status, quint16 command, quint64 rowCount);
void WriteMessage(Writer& out, const TdsMessage& message, const QString& serverName);
void WriteReturnStatus(Writer& out, qint32 status);
// RETURNVALUE of an output parameter; the column gives its type (not Text/NText/Image).
void WriteReturnValue(Writer& out, quint16 ordinal, const QString& name, const TdsColumn& column, const TdsValue& value);
// ENVCHANGE with B_VARCHAR values (database, language, packet size ...).
void WriteEnvChangeText(Writer& out, quint8 type, const QString& newValue, const QString& oldValue);
// ENVCHANGE with B_VARBYTE values (collation, transaction descriptors).
void WriteEnvChangeBytes(Writer& out, quint8 type, const QByteArray& newValue, const QByteArray& oldValue);
void WriteRoutingEnvChange(Writer& out, const QString& host, quint16 port);

// The text an RPC parameter value is recorded as; reads the parameter's TYPE_INFO and
// value from `in`.
RecordedParameter ReadParameter(Reader& in);

// LOGIN7 password obfuscation, undone.
QString DecodePassword(const QByteArray& obfuscated);

} // namespace Tarnwick::Testing::TdsWire

// Arbitrary bytes as the SQL Server Browser's answer to an instance request. The input
// is the instance asked for, a NUL, and the answer datagram; without a NUL the instance
// is SQLEXPRESS and the whole input is the answer.
// The reader may refuse an answer only with its own failure; an answer past the largest
// the protocol allows is always refused; a port it finds is a real port that the answer
// wrote, in a record whose instance name is the one asked for.

#include "fuzz/support/TdsServerBytes.h"
#include "sql/tds/SqlBrowser.h"
#include "sql/tds/TdsException.h"

#include <QStringList>

#include <cstdint>

using namespace Tarnwick::Sql::Tds;
using FuzzTds::Require;

namespace {

// Whether a record of the answer names the instance and has the port as its (last)
// "tcp" entry, written in decimal digits: read without the reader's own rules.
bool NamesInstanceWithPort(const QString& data, const QString& instance, quint16 port)
{
    for (const QString& record : data.split(QStringLiteral(";;"))) {
        const QStringList fields = record.split(QLatin1Char(';'));
        bool named = false;
        bool listens = false;
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i] == QLatin1String("InstanceName") && fields[i + 1].compare(instance, Qt::CaseInsensitive) == 0)
                named = true;
            if (fields[i] == QLatin1String("tcp")) {
                QString digits = fields[i + 1];
                while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
                    digits.remove(0, 1);
                listens = digits == QString::number(port);
            }
        }
        if (named && listens)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QString instance = QStringLiteral("SQLEXPRESS");
    QByteArray answer = input;
    if (const qsizetype nul = input.indexOf('\0'); nul >= 0 && nul <= 32) {
        instance = QString::fromUtf8(input.left(nul));
        answer = input.mid(nul + 1);
    }
    std::optional<quint16> port;
    try {
        port = SqlBrowser::ReadTcpPort(answer, instance);
    } catch (const TdsProtocolException&) {
        return 0;
    }
    Require(answer.size() <= 3 + SqlBrowser::MaxAnswerData, "an answer longer than the protocol allows was read");
    if (port) {
        Require(*port != 0, "port 0 was taken from the answer");
        Require(NamesInstanceWithPort(QString::fromUtf8(answer.mid(3)), instance, *port),
            "the port does not stand in a record of the instance asked for");
    }
    return 0;
}

#pragma once

#include "assistant/AssistantException.h"
#include "core/Cancellation.h"
#include "core/Diagnostics/DiagnosticHttp.h"
#include "core/HttpClient.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Assistant::Providers {

using Core::Diagnostics::HttpReply;

// The one HTTP client of the assistant: a network manager on the UI thread, requests
// sent with logging, a refused request turned into a sentence for the user.
//
// Our own time-out bounds the wait for the headers and every silence in the body, and
// a longer one the whole of a streamed answer, so that a stream that keeps sending
// ends too; a time-out is never taken for the caller's cancel. Either fails with
// Core::HttpRequestException marked as timed out.
namespace ProviderHttp {

inline constexpr std::chrono::milliseconds DefaultTimeout{600'000};
// Half an hour: far beyond the longest answer a model writes at its own pace.
inline constexpr std::chrono::milliseconds DefaultAnswerTimeout{1'800'000};

// How requests go out. The defaults are the application's; tests shorten the time-outs
// and trust their own certificate authority.
struct Transport {
    std::chrono::milliseconds Timeout = DefaultTimeout;
    QList<QSslCertificate> ExtraAuthorities;
    // The most a streamed answer may take from its first byte to its end.
    std::chrono::milliseconds AnswerTimeout = DefaultAnswerTimeout;
};
const Transport& CurrentTransport();
// For tests only: replaces the transport until the next call.
void SetTransportForTests(Transport transport);

// A request to address with the TLS settings of the transport; the caller adds headers.
QNetworkRequest Request(const QString& address);

// Sends through the shared manager and returns at the status line and headers. A status
// outside 200-299 reads the body (at most MaxBodyBytes), closes the reply and fails with
// an AssistantException in the provider's words; the key never appears in it.
QCoro::Task<HttpReply> SendAsync(QNetworkRequest request, QByteArray body, QString provider, QString key,
                                 Core::CancellationToken token);

// The failure SendAsync ends with for a status outside 200-299 and the body it read:
// the sentence for the status, with the body's error text (ErrorMessage) where it has one.
AssistantException Refusal(int status, const QByteArray& body, const QString& provider, const QString& key);

// The most of a body that is read whole (a model list, an error's body), and of one
// line or event of a streamed answer: the limit of every answer the application reads.
inline constexpr qsizetype MaxBodyBytes = Core::HttpClient::MaxBodyBytes;

// The whole body, read while it arrives (each silence bounded by the time-out). A body
// larger than MaxBodyBytes aborts the reply and fails with the provider's "sent a reply
// that cannot be read" sentence.
QCoro::Task<QByteArray> ReadAllAsync(QNetworkReply* reply, QString provider, Core::CancellationToken token);

// What came of one wait for more of a reply's body.
enum class BodyWait { Data, Finished, TimedOut, TooLong, Canceled };
// Waits on the reply's thread for the first of: readable bytes, the end, the time-out,
// a stop through the token (delivered by a queued call, never inside the stop callback).
// Once whole has expired it answers TooLong, even while bytes are waiting.
QCoro::Task<BodyWait> WaitForBodyAsync(QNetworkReply* reply, Core::CancellationToken token,
                                       QDeadlineTimer whole = QDeadlineTimer(QDeadlineTimer::Forever));
// After a wait: OperationCanceled for a cancel, HttpRequestException for a time-out or a
// transport failure of a finished reply; nothing for data or a clean end.
void ThrowIfFailed(QNetworkReply& reply, BodyWait outcome, const Core::CancellationToken& token);

} // namespace ProviderHttp

} // namespace Tarnwick::Assistant::Providers

// Arbitrary bytes as Resource Graph's refusal of a page: the status (first byte), the
// reason phrase (up to the first NUL, when there is one within 64 bytes) and the body,
// turned into the failure a listing ends with and the line the pick window shows of it.
// Besides no crash: the failure keeps the status, its own words come first, and the
// line shown is short, one line, and holds no raw control characters or broken UTF-16.

#include "core/Resources/ResourceGraphService.h"
#include "desktop/Errors/ErrorText.h"
#include "fuzz/support/TextChecks.h"

#include <cstdint>

using namespace Tarnwick;
using namespace Tarnwick::Core::Resources;
using FuzzText::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static constexpr int Statuses[] = {400, 401, 403, 404, 409, 422, 429, 500, 502, 503, 504, 301, 302, 100, 199, 600};
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    Core::HttpResponse response;
    response.Status = Statuses[data[0] % std::size(Statuses)];
    response.Body = rest;
    if (const qsizetype nul = rest.indexOf('\0'); nul >= 0 && nul <= 64) {
        response.Reason = rest.left(nul);
        response.Body = rest.mid(nul + 1);
    }

    const Core::RequestFailedException failure = ResourceGraphService::Refusal(response);
    const QString status = QString::number(response.Status);
    Require(failure.Status() == response.Status, "the failure lost the status", status);
    Require(failure.Message().startsWith(QStringLiteral("Resource Graph query failed (") + status + QStringLiteral("): ")),
        "the failure does not begin with its own words", failure.Message());

    const QString shown = Desktop::Errors::ErrorText::Short(std::make_exception_ptr(failure));
    Require(shown.size() <= 1000, "the line shown is longer than 1,000 characters", shown);
    Require(FuzzText::Showable(shown, false), "the line shown holds a control character or broken UTF-16", shown);
    return 0;
}

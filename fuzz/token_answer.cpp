// Arbitrary bytes as the sign-in service's answer to a token request, with its id_token
// and client_info, and as account.json. Each reader may refuse them only with one of our
// own failures; a sign-in record made from an answer must save and read back the same.
//
// The first byte chooses the status, whether a refresh token was used, and whether the
// rest is the body as sent or three parts split at NUL bytes: a body, the id_token's
// claims and the client_info, which are encoded into the body as the service does, so
// that the claims are reached without guessing base64.
#include "core/Identity/BrowserCredential.h"
#include "core/Identity/BrowserSignIn.h"
#include "core/Json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::Core;
using namespace Tarnwick::Core::Identity;

namespace {

QByteArray Base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The body with the claims and client_info put in as the service puts them, or the
// first part as it is when it is not a JSON object.
QByteArray Encoded(const QByteArray& rest)
{
    const QList<QByteArray> parts = rest.split('\0');
    std::optional<Json> body = JsonText::TryParse(parts.value(0));
    if (!body || !body->is_object())
        return parts.value(0);
    if (parts.size() > 1)
        (*body)["id_token"] = "eyJhbGciOiJub25lIn0." + Base64Url(parts[1]).toStdString() + ".c2ln";
    if (parts.size() > 2)
        (*body)["client_info"] = Base64Url(parts[2]).toStdString();
    return JsonText::DumpCompact(*body);
}

void ExpectReadBack(const SignInRecord& record)
{
    const QByteArray text = record.ToJson();
    const std::optional<SignInRecord> again = SignInRecord::FromJson(text);
    if (!again || !(*again == record)) {
        std::fprintf(stderr, "the sign-in record did not read back as written:\n%s\n", text.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static constexpr int Statuses[] = {200, 200, 200, 200, 400, 401, 500, 302};
    const bool refreshing = data[0] & 1;
    const bool structured = data[0] & 16;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);

    HttpResponse response;
    response.Status = Statuses[(data[0] >> 1) & 7];
    response.Body = structured ? Encoded(rest) : rest;
    try {
        const TokenAnswer answer = ReadTokenAnswer(response, refreshing);
        static const SignInOptions options;
        ExpectReadBack(RecordOf(options, answer));
    } catch (const Exception&) {
    }

    // The same bytes as account.json.
    if (!structured) {
        try {
            if (const std::optional<SignInRecord> record = SignInRecord::FromJson(rest))
                ExpectReadBack(*record);
        } catch (const Exception&) {
        }
    }
    return 0;
}

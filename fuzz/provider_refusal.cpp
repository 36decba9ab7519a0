// Arbitrary bytes as the body of a refused request to a model provider (both providers,
// any refusing status), turned into the sentence the assistant panel shows.
//
// The first byte chooses the provider (bit 0) and the status (the rest); the second the
// key's length (0, or 20 to 83 characters of a key's alphabet, made from the bytes that
// follow). In the body, "{KEY}" stands for the key, so that the fuzzer reaches a key
// inside messages, JSON escapes and markup without guessing it.
// Besides no crash: the key never shows whole, the provider's detail is cut at 400
// characters and "...", and the sentence is one the panel can show (no raw control
// characters, no broken UTF-16).

#include "assistant/AssistantSettings.h"
#include "assistant/providers/ProviderHttp.h"
#include "assistant/ui/AssistantFailureText.h"
#include "fuzz/support/TextChecks.h"

#include <cstdint>

using namespace Tarnwick::Assistant;
using namespace Tarnwick::Assistant::Providers;
using FuzzText::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static constexpr int Statuses[] = {400, 401, 403, 404, 408, 413, 422, 429, 500, 502, 503, 504, 529, 418, 301, 0};
    const bool openAi = data[0] & 1;
    const QString provider = AssistantSettings::NameOf(openAi ? AssistantProvider::OpenAI : AssistantProvider::Anthropic);
    const int status = Statuses[(data[0] >> 1) % std::size(Statuses)];
    const std::size_t keyLength = data[1] == 0 ? 0 : 20 + (data[1] & 0x3F);
    if (size < 2 + keyLength)
        return 0;
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString key;
    for (std::size_t i = 0; i < keyLength; ++i)
        key += QLatin1Char(Alphabet[data[2 + i] % 64]);
    if (!key.isEmpty())
        key.prepend(openAi ? QStringLiteral("sk-proj-") : QStringLiteral("sk-ant-api03-"));
    QByteArray body(reinterpret_cast<const char*>(data + 2 + keyLength), qsizetype(size - 2 - keyLength));
    if (!key.isEmpty())
        body.replace("{KEY}", key.toUtf8());

    const QString shown = Tarnwick::Desktop::ViewModels::AssistantFailureText(
        std::make_exception_ptr(ProviderHttp::Refusal(status, body, provider, key)));
    Require(shown.startsWith(provider + QLatin1Char(' ')), "the sentence does not name the provider", shown);
    Require(key.isEmpty() || !shown.contains(key), "the key shows whole", shown);
    // The longest fixed words around the detail are the 403 sentence's.
    Require(shown.size() <= provider.size() + 120 + 403, "the detail is not cut at 400 characters", shown);
    Require(FuzzText::Showable(shown, true), "the sentence holds a control character or broken UTF-16", shown);
    return 0;
}

// Arbitrary bytes as what one run of az gave: the first byte says whether it succeeded,
// the rest is its output, then after the first NUL byte its complaint. The reader may
// refuse them only with one of our own failures, and a token it gives is never empty.
#include "core/Identity/AzureCliCredential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::Core;
using namespace Tarnwick::Core::Identity;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const qsizetype split = rest.indexOf('\0');
    const QByteArray output = split < 0 ? rest : rest.left(split);
    const QByteArray errors = split < 0 ? QByteArray() : rest.mid(split + 1);
    try {
        const AccessToken token = AzureCliCredential::ReadOutput(data[0] & 1, output, errors);
        if (token.Token.isEmpty() || !token.ExpiresOn.isValid()) {
            std::fprintf(stderr, "az's output gave an empty token or no expiry\n");
            std::abort();
        }
    } catch (const Exception&) {
    }
    return 0;
}

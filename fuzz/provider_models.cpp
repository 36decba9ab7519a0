// Arbitrary bytes as the body of a model list, read by both providers: each may refuse
// it only with one of our own failures, and what it lists has ids.
#include "assistant/providers/AnthropicProvider.h"
#include "assistant/providers/OpenAIProvider.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::Assistant;
using namespace Tarnwick::Assistant::Providers;

namespace {

template <typename Provider>
void List(const QByteArray& body)
{
    try {
        for (const AssistantModel& model : Provider::Models(body)) {
            if (model.Id.isEmpty()) {
                std::fprintf(stderr, "a model without an id was listed\n");
                std::abort();
            }
        }
    } catch (const Tarnwick::Core::Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    List<AnthropicProvider>(body);
    List<OpenAIProvider>(body);
    return 0;
}

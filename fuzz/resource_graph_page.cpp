// Arbitrary bytes as one page of a Resource Graph answer: the reader may refuse them
// only with its own failure; every row goes through what the database listing reads of
// it, and the page's skip token must go back out in the next request unchanged.
#include "core/Resources/ResourceGraphJson.h"
#include "sql/SqlService.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick;
using namespace Tarnwick::Core::Resources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<ResourceGraphResponse> page;
    try {
        page = ResourceGraphJsonContext::ReadResponse(bytes);
    } catch (const Core::Exception&) {
        return 0;
    }
    if (!page)
        return 0;
    for (const Core::Json& row : page->Data) {
        for (const char* name : {"id", "name", "serverName", "serverHost", "location", "resourceGroup", "subscriptionId",
                                 "subscriptionName", "tenantId", "serviceObjective"})
            (void)Sql::SqlService::GetText(row, name);
        (void)Sql::SqlService::ServerNameFromId(Sql::SqlService::GetText(row, "id"));
    }
    if (page->SkipToken) {
        ResourceGraphRequest next;
        next.Query = Sql::SqlService::AzureDatabasesQuery;
        next.Options.SkipToken = page->SkipToken;
        const std::optional<Core::Json> sent = Core::JsonText::TryParse(ResourceGraphJsonContext::Write(next));
        Core::OptionalText token;
        if (sent && sent->is_object())
            if (const auto options = sent->find("options"); options != sent->end())
                token = Core::JsonText::GetText(*options, "$skipToken");
        if (token != page->SkipToken) {
            std::fprintf(stderr, "the skip token did not go out as it came\n");
            std::abort();
        }
    }
    return 0;
}

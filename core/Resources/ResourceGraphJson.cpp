#include "core/Resources/ResourceGraphJson.h"

#include "core/Exception.h"

namespace Tarnwick::Core::Resources {

namespace {
[[noreturn]] void WrongShape()
{
    throw Exception(QStringLiteral("Resource Graph returned an answer that Tarnwick cannot read."));
}
} // namespace

QByteArray ResourceGraphJsonContext::Write(const ResourceGraphRequest& request)
{
    Json options = Json::object();
    if (request.Options.SkipToken)
        options["$skipToken"] = *request.Options.SkipToken;
    options["$top"] = request.Options.Top;
    options["resultFormat"] = request.Options.ResultFormat;
    Json root = Json::object();
    root["query"] = request.Query;
    root["options"] = std::move(options);
    return JsonText::DumpCompact(root);
}

std::optional<ResourceGraphResponse> ResourceGraphJsonContext::ReadResponse(const QByteArray& body)
{
    Json root = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (root.is_discarded())
        WrongShape();
    if (root.is_null())
        return std::nullopt;
    if (!root.is_object())
        WrongShape();
    ResourceGraphResponse response;
    if (const auto data = root.find("data"); data != root.end() && !data->is_null()) {
        if (!data->is_array())
            WrongShape();
        // Moved, not copied: a page holds a thousand rows.
        response.Data.reserve(data->size());
        for (Json& row : *data)
            response.Data.push_back(std::move(row));
    }
    if (const auto skip = root.find("$skipToken"); skip != root.end() && !skip->is_null()) {
        if (!skip->is_string())
            WrongShape();
        response.SkipToken = JsonText::ToQString(*skip);
    }
    return response;
}

} // namespace Tarnwick::Core::Resources

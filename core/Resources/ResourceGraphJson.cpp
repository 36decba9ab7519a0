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

ResourceGraphJsonContext::TooManyRows::TooManyRows()
    : Exception(QStringLiteral("Resource Graph sent more rows than the query reads."))
{
}

namespace {

// How many rows the root object's "data" arrays hold, read from the text without
// building anything, up to one more than limit; JSON that is not valid may be counted
// wrong, which its parsing then refuses. A member name with an escape in it could be
// "data" written otherwise, so its array counts too.
qsizetype CountRows(const QByteArray& body, qsizetype limit)
{
    qsizetype rows = 0;
    int depth = 0;
    bool inString = false;
    qsizetype stringStart = 0;
    QByteArrayView lastString;
    bool keyIsData = false;
    bool inData = false;
    bool dataHasValue = false;
    const char* text = body.constData();
    for (qsizetype i = 0; i < body.size() && rows <= limit; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                if (depth == 1)
                    lastString = QByteArrayView(text + stringStart, i - stringStart);
            }
            continue;
        }
        if (inData && depth == 2 && c != ',' && c != ']' && c != ' ' && c != '\t' && c != '\n' && c != '\r')
            dataHasValue = true;
        switch (c) {
        case '"':
            inString = true;
            stringStart = i + 1;
            break;
        case ':':
            if (depth == 1)
                keyIsData = lastString == "data" || lastString.contains('\\');
            break;
        case ',':
            if (depth == 1)
                keyIsData = false;
            else if (inData && depth == 2)
                ++rows;
            break;
        case '[':
        case '{':
            if (c == '[' && depth == 1 && keyIsData) {
                inData = true;
                dataHasValue = false;
            }
            ++depth;
            break;
        case ']':
        case '}':
            --depth;
            if (inData && depth == 1) {
                rows += dataHasValue ? 1 : 0;
                inData = false;
            }
            break;
        default:
            break;
        }
    }
    return rows;
}

} // namespace

std::optional<ResourceGraphResponse> ResourceGraphJsonContext::ReadResponse(const QByteArray& body, std::optional<qsizetype> rowLimit)
{
    // Counted before the page is built: a page of millions of empty rows costs no
    // more than its text.
    if (rowLimit && CountRows(body, *rowLimit) > *rowLimit)
        throw TooManyRows();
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

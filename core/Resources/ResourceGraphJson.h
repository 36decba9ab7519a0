#pragma once

#include "core/Exception.h"
#include "core/Json.h"
#include "core/Text.h"

#include <QByteArray>
#include <vector>

namespace Tarnwick::Core::Resources {

struct ResourceGraphOptions {
    // "$skipToken", left out when none.
    OptionalText SkipToken;
    // "$top"
    qint32 Top = 1000;
    // "resultFormat"
    QString ResultFormat = QStringLiteral("objectArray");
};

struct ResourceGraphRequest {
    // "query"
    QString Query;
    // "options"
    ResourceGraphOptions Options;
};

struct ResourceGraphResponse {
    // "data": the rows.
    std::vector<Json> Data;
    // "$skipToken": present when more rows follow.
    OptionalText SkipToken;
};

// The JSON of the Resource Graph's request and answer: compact, members in the order
// above, names matched exactly; other members of the answer are ignored.
class ResourceGraphJsonContext {
public:
    static QByteArray Write(const ResourceGraphRequest& request);
    // None for a JSON null. A body that is not JSON, or not of this shape, fails with
    // a sentence of our own (never the parser's text, which may quote the body). With a
    // row limit, a page of more rows fails with TooManyRows before it is parsed: a page
    // of millions of empty rows is never built.
    static std::optional<ResourceGraphResponse> ReadResponse(const QByteArray& body, std::optional<qsizetype> rowLimit = {});

    class TooManyRows : public Exception {
    public:
        TooManyRows();
        QString TypeName() const override { return QStringLiteral("Tarnwick.Core.Resources.ResourceGraphJsonContext.TooManyRows"); }
    };
};

} // namespace Tarnwick::Core::Resources

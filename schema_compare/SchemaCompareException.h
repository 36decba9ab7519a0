#pragma once

#include "core/Exception.h"

namespace Tarnwick::SchemaCompare {

// A failure of comparing or deploying whose message is one finished sentence for the
// user. It carries no inner failure.
class SchemaCompareException final : public Core::Exception {
public:
    explicit SchemaCompareException(QString message)
        : Core::Exception(std::move(message))
    {
    }
    QString TypeName() const override { return QStringLiteral("Tarnwick.SchemaCompare.SchemaCompareException"); }
};

} // namespace Tarnwick::SchemaCompare

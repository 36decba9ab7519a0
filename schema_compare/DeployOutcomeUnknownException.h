#pragma once

#include "core/Exception.h"

namespace Tarnwick::SchemaCompare {

// A deploy whose commit was sent but whose answer never came whole: the connection broke,
// TLS failed or the wait was cancelled before the server's commit notice arrived. The
// server may have committed or not; only reading the target again tells. The failure
// that cut the commit short is the inner one.
class DeployOutcomeUnknownException final : public Core::Exception {
public:
    explicit DeployOutcomeUnknownException(std::exception_ptr inner)
        : Core::Exception(QStringLiteral("The connection broke while the deploy was being committed, so it is not known "
                                         "whether it was applied. Compare again to see the target as it is."),
                          std::move(inner))
    {
    }
    QString TypeName() const override { return QStringLiteral("Tarnwick.SchemaCompare.DeployOutcomeUnknownException"); }
};

} // namespace Tarnwick::SchemaCompare

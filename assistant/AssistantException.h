#pragma once

#include "core/Exception.h"

namespace Tarnwick::Assistant {

// A failure of the assistant whose message is a finished sentence for the user.
class AssistantException : public Core::Exception {
public:
    explicit AssistantException(QString message, std::exception_ptr inner = nullptr)
        : Core::Exception(std::move(message), std::move(inner))
    {
    }
    QString TypeName() const override { return QStringLiteral("Tarnwick.Assistant.AssistantException"); }
};

} // namespace Tarnwick::Assistant

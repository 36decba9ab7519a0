#pragma once

#include <QString>
#include <stdexcept>

namespace Tarnwick::Testing {

// The failure of the test kits below the application's core layer (certificates, the
// scripted TDS server). They cannot use the core exceptions: the client they serve may
// not link core, and neither may its tests.
class KitFailure : public std::runtime_error {
public:
    explicit KitFailure(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }

    const QString& Message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace Tarnwick::Testing

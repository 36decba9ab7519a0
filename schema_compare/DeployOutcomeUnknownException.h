#pragma once

#include "core/Exception.h"

namespace Tarnwick::SchemaCompare {

// A deploy whose commit was sent but whose answer never came whole, and whose
// transaction could not be rolled back afterwards: the server may have committed or
// not; only reading the target again tells. The sentence names what cut the commit
// short; the failure that did is the inner one.
class DeployOutcomeUnknownException final : public Core::Exception {
public:
    enum class Cut {
        // The connection broke or TLS failed before the commit's notice arrived.
        ConnectionBroke,
        // The user cancelled the wait for it.
        Canceled,
        // The server answered without saying whether it committed.
        Unanswered,
    };

    DeployOutcomeUnknownException(Cut cut, std::exception_ptr inner)
        : Core::Exception(Sentence(cut), std::move(inner))
        , cut_(cut)
    {
    }
    QString TypeName() const override { return QStringLiteral("Tarnwick.SchemaCompare.DeployOutcomeUnknownException"); }
    Cut How() const noexcept { return cut_; }

private:
    static QString Sentence(Cut cut)
    {
        const QString unknown = QStringLiteral(", so it is not known whether it was applied. Compare again to see the target as it is.");
        switch (cut) {
        case Cut::Canceled:
            return QStringLiteral("The deploy was cancelled while it was being committed") + unknown;
        case Cut::Unanswered:
            return QStringLiteral("The server did not say whether it committed the deploy, and rolling it back failed") + unknown;
        case Cut::ConnectionBroke:
            break;
        }
        return QStringLiteral("The connection broke while the deploy was being committed") + unknown;
    }

    Cut cut_;
};

} // namespace Tarnwick::SchemaCompare

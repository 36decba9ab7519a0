#pragma once

#include "schema_compare/DeployStep.h"

#include "core/SharedList.h"

#include <QString>

namespace Tarnwick::SchemaCompare {

// The ordered steps of a deploy, the warnings the user reads before running it, the
// number of objects worked on, and a fingerprint of every batch. Plans made by two
// runs of the planner are never equal as records (their lists differ by identity);
// the comparison service compares their fingerprints instead.
struct DeployPlan {
    Core::SharedList<DeployStep> Steps;
    Core::SharedList<QString> Warnings;
    int Objects = 0;
    QString Fingerprint;

    bool IsEmpty() const noexcept { return Steps.isEmpty(); }

    // 16 upper-case hexadecimal digits: the first 8 bytes of the SHA-256 digest of
    // every batch, in order, joined with U+0001 and encoded as UTF-8. Step titles
    // and step boundaries take no part, so only what runs on the server counts.
    static QString FingerprintOf(const Core::SharedList<DeployStep>& steps);

    QString ToString() const;

    friend bool operator==(const DeployPlan&, const DeployPlan&) = default;
};

} // namespace Tarnwick::SchemaCompare

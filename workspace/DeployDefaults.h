#pragma once

#include <QString>
#include <optional>

namespace Tarnwick::SchemaCompare::Desktop {

// What the deploy window offers next time: the choices last confirmed there.
struct DeployDefaults {
    bool BackUp = false;
    bool CompareAfter = true;
    bool KeepScript = false;
    std::optional<QString> ScriptFolder;

    QString ToString() const;
    friend bool operator==(const DeployDefaults&, const DeployDefaults&) = default;
};

} // namespace Tarnwick::SchemaCompare::Desktop

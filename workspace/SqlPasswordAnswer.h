#pragma once

#include <QString>

namespace Tarnwick::SchemaCompare::Desktop {

// What the password window gives back: a password that is never empty, and whether to
// keep it in the system's secure store beyond this run.
struct SqlPasswordAnswer {
    QString Password;
    bool Remember = false;

    // The type name and Remember only: the password never enters a text form.
    QString ToString() const;
    friend bool operator==(const SqlPasswordAnswer&, const SqlPasswordAnswer&) = default;
};

} // namespace Tarnwick::SchemaCompare::Desktop

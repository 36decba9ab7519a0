#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// Which lines of an object's two scripts have no counterpart on the other side: a
// longest common subsequence of whole lines, compared without their trailing white
// space. Either side above MaxLines lines marks nothing at all.
class LineDiff {
public:
    LineDiff() = delete;

    static constexpr int MaxLines = 3000;

    struct Flags {
        QList<bool> Source;
        QList<bool> Target;

        friend bool operator==(const Flags&, const Flags&) = default;
    };

    // One flag per line of each side; a set flag marks a line outside the common part.
    // On a tie the source line is marked first, so a changed line shows its source
    // version before its target version.
    static Flags Mark(const QStringList& source, const QStringList& target);
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

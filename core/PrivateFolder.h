#pragma once

#include <QString>

namespace Tarnwick::Core {

// The folders of the per-user data: settings, the list of comparisons, the sign-in
// record and the logs decide where passwords, tokens and keys go, so nobody but the
// user may read them or change what they hold.
namespace PrivateFolder {

// Makes the folder, each missing parent included, so that only the user may enter it
// (0700), and takes group and others' access away from a folder that is already there
// (one that is not the user's own is left as it is). A folder that cannot be made
// throws Core::IOException.
void Make(const QString& folder);

} // namespace PrivateFolder

} // namespace Tarnwick::Core

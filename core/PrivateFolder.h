#pragma once

#include "core/Exception.h"

#include <QString>

namespace Tarnwick::Core {

// A folder of the user's data that another user of the computer owns.
class ForeignFolderException final : public IOException {
public:
    using IOException::IOException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.ForeignFolderException"); }
};

// The folders of the per-user data: settings, the list of comparisons, the sign-in
// record and the logs decide where passwords, tokens and keys go, so nobody but the
// user may read them or change what they hold.
namespace PrivateFolder {

// Makes the folder, each missing parent included, so that only the user may enter it
// (0700), and takes group and others' access away from a folder that is already there
// (one that is not the user's own is left as it is). A folder that cannot be made
// throws Core::IOException.
void Make(const QString& folder);

// At start, over the data folder as an older version or a careless copy may have left
// it: the folder and every folder below it become the user's alone (0700) and every file
// in them too (0600), those another user owns and symbolic links left as they are.
// Returns how many folders and files were open to others before; a folder that is not
// there changes nothing and gives 0. A folder that belongs to another user throws
// ForeignFolderException with a sentence that says so, before anything in it is touched:
// its owner could change what the files hold, an assistant's address among them.
int Tighten(const QString& folder);

} // namespace PrivateFolder

} // namespace Tarnwick::Core

#pragma once
// The first start of an installed copy: the examples live read-only under share/gatherly, where a
// run could write neither its log nor its result. When the user has no projects yet, the program
// offers once to copy them into the documents folder and to open the example project there.

#include "core/dialogs.h"
#include "shell/install_layout.h"

#include <QString>

namespace gatherly {

// Asks at most once per user (a note in the user's data folder remembers the question). Yes copies
// Example/ and Project/ of the shared examples into the user's folder, never over a file that is
// already there, and returns the example project to open; No, nothing to offer, or a failed copy
// (said in a message naming the file) return an empty path.
QString offerExampleCopy(const InstallLayout& layout, Dialogs& dialogs);

} // namespace gatherly

#pragma once
// One running instance per user: a lock named "Gatherly" in the user's runtime folder, held for the
// life of the process. A lock left by a process that no longer runs (killed, crashed) is taken over.

#include <QLockFile>
#include <QString>

#include <memory>

namespace gatherly {

enum class InstanceLock { Acquired, HeldByAnother, Unavailable };

struct SingleInstance {
    InstanceLock state = InstanceLock::Unavailable;
    std::unique_ptr<QLockFile> lock; // keep it alive for the life of the process
    QString socketPath;              // beside the lock: where the running copy takes projects
};

// folder: where the lock lives; empty for the user's runtime folder.
SingleInstance acquireSingleInstance(const QString& folder = {});

} // namespace gatherly

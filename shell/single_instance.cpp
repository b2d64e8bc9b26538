#include "shell/single_instance.h"

#include <QDir>
#include <QStandardPaths>

namespace gatherly {

SingleInstance acquireSingleInstance(const QString& folder)
{
    QString place = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
    if (place.isEmpty())
        place = QDir::tempPath();
    SingleInstance result;
    result.lock = std::make_unique<QLockFile>(place + QStringLiteral("/Gatherly.lock"));
    result.socketPath = place + QStringLiteral("/Gatherly.socket");
    // A live instance's lock never goes stale by age; a dead owner's lock is detected by its process.
    result.lock->setStaleLockTime(0);
    if (result.lock->tryLock(0))
        result.state = InstanceLock::Acquired;
    else if (result.lock->error() == QLockFile::LockFailedError)
        result.state = InstanceLock::HeldByAnother;
    else
        result.state = InstanceLock::Unavailable;
    return result;
}

} // namespace gatherly

#pragma once
// The hold a run keeps on the result workbook it will write, from the moment it opens an existing
// result (or picks the name of a new one) until its save ends, so that two runs adding to one result
// never lose each other's rows and a result open in a spreadsheet program is not written over.
//
// The hold is the spreadsheet programs' own lock file beside the result, ".~lock.NAME#", holding one
// line of five comma-separated fields ended by ';': the holder's name ("Gatherly"), the system user,
// the host, the time ("dd.MM.yyyy HH:mm") and the working folder as a file URL; ',', ';' and '\' in a
// field are escaped with '\'. LibreOffice shows such a file as "in use by Gatherly". The holding
// process also keeps an exclusive advisory lock (flock) on that file: the kernel lets go of it when
// the process ends however it ends, so a lock file whose lock nobody holds, written by Gatherly on
// this host, is what a killed run left behind and is taken over.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace gatherly {

// ".~lock.NAME#" beside the file at `path` (beside the file itself when `path` goes through a link).
QString lockFilePathFor(const QString& path);

// What the lock file beside a result says about it.
enum class LockFileState {
    None,       // no lock file
    OwnHere,    // held by this process
    LeftBehind, // written by Gatherly on this host, its holder no longer runs
    Held,       // held by another Gatherly process or by another program
};
LockFileState lockFileState(const QString& lockFilePath);

class ResultLock {
public:
    ~ResultLock(); // removes the lock file, then lets go of the lock
    ResultLock(const ResultLock&) = delete;
    ResultLock& operator=(const ResultLock&) = delete;

    const QString& resultPath() const { return m_resultPath; }
    const QString& lockFilePath() const { return m_lockFilePath; }

    struct Attempt {
        std::unique_ptr<ResultLock> lock; // set when the result is held
        // Without a lock: who holds the result, in Korean ("Gatherly(사용자 kim, 컴퓨터 pc1, ...)");
        // empty when no lock file can be made there at all (a read-only folder: the save will say
        // why).
        QString holder;
        // With a lock: the holder named by a lock file that a killed run left behind.
        QString tookOverFrom;
        // The wait ended because the caller gave up (a stop of the run): nothing is held.
        bool gaveUp = false;
        bool refused() const { return !lock && !holder.isEmpty() && !gaveUp; }
    };

    // Holds the result at `path`, waiting up to `wait` while another Gatherly process holds it. A
    // lock file of another program, or one of another host, refuses at once; so does a result held
    // in any other way IsFileInUse knows.
    // While it waits, `giveUp` (when given) is asked several times a second; true ends the wait at
    // once, holding nothing.
    static Attempt acquire(const QString& path, std::chrono::milliseconds wait, const QDateTime& now,
                           const std::function<bool()>& giveUp = {});

    // Whether this lock holds the file at `path`.
    bool holds(const QString& path) const;

private:
    ResultLock(QString resultPath, QString lockFilePath, int fd);

    QString m_resultPath;
    QString m_lockFilePath;
    int m_fd = -1;
};

} // namespace gatherly

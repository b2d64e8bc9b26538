#pragma once
// Reading ahead: a worker thread opens the next workbooks of a list into a small queue while the
// caller works on the current one, and frees the models of the workbooks the caller closed. The
// caller takes each workbook at its turn; what the worker made of it (the model, or the reason it
// could not be opened) is used only when the file is still the one the worker read, otherwise the
// caller reads it again itself. Nothing the worker holds is shared: a model passes to the caller
// whole, through the queue. Each worker, and the caller while it waits for a workbook still being
// read, reads the next entry nobody has claimed; the caller takes them in list order. A model is
// freed by the thread that read it.

#include "xlsx/workbook_model.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gatherly::xlsx {

// What identifies the bytes of a file without reading them: a file replaced, rewritten, touched or
// made unreadable after the worker read it no longer matches.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedNs = 0, changedNs = 0;
    unsigned mode = 0;
    bool operator==(const FileStamp&) const = default;
    static FileStamp of(const QString& path);
};

// A workbook as the worker read it: its model, or the message its opening failed with.
struct LoadedWorkbook {
    std::unique_ptr<WorkbookModel> model;
    QString error;
    FileStamp stamp;           // taken before the file was read
    bool readByCaller = false; // the worker could not tell: the caller reads it again
    int loadedBy = -1;         // the worker that read it, -1 for the caller
};

class ReadAhead {
public:
    using Loader = std::function<LoadedWorkbook(const QString& path)>;

    // Starts `workers` threads on `paths` (absolute), in order; at most `depth` workbooks past the
    // caller's are read or being read.
    ReadAhead(QStringList paths, Loader loader, int depth = 3, int workers = 1);
    // The workers a reader should have here: one per core, at most four.
    static int workersForThisMachine();
    // Stops the workers and waits for them.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The workbook of `path` as read ahead, when `path` is one of the list's entries not taken yet
    // (the first such one; entries passed over are dropped) and the file has not changed since.
    // Nothing when the caller must read it itself.
    std::optional<LoadedWorkbook> take(const QString& path);

    // Hands a closed workbook's model to the worker that read it, to be freed there off the caller's
    // time; one the caller read (or one from elsewhere) is freed at once.
    void dispose(std::unique_ptr<WorkbookModel> model);

    // Tells the workers to stop after the workbooks they are reading and waits for them. Idempotent.
    void stop();

private:
    void work(int me);
    LoadedWorkbook load(const QString& path);
    void keepInOrder(size_t index, LoadedWorkbook book); // with the lock held

    const QStringList m_paths;
    const Loader m_loader;
    const size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<size_t, LoadedWorkbook>> m_ready; // in list order
    std::vector<std::vector<std::unique_ptr<WorkbookModel>>> m_disposals; // per worker
    std::vector<bool> m_left;                                            // per worker: it returned
    std::unordered_map<const WorkbookModel*, int> m_owners; // taken models and their workers
    size_t m_next = 0;   // the entry a worker reads next
    size_t m_wanted = 0; // the first entry the caller has not taken
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

} // namespace gatherly::xlsx

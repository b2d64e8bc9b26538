#include "xlsx/read_ahead.h"

#include "xlsx/archive_entry.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace gatherly::xlsx {

FileStamp FileStamp::of(const QString& path)
{
    FileStamp stamp;
    struct stat info {};
    // An archive's entry changes with its archive.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const auto entry = splitArchiveEntryPath(path);
        if (!entry || ::stat(QFile::encodeName(entry->archive).constData(), &info) != 0)
            return stamp;
    }
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    stamp.mode = info.st_mode;
    return stamp;
}

ReadAhead::ReadAhead(QStringList paths, Loader loader, int depth, int workers)
    : m_paths(std::move(paths)), m_loader(std::move(loader)), m_depth(size_t(depth < 1 ? 1 : depth))
{
    const int count = std::clamp(workers, 1, int(std::max<qsizetype>(1, m_paths.size())));
    m_disposals.resize(size_t(count));
    m_left.assign(size_t(count), false);
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this, i] { work(i); });
}

int ReadAhead::workersForThisMachine()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

ReadAhead::~ReadAhead()
{
    stop();
}

void ReadAhead::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    // What was read and never taken goes with the caller's thread, the workers being gone.
    m_ready.clear();
    m_disposals.clear();
    m_owners.clear();
}

void ReadAhead::dispose(std::unique_ptr<WorkbookModel> model)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto owner = m_owners.find(model.get());
        if (owner == m_owners.end())
            return; // read by the caller: freed here
        const size_t worker = size_t(owner->second);
        m_owners.erase(owner);
        if (m_stop || m_left[worker])
            return; // freed here, its worker being gone
        m_disposals[worker].push_back(std::move(model));
    }
    m_changed.notify_all();
}

// Worker `me` reads entries nobody has claimed and frees the models it read once the caller closed
// them: memory goes back to the allocator's arena of the thread that took it, with no lock shared
// with another thread and no page handed back and faulted in again.
void ReadAhead::work(int me)
{
    std::unique_lock lock(m_mutex);
    const size_t count = size_t(m_paths.size());
    auto& disposals = m_disposals[size_t(me)];
    for (;;) {
        m_changed.wait(lock, [&] {
            const size_t next = std::max(m_next, m_wanted);
            return m_stop || !disposals.empty() || m_wanted >= count ||
                   (next < count && next < m_wanted + m_depth);
        });
        if (m_stop)
            return;
        if (!disposals.empty()) {
            std::vector<std::unique_ptr<WorkbookModel>> freed;
            freed.swap(disposals);
            lock.unlock();
            freed.clear();
            lock.lock();
            continue;
        }
        // Every workbook of the list taken: this worker's part is done (the caller frees what it
        // closes from now on).
        if (m_wanted >= count) {
            m_left[size_t(me)] = true;
            return;
        }
        m_next = std::max(m_next, m_wanted);
        const size_t index = m_next++;
        const QString path = m_paths.at(qsizetype(index));
        lock.unlock();
        LoadedWorkbook book = load(path);
        book.loadedBy = me;
        lock.lock();
        if (m_stop)
            return;
        if (index >= m_wanted) {
            keepInOrder(index, std::move(book));
        } else {
            // Passed over by the caller while it was read: freed without the lock.
            lock.unlock();
            book = LoadedWorkbook{};
            lock.lock();
        }
    }
}

LoadedWorkbook ReadAhead::load(const QString& path)
{
    try {
        return m_loader(path);
    } catch (...) {
        // Whatever went wrong here, the caller reads the workbook itself at its turn.
        LoadedWorkbook book;
        book.readByCaller = true;
        return book;
    }
}

void ReadAhead::keepInOrder(size_t index, LoadedWorkbook book)
{
    // In list order: another thread may have finished a later entry first.
    const auto at = std::find_if(m_ready.begin(), m_ready.end(), [index](const auto& e) { return e.first > index; });
    m_ready.emplace(at, index, std::move(book));
    m_changed.notify_all();
}

std::optional<LoadedWorkbook> ReadAhead::take(const QString& path)
{
    std::deque<std::pair<size_t, LoadedWorkbook>> passedOver; // freed after the lock is let go
    std::optional<LoadedWorkbook> taken;
    {
        std::unique_lock lock(m_mutex);
        if (m_stop)
            return std::nullopt;
        size_t index = m_wanted;
        while (index < size_t(m_paths.size()) && m_paths.at(qsizetype(index)) != path)
            ++index;
        if (index >= size_t(m_paths.size()))
            return std::nullopt;
        m_wanted = index;
        while (!m_ready.empty() && m_ready.front().first < index) {
            passedOver.push_back(std::move(m_ready.front()));
            m_ready.pop_front();
        }
        m_changed.notify_all();
        for (;;) {
            if (m_stop)
                return std::nullopt;
            if (!m_ready.empty() && m_ready.front().first == index)
                break;
            // While a worker reads the entry it wants, the caller reads the next one nobody has
            // claimed rather than wait: two cores busy, never more threads than cores.
            const size_t next = std::max(m_next, m_wanted);
            if (next < size_t(m_paths.size()) && next < m_wanted + m_depth) {
                m_next = next + 1;
                const QString other = m_paths.at(qsizetype(next));
                lock.unlock();
                LoadedWorkbook book = load(other);
                lock.lock();
                if (next >= m_wanted)
                    keepInOrder(next, std::move(book));
                continue;
            }
            m_changed.wait(lock);
        }
        taken = std::move(m_ready.front().second);
        m_ready.pop_front();
        m_wanted = index + 1;
        m_changed.notify_all();
    }
    if (taken->readByCaller || !(FileStamp::of(path) == taken->stamp))
        return std::nullopt;
    // Only a model the caller gets is remembered for its return to the worker that read it.
    if (taken->model && taken->loadedBy >= 0) {
        const std::lock_guard lock(m_mutex);
        m_owners.emplace(taken->model.get(), taken->loadedBy);
    }
    return taken;
}

} // namespace gatherly::xlsx

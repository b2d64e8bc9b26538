#include "engine/xlsx/read_ahead.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace gatherly::xlsx {

FileStamp FileStamp::of(const QString& path)
{
    FileStamp stamp;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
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
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this] { work(); });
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
}

void ReadAhead::dispose(std::unique_ptr<WorkbookModel> model)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stop || m_finished)
            return; // freed here, the worker being gone
        m_disposals.push_back(std::move(model));
    }
    m_changed.notify_all();
}

void ReadAhead::work()
{
    std::unique_lock lock(m_mutex);
    const size_t count = size_t(m_paths.size());
    for (;;) {
        m_changed.wait(lock, [this, count] {
            const size_t next = std::max(m_next, m_wanted);
            return m_stop || m_finished || !m_disposals.empty() || m_wanted >= count ||
                   (next < count && next < m_wanted + m_depth);
        });
        if (m_stop || m_finished)
            return;
        // Every workbook of the list taken: the workers' part is done (the caller frees what it
        // closes from now on).
        if (m_disposals.empty() && m_wanted >= count) {
            m_finished = true;
            m_changed.notify_all();
            return;
        }
        if (!m_disposals.empty()) {
            std::vector<std::unique_ptr<WorkbookModel>> freed;
            freed.swap(m_disposals);
            lock.unlock();
            freed.clear();
            lock.lock();
            continue;
        }
        m_next = std::max(m_next, m_wanted);
        const size_t index = m_next++;
        const QString path = m_paths.at(qsizetype(index));
        lock.unlock();
        LoadedWorkbook book;
        try {
            book = m_loader(path);
        } catch (...) {
            // Whatever went wrong here, the caller reads the workbook itself at its turn.
            book = LoadedWorkbook{};
            book.readByCaller = true;
        }
        lock.lock();
        if (m_stop)
            return;
        if (index >= m_wanted) {
            // Kept in list order: another worker may have finished a later entry first.
            const auto at =
                std::find_if(m_ready.begin(), m_ready.end(), [index](const auto& e) { return e.first > index; });
            m_ready.emplace(at, index, std::move(book));
            m_changed.notify_all();
        } else {
            // Passed over by the caller while it was read: freed without the lock.
            lock.unlock();
            book = LoadedWorkbook{};
            lock.lock();
        }
    }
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
        m_changed.wait(lock, [&] { return m_stop || (!m_ready.empty() && m_ready.front().first == index); });
        if (m_stop)
            return std::nullopt;
        taken = std::move(m_ready.front().second);
        m_ready.pop_front();
        m_wanted = index + 1;
        m_changed.notify_all();
    }
    if (taken->readByCaller || !(FileStamp::of(path) == taken->stamp))
        return std::nullopt;
    return taken;
}

} // namespace gatherly::xlsx

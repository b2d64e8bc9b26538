// Writing a zip package. Each part is deflated in pieces as it is handed over: a large part (a
// result sheet of many thousand rows) is never held whole, and its pieces are compressed on every
// core while the caller builds the next ones. The pieces of a part are raw deflate streams ended by
// a sync flush, so they join into one stream; an empty final block closes it, and the part's CRC is
// combined from the pieces' CRCs.

#include "xlsx/package.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace gatherly::xlsx {

namespace {

// Level 1: parts are repetitive XML, and a thousand-block result must save quickly.
constexpr int kLevel = 1;
// Pieces smaller than this are deflated at once by the caller: a thread would cost more than it saves.
constexpr size_t kPieceForHelpers = 256 * 1024;
// Uncompressed bytes waiting for a helper beyond which the caller deflates a piece itself, so the
// memory a save holds stays bounded however fast the caller builds.
constexpr size_t kMaxWaiting = 8 * 1024 * 1024;
// What the central directory and the local headers can say without the Zip64 extension.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr size_t kMaxEntries = 0xFFFF;

struct Piece {
    std::string input;
    std::string output;
    uLong crc = 0;
    size_t length = 0;
    bool done = false;
    bool failed = false;
};

void deflatePiece(Piece& piece)
{
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        piece.failed = true;
        return;
    }
    piece.length = piece.input.size();
    piece.crc = crc32_z(0, reinterpret_cast<const Bytef*>(piece.input.data()), piece.input.size());
    // Deflated into a scratch buffer of this thread and copied out at its size: the piece keeps
    // only what it uses.
    thread_local std::string scratch;
    scratch.resize(std::max<size_t>(scratch.size(), deflateBound(&z, uLong(piece.input.size())) + 64));
    z.next_in = reinterpret_cast<Bytef*>(piece.input.data());
    z.avail_in = uInt(piece.input.size());
    size_t written = 0;
    // A sync flush ends the piece on a byte boundary without ending the stream: the next piece's
    // blocks follow it directly. Done when the output room was not used up.
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(scratch.data() + written);
        z.avail_out = uInt(scratch.size() - written);
        const int status = deflate(&z, Z_SYNC_FLUSH);
        written = scratch.size() - z.avail_out;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            piece.failed = true;
            break;
        }
        if (z.avail_out != 0)
            break;
        scratch.resize(scratch.size() * 2);
    }
    if (z.avail_in != 0)
        piece.failed = true;
    piece.output.assign(scratch.data(), written);
    deflateEnd(&z);
    std::string().swap(piece.input);
}

struct Entry {
    std::string name;
    std::deque<Piece*> pieces;
    uint32_t crc = 0;
    uint64_t compressed = 0, length = 0, offset = 0;
};

void put16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool isAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The fields a local header and a central directory entry share, from "version needed" on.
void putCommon(std::string& out, const Entry& e)
{
    put16(out, 20);                              // version needed: deflate
    put16(out, isAscii(e.name) ? 0 : 1u << 11);  // names in UTF-8
    put16(out, 8);                               // deflate
    put16(out, 0);                               // time 00:00
    put16(out, (0u << 9) | (1u << 5) | 1u);      // date 1980-01-01
    put32(out, e.crc);
    put32(out, uint32_t(e.compressed));
    put32(out, uint32_t(e.length));
    put16(out, uint32_t(e.name.size()));
    put16(out, 0); // extra field
}

class ZipWriter final : public PackageWriter {
public:
    ~ZipWriter() override { stopHelpers(); }

    void add(const std::string& name, std::string data) override
    {
        beginPart(name);
        appendToPart(std::move(data));
        endPart();
    }

    void beginPart(const std::string& name) override
    {
        if (m_open)
            endPart();
        m_entries.push_back(Entry{name, {}, 0, 0, 0, 0});
        m_open = true;
    }

    void appendToPart(std::string piece) override
    {
        if (!m_open || piece.empty())
            return;
        m_pieces.emplace_back();
        Piece* p = &m_pieces.back();
        p->input = std::move(piece);
        m_entries.back().pieces.push_back(p);
        if (p->input.size() < kPieceForHelpers || !startHelpers()) {
            deflatePiece(*p);
            p->done = true;
            return;
        }
        std::unique_lock lock(m_mutex);
        m_waiting.push_back(p);
        m_waitingBytes += p->input.size();
        m_changed.notify_one();
        // Too much waiting: the caller lends a hand before it builds more.
        while (m_waitingBytes > kMaxWaiting && !m_waiting.empty())
            deflateOneWaiting(lock);
    }

    void endPart() override { m_open = false; }

    std::string finish() override
    {
        m_open = false;
        {
            std::unique_lock lock(m_mutex);
            while (!m_waiting.empty())
                deflateOneWaiting(lock);
            m_changed.wait(lock, [this] { return m_busy == 0; });
        }
        stopHelpers();
        if (m_entries.size() > kMaxEntries)
            throw PackageError(QStringLiteral("압축 항목이 너무 많아 저장할 수 없습니다"));

        size_t total = 22;
        for (Entry& e : m_entries) {
            uLong crc = 0;
            for (const Piece* p : e.pieces) {
                if (p->failed)
                    throw PackageError(QStringLiteral("압축 파일을 쓸 수 없습니다(압축 오류)"));
                crc = crc32_combine(crc, p->crc, z_off_t(p->length));
                e.compressed += p->output.size();
                e.length += p->length;
            }
            e.crc = uint32_t(crc);
            e.compressed += 2; // the closing block
            total += 2 * (46 + e.name.size()) + e.compressed;
        }
        if (total > kMax32)
            throw PackageError(QStringLiteral("결과가 4 GB를 넘어 저장할 수 없습니다"));

        std::string out;
        out.reserve(total);
        for (Entry& e : m_entries) {
            if (e.length > kMax32)
                throw PackageError(QStringLiteral("%1 부분이 4 GB를 넘어 저장할 수 없습니다")
                                       .arg(QString::fromUtf8(e.name.data(), qsizetype(e.name.size()))));
            e.offset = out.size();
            put32(out, 0x04034b50);
            putCommon(out, e);
            out += e.name;
            for (Piece* p : e.pieces) {
                out += p->output;
                std::string().swap(p->output);
            }
            // An empty final block with fixed codes ends the deflate stream.
            out.push_back('\x03');
            out.push_back('\x00');
        }
        const size_t directory = out.size();
        for (const Entry& e : m_entries) {
            put32(out, 0x02014b50);
            put16(out, (3u << 8) | 20); // made by: Unix, 2.0
            putCommon(out, e);
            put16(out, 0); // comment
            put16(out, 0); // disk
            put16(out, 0); // internal attributes
            put32(out, 0100644u << 16);
            put32(out, uint32_t(e.offset));
            out += e.name;
        }
        const size_t directorySize = out.size() - directory;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, uint32_t(m_entries.size()));
        put16(out, uint32_t(m_entries.size()));
        put32(out, uint32_t(directorySize));
        put32(out, uint32_t(directory));
        put16(out, 0);
        m_entries.clear();
        m_pieces.clear();
        return out;
    }

private:
    // Takes the first waiting piece and deflates it on the calling thread (the lock is let go meanwhile).
    void deflateOneWaiting(std::unique_lock<std::mutex>& lock)
    {
        Piece* p = m_waiting.front();
        m_waiting.pop_front();
        m_waitingBytes -= p->input.size();
        ++m_busy;
        lock.unlock();
        deflatePiece(*p);
        lock.lock();
        p->done = true;
        --m_busy;
        m_changed.notify_all();
    }

    bool startHelpers()
    {
        if (!m_helpers.empty())
            return true;
        const int count = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 3);
        try {
            for (int i = 0; i < count; ++i)
                m_helpers.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // No thread to be had: what was started helps; without any, the caller deflates alone.
        }
        return !m_helpers.empty();
    }

    void help()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            deflateOneWaiting(lock);
        }
    }

    void stopHelpers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_helpers)
            t.join();
        m_helpers.clear();
        m_stop = false;
    }

    std::vector<Entry> m_entries;
    std::deque<Piece> m_pieces; // stable addresses: entries and the queue point into it
    bool m_open = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece*> m_waiting;
    size_t m_waitingBytes = 0;
    int m_busy = 0;
    bool m_stop = false;
    std::vector<std::thread> m_helpers;
};

} // namespace

std::unique_ptr<PackageWriter> newZipPackage()
{
    return std::make_unique<ZipWriter>();
}

} // namespace gatherly::xlsx

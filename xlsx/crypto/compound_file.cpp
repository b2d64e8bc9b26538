// The compound file around an encrypted package, through libgsf's MS-OLE reader and writer, in
// memory only.
#include "xlsx/crypto/compound_file.h"

#include "xlsx/package.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <mutex>

namespace gatherly::xlsx::crypto {

namespace {

// libgsf registers its object types the first time each is used, and that registration is not safe
// from two threads at once (the reading-ahead worker and the run can open encrypted workbooks
// together): every type used here is registered once, before the first use.
void registerTypesOnce()
{
    // The once flag makes any thread that arrives while another is registering wait until the
    // lambda has finished, so no caller uses a type before every type here is registered.
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        g_type_ensure(GSF_INPUT_MEMORY_TYPE);
        g_type_ensure(GSF_INFILE_MSOLE_TYPE);
        g_type_ensure(GSF_OUTPUT_MEMORY_TYPE);
        g_type_ensure(GSF_OUTFILE_MSOLE_TYPE);
    });
}

// Holds one GObject reference for the length of a scope and drops it on destruction, so each throw
// below still releases what was opened. It is used only as a local and never copied, since a copy
// would drop the same reference twice.
template <typename T>
struct Unref {
    T* p = nullptr;
    ~Unref()
    {
        if (p)
            g_object_unref(p);
    }
};

// Reads the named child stream whole. A missing child, a negative size or a size above `limit` is
// refused before the buffer is allocated, so a directory entry claiming a huge size cannot force a
// huge allocation.
std::string readStream(GsfInfile* storage, const char* name, size_t limit)
{
    Unref<GsfInput> child{gsf_infile_child_by_name(storage, name)};
    if (!child.p)
        throw PackageError(QStringLiteral("암호화된 통합 문서에 %1 스트림이 없습니다").arg(QLatin1String(name)));
    const gsf_off_t size = gsf_input_size(child.p);
    if (size < 0 || static_cast<uint64_t>(size) > limit)
        throw PackageError(QStringLiteral("암호화된 통합 문서의 %1 스트림이 손상되었습니다").arg(QLatin1String(name)));
    std::string out(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < out.size()) {
        // Reads at most 1 MiB (1 << 20 bytes) per call; a 2.5 MiB stream takes three reads of 1
        // MiB, 1 MiB and 0.5 MiB.
        const size_t piece = std::min<size_t>(out.size() - done, 1 << 20);
        // Any failed read throws, so a partly filled buffer is never returned.
        if (!gsf_input_read(child.p, piece, reinterpret_cast<guint8*>(out.data() + done)))
            throw PackageError(
                QStringLiteral("암호화된 통합 문서의 %1 스트림이 손상되었습니다").arg(QLatin1String(name)));
        done += piece;
    }
    return out;
}

void writeStream(GsfOutfile* storage, const char* name, const std::string& data)
{
    // FALSE asks for a plain stream rather than a nested storage.
    GsfOutput* child = gsf_outfile_new_child(storage, name, FALSE);
    if (!child)
        throw PackageError(QStringLiteral("암호화된 통합 문서를 만들 수 없습니다"));
    // The close runs only if the write succeeded, and the child's reference is dropped on both
    // paths before any throw.
    const bool ok =
        gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data())) && gsf_output_close(child);
    g_object_unref(child);
    if (!ok)
        throw PackageError(QStringLiteral("암호화된 통합 문서를 만들 수 없습니다"));
}

} // namespace

// Only the first eight bytes are compared, and anything shorter than eight bytes is refused. Older
// binary workbooks pass this test too, which is why isEncryptedPackage also looks for the stream
// names.
bool looksLikeCompoundFile(const std::string& bytes)
{
    static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

EncryptedStreams readEncryptedStreams(const std::string& bytes)
{
    registerTypesOnce();
    // The memory input borrows the bytes; nothing is copied or written.
    Unref<GsfInput> input{gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                               static_cast<gsf_off_t>(bytes.size()), FALSE)};
    if (!input.p)
        throw PackageError(QStringLiteral("파일을 읽을 메모리가 부족합니다"));
    // The error's message is freed unread; failure is judged only by whether a storage came back.
    GError* error = nullptr;
    Unref<GsfInfile> storage{gsf_infile_msole_new(input.p, &error)};
    if (error)
        g_error_free(error);
    if (!storage.p)
        throw PackageError(QStringLiteral("암호화된 통합 문서의 복합 파일 구조가 손상되었습니다"));
    EncryptedStreams streams;
    // EncryptionInfo is capped at 1 MiB or the file's size, whichever is smaller. For a
    // 300,000-byte file the limit is min(300000, 1048576) = 300000, and a directory entry claiming
    // more is refused.
    streams.encryptionInfo = readStream(storage.p, "EncryptionInfo", std::min<size_t>(bytes.size(), 1 << 20));
    streams.encryptedPackage = readStream(storage.p, "EncryptedPackage", bytes.size());
    return streams;
}

std::string writeEncryptedStreams(const EncryptedStreams& streams)
{
    registerTypesOnce();
    Unref<GsfOutput> sink{gsf_output_memory_new()};
    if (!sink.p)
        throw PackageError(QStringLiteral("암호화된 통합 문서를 만들 수 없습니다"));
    {
        Unref<GsfOutfile> storage{gsf_outfile_msole_new(sink.p)};
        if (!storage.p)
            throw PackageError(QStringLiteral("암호화된 통합 문서를 만들 수 없습니다"));
        writeStream(storage.p, "EncryptionInfo", streams.encryptionInfo);
        writeStream(storage.p, "EncryptedPackage", streams.encryptedPackage);
        if (!gsf_output_close(GSF_OUTPUT(storage.p)))
            throw PackageError(QStringLiteral("암호화된 통합 문서를 만들 수 없습니다"));
    }
    // The bytes belong to the memory sink, which `sink` releases on return, so they are copied
    // into the returned string.
    auto* memory = GSF_OUTPUT_MEMORY(sink.p);
    const gsf_off_t size = gsf_output_size(sink.p);
    const guint8* data = gsf_output_memory_get_bytes(memory);
    // An empty result counts as a failure, like a missing buffer.
    if (!data || size <= 0)
        throw PackageError(QStringLiteral("암호화된 통합 문서를 만들 수 없습니다"));
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

} // namespace gatherly::xlsx::crypto

#pragma once
// A workbook file read whole into memory in one pass, and written atomically, each failure named
// with the system's own error code (not Qt's text for it, which is "Unknown error" for a failing
// flush or rename).

#include <QString>

#include <functional>
#include <string>

namespace gatherly {

// Reads the regular file at `path` into `bytes`. Empty when every byte was read from one unchanged
// file; otherwise the reason in Korean: the system's error, a file above `maxBytes`, not a regular
// file, or a file that another program shortened, grew, rewrote, replaced or deleted while it was
// read (the run must not work from half a file). `afterChunk`, when given, is called with the bytes
// read so far after each chunk. A path naming an entry of a zip archive ("FOLDER/보관함.zip ›
// 가람초.xlsx") reads that entry's unpacked bytes within the archive reader's bounds.
QString readWholeFile(const QString& path, qint64 maxBytes, std::string& bytes,
                      const std::function<void(qint64)>& afterChunk = {});

// Writes `bytes` to `path` through a temporary file beside it that is written, flushed to disk and
// renamed into place: a failed write leaves the old file as it was and no temporary file behind. A
// link at `path` is written through, as an editor saves over a linked document. Empty on success;
// otherwise the reason in Korean (for a full disk with the space needed and the space left).
// The temporary file is named ".~NAME.HOST.PID.RANDOM": before it writes, a save removes the
// temporary files of `path` that a save which died left (its process on this machine gone, or the
// file a day old), never a live save's.
QString writeFileAtomically(const QString& path, const std::string& bytes);

// The start of the name a save's temporary file beside `fileName` gets from process `pid` of this
// machine (".~NAME.HOST.PID."); the rest is random.
QString saveTemporaryStem(const QString& fileName, qint64 pid);

} // namespace gatherly

#pragma once
// The zip container behind a workbook, kept behind two small interfaces so that tests can hand the
// reader a broken archive without writing it to disk, and so the XML code never sees libzip.

#include <QString>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gatherly::xlsx {

// A failure inside the package or its parts. The text is Korean and says the cause; the layer
// above adds the file name.
class PackageError : public std::runtime_error {
public:
    explicit PackageError(const QString& cause) : std::runtime_error(cause.toStdString()), m_cause(cause) {}
    const QString& cause() const { return m_cause; }

private:
    QString m_cause;
};

// Caps that keep a hostile file from exhausting memory. Sizes are counted while inflating; the
// sizes a zip header claims are never trusted.
struct PackageLimits {
    size_t maxEntries = 10000;
    size_t maxPartBytes = size_t(160) << 20;
    size_t maxTotalBytes = size_t(512) << 20;
};

class PackageReader {
public:
    virtual ~PackageReader() = default;
    virtual bool contains(const std::string& name) const = 0;
    // The inflated bytes of a part; throws PackageError when it is missing, corrupt or too large.
    virtual std::string read(const std::string& name) = 0;
    virtual std::vector<std::string> names() const = 0;
};

class PackageWriter {
public:
    virtual ~PackageWriter() = default;
    virtual void add(const std::string& name, std::string data) = 0;
    // A part handed over in pieces, in order: each piece may be compressed while the next is built,
    // so the part is never held whole. Beginning another part ends this one.
    virtual void beginPart(const std::string& name) = 0;
    virtual void appendToPart(std::string piece) = 0;
    virtual void endPart() = 0;
    // Writes the archive to bytes; throws PackageError.
    virtual std::string finish() = 0;
};

// Opens the bytes of a file as a zip package. Before any zip parsing it recognises an empty file,
// an old binary workbook, an encrypted workbook and plain text, so the message names the real cause.
std::unique_ptr<PackageReader> openZipPackage(std::string bytes, const PackageLimits& limits = {});
std::unique_ptr<PackageWriter> newZipPackage();

} // namespace gatherly::xlsx

#pragma once
// The compound file (OLE2 structured storage) around an encrypted package, read and written with
// libgsf: the two streams that matter, EncryptionInfo and EncryptedPackage, in and out of memory.

#include <string>

namespace gatherly::xlsx::crypto {

struct EncryptedStreams {
    std::string encryptionInfo;
    std::string encryptedPackage;
};

// True when the bytes begin with the compound file's signature.
bool looksLikeCompoundFile(const std::string& bytes);

// Reads both streams; throws PackageError naming what is missing or broken. Neither stream may be
// larger than the file itself, whatever the directory claims.
EncryptedStreams readEncryptedStreams(const std::string& bytes);

// A new compound file holding both streams and the data-space description that tells a reader the
// package is encrypted; throws PackageError.
std::string writeEncryptedStreams(const EncryptedStreams& streams);

} // namespace gatherly::xlsx::crypto

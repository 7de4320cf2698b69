#pragma once
// A zip archive of stored (uncompressed) members, the container of NumPy's .npz: each member's
// bytes as they are, with their CRC-32 (zlib's). Every member is dated 1980-01-01, the format's
// first day, so that the same contents give the same file.

#include <string>
#include <vector>

struct CZipMember {
    std::string name; // ASCII
    std::string bytes;
};

// The archive's bytes, the members in order. False, with the reason, when a member or the
// archive passes what a zip without its 64-bit extension holds (4 GiB, 65535 members).
bool StoredZipBytes(const std::vector<CZipMember>& members, std::string& zip, std::string& error);

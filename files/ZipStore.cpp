#include "files/ZipStore.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace {

void Append16(std::string& bytes, std::uint32_t value) {
    bytes += char(value & 0xFF);
    bytes += char((value >> 8) & 0xFF);
}

void Append32(std::string& bytes, std::uint32_t value) {
    Append16(bytes, value & 0xFFFF);
    Append16(bytes, value >> 16);
}

constexpr std::uint32_t kVersion = 20; // 2.0: what an extractor needs for stored members
constexpr std::uint32_t kDosTime = 0;
constexpr std::uint32_t kDosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01

// The fields that a member's local header and its central directory entry share, from the
// version needed to the lengths of the name and of the extra field.
void AppendCommonFields(std::string& bytes, const CZipMember& member, std::uint32_t crc) {
    Append16(bytes, kVersion);
    Append16(bytes, 0); // flags
    Append16(bytes, 0); // stored
    Append16(bytes, kDosTime);
    Append16(bytes, kDosDate);
    Append32(bytes, crc);
    Append32(bytes, std::uint32_t(member.bytes.size())); // compressed
    Append32(bytes, std::uint32_t(member.bytes.size())); // uncompressed
    Append16(bytes, std::uint32_t(member.name.size()));
    Append16(bytes, 0); // extra field
}

} // namespace

bool StoredZipBytes(const std::vector<CZipMember>& members, std::string& zip, std::string& error) {
    constexpr size_t kLimit = std::numeric_limits<std::uint32_t>::max();
    size_t total = 0;
    for (const CZipMember& member : members)
        total += 76 + 2 * member.name.size() + member.bytes.size(); // both headers, name twice, data
    if (members.size() > 0xFFFF || total >= kLimit) {
        error = "trop grand pour une archive zip sans extension 64 bits (4 Gio)";
        return false;
    }
    zip.clear();
    zip.reserve(total + 22);
    std::string directory;
    for (const CZipMember& member : members) {
        const std::uint32_t crc =
            std::uint32_t(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(member.bytes.data()),
                                  member.bytes.size()));
        const std::uint32_t offset = std::uint32_t(zip.size());
        Append32(zip, 0x04034b50);
        AppendCommonFields(zip, member, crc);
        zip += member.name;
        zip += member.bytes;

        Append32(directory, 0x02014b50);
        Append16(directory, kVersion); // made by: MS-DOS attributes, version 2.0
        AppendCommonFields(directory, member, crc);
        Append16(directory, 0); // comment
        Append16(directory, 0); // disk
        Append16(directory, 0); // internal attributes
        Append32(directory, 0); // external attributes
        Append32(directory, offset);
        directory += member.name;
    }
    const std::uint32_t directoryOffset = std::uint32_t(zip.size());
    zip += directory;
    Append32(zip, 0x06054b50);
    Append16(zip, 0); // this disk
    Append16(zip, 0); // the directory's disk
    Append16(zip, std::uint32_t(members.size()));
    Append16(zip, std::uint32_t(members.size()));
    Append32(zip, std::uint32_t(directory.size()));
    Append32(zip, directoryOffset);
    Append16(zip, 0); // comment
    return true;
}

/*
 * Builds the whole .npy content in memory, header first and then the cells, and leaves the writing
 * to WriteFileReplacing.
 */
#include "files/NpyFile.h"

#include "files/OutputFile.h"
#include "model/SoilModel.h"

#include <bit>
#include <cstdint>

std::string FieldNpyBytes(const CSoilState& state) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(kColumns) +
                         ", " + std::to_string(kRows) + "), }";
    // Magic, version, header length, header: padded with blanks and a newline to 64 bytes.
    const size_t prefix = 6 + 2 + 2;
    // For shape (150, 100) the header text has 63 characters: 10 + 63 = 73 and 73 % 64 = 9, so 54
    // blanks and the newline put the cells at offset 128.
    header.append(63 - (prefix + header.size()) % 64, ' ');
    header += '\n';

    std::string bytes = "\x93NUMPY";
    bytes += char(1);
    bytes += char(0);
    // Low byte first, as the format wants; the length counts the blanks and the newline.
    bytes += char(header.size() & 0xFF);
    bytes += char(header.size() >> 8);
    bytes += header;
    const size_t dataOffset = bytes.size();
    bytes.resize(dataOffset + sizeof state.m_T);
    char* data = bytes.data() + dataOffset;
    for (int i = 0; i < kColumns; ++i)
        for (int k = 0; k < kRows; ++k) {
            // Shifting the bits out gives little-endian bytes whatever the machine's own order.
            const auto bits = std::bit_cast<std::uint32_t>(state.m_T[i][k]);
            char* cell = data + 4 * (size_t(i) * kRows + size_t(k));
            for (int b = 0; b < 4; ++b)
                cell[b] = char((bits >> (8 * b)) & 0xFF);
        }
    return bytes;
}

bool WriteFieldNpy(const CSoilState& state, const std::string& path, std::string& error) {
    return WriteFileReplacing(path, FieldNpyBytes(state), "le champ de temp\u00e9rature", error);
}

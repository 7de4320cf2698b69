/*
 * Turns temperature fields into NumPy files: a lone .npy of the state's float32 grid, or an .npz
 * of a field with the centres of its cells. NpyBytes wraps raw little-endian data in a header, and
 * the .npz path stores three such arrays in a zip. The whole file is built in memory first, then
 * handed to WriteFileReplacing.
 */
#include "files/NpyFile.h"

#include "files/OutputFile.h"
#include "files/ZipStore.h"
#include "model/FieldGrid.h"
#include "model/SoilModel.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>

namespace {

// The value's bytes, least significant first, whatever the machine's order.
template <typename Bits> void AppendLittleEndian(std::string& bytes, Bits bits) {
    // Shifting picks bytes by value, not by memory layout: 0x0102 gives 02 then 01 on any machine.
    for (size_t b = 0; b < sizeof(Bits); ++b)
        bytes += char((bits >> (8 * b)) & 0xFF);
}

std::string DoublesBytes(const std::vector<double>& values) {
    std::string bytes;
    bytes.reserve(8 * values.size());
    for (double value : values)
        AppendLittleEndian(bytes, std::bit_cast<std::uint64_t>(value));
    return bytes;
}

const char* const kFieldRole = "le champ de temp\u00e9rature";

} // namespace

std::string NpyBytes(const std::string& descr, const std::vector<size_t>& shape, const std::string& data) {
    // NumPy's own spelling of a shape: "(150, 100)", and "(150,)" for one axis.
    std::string shapeText = "(";
    for (size_t n = 0; n < shape.size(); ++n)
        shapeText += (n > 0 ? ", " : "") + std::to_string(shape[n]);
    // One axis needs the trailing comma, since "(150)" would be a plain number in Python; no axis
    // gives "()".
    shapeText += shape.size() == 1 ? ",)" : ")";
    std::string header = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shapeText + ", }";
    // Magic, version, header length, header: padded with blanks and a newline to 64 bytes.
    const size_t prefix = 6 + 2 + 2;
    // For "<f4" and (150, 100) the header is 63 characters; with the prefix 73, so 54 blanks and
    // the newline bring the total to 128.
    header.append(63 - (prefix + header.size()) % 64, ' ');
    header += '\n';

    std::string bytes = "\x93NUMPY";
    bytes += char(1);
    bytes += char(0);
    // The version 1.0 length field has two bytes and counts the padding and newline, so it is
    // taken after both are added.
    AppendLittleEndian(bytes, std::uint16_t(header.size()));
    bytes += header;
    bytes += data;
    return bytes;
}

std::string FieldNpyBytes(const CSoilState& state) {
    const int columns = state.m_T.Columns();
    const int rows = state.m_T.Rows();
    std::string data;
    data.reserve(sizeof(float) * state.m_T.Cells().size());
    // k must vary fastest: that is the C order the header declares.
    for (int i = 0; i < columns; ++i)
        for (int k = 0; k < rows; ++k)
            AppendLittleEndian(data, std::bit_cast<std::uint32_t>(state.m_T[i][k]));
    return NpyBytes("<f4", {size_t(columns), size_t(rows)}, data);
}

bool WriteFieldNpy(const CSoilState& state, const std::string& path, std::string& error) {
    return WriteFileReplacing(path, FieldNpyBytes(state), kFieldRole, error);
}

bool FieldNpzBytes(const CFieldGrid& grid, std::string& bytes, std::string& error) {
    // The temperatures must number x.size() times depth.size(), the depth index varying fastest.
    const std::vector<CZipMember> members = {
        {"temperature.npy",
         NpyBytes("<f8", {grid.x.size(), grid.depth.size()}, DoublesBytes(grid.temperature))},
        {"x.npy", NpyBytes("<f8", {grid.x.size()}, DoublesBytes(grid.x))},
        {"depth.npy", NpyBytes("<f8", {grid.depth.size()}, DoublesBytes(grid.depth))},
    };
    return StoredZipBytes(members, bytes, error);
}

bool WriteFieldNpz(const CSoilModel& model, const std::string& path, std::string& error) {
    std::string bytes;
    if (!FieldNpzBytes(FieldOnItsGrid(model), bytes, error)) {
        // The zip's bare reason is wrapped in the sentence WriteFileReplacing uses, so both
        // failures read alike.
        error = "Impossible d'\u00e9crire " + std::string(kFieldRole) + " : " + path + " (" + error + ")";
        return false;
    }
    return WriteFileReplacing(path, bytes, kFieldRole, error);
}

bool IsNpzPath(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".npz";
}

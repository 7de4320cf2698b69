#pragma once
// Fields as NumPy files. The .npy of m_T: float32 little-endian, shape (columns, rows) of the
// grid, (150, 100) by default, C order, so that np.load(f)[i, k] is cell [i][k]. The .npz of the
// field on its scheme's own cells with their centres (model/FieldGrid.h): members temperature
// (columns, rows), from the left and from the surface down, x (columns) and depth (rows), all
// float64 little-endian, in an uncompressed zip.

#include <cstddef>
#include <string>
#include <vector>

class CSoilModel;
struct CFieldGrid;
struct CSoilState;

// A .npy file of version 1.0: the header padded to a multiple of 64 bytes, then `data`, the
// array's bytes in C order. `descr` is NumPy's type ("<f4", "<f8").
std::string NpyBytes(const std::string& descr, const std::vector<size_t>& shape, const std::string& data);

// The .npy file of m_T.
std::string FieldNpyBytes(const CSoilState& state);

// Writes the file whole or not at all (see WriteFileReplacing). False, with the reason, on failure.
bool WriteFieldNpy(const CSoilState& state, const std::string& path, std::string& error);

// The .npz file of a field and its centres. False, with the reason, when it is too large for a
// zip without its 64-bit extension (4 GiB).
bool FieldNpzBytes(const CFieldGrid& grid, std::string& bytes, std::string& error);

// Writes the .npz of the model's field on its own cells, whole or not at all.
bool WriteFieldNpz(const CSoilModel& model, const std::string& path, std::string& error);

// Whether a field file's name asks for the .npz (its extension, in any case); else it is a .npy.
bool IsNpzPath(const std::string& path);

#pragma once
// The field m_T as a NumPy .npy file: float32 little-endian, shape (150, 100), C order, so that
// np.load(f)[i, k] is cell [i][k].

#include <string>

struct CSoilState;

// The file's bytes: the version 1.0 header padded to 64 bytes, then the cells.
std::string FieldNpyBytes(const CSoilState& state);

// Writes the file whole or not at all (see WriteFileReplacing). False, with the reason, on failure.
bool WriteFieldNpy(const CSoilState& state, const std::string& path, std::string& error);

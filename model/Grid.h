#pragma once
// The default grid, the original program's; a study may choose another size (CSoilParameters).

constexpr int kColumns = 150; // i, along x, from the left edge
constexpr int kRows = 100;    // k, upward, from the bottom (k = 0) to the ground surface (k = 99)
constexpr int kSurfaceRow = kRows - 1;

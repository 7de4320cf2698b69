#pragma once
// The default grid, the original program's; a study may choose another size (CSoilParameters).

constexpr int kColumns = 150; // i, along x, from the left edge
constexpr int kRows = 100;    // k, upward, from the bottom (k = 0) to the ground surface (k = 99)
constexpr int kSurfaceRow = kRows - 1;

// Position to index: the cell of `count` across `length` that holds `position` (a column from a
// distance x from the left edge, or the rows of a depth), trunc(position / length * count) in
// double. Held within +-2^24, far beyond any grid, so that a position the checks are about to
// refuse (1e30 m) converts, and indices subtract, without overflow; NaN gives 0.
inline int IndexOfPosition(float position, float length, int count) {
    constexpr double kFar = 1 << 24;
    const double index = double(position) / double(length) * count;
    if (index < -kFar)
        return -int(kFar);
    if (index > kFar)
        return int(kFar);
    return index == index ? int(index) : 0;
}

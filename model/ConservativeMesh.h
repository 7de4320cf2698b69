#pragma once
// The conservative scheme's rectilinear mesh: one axis of cell faces along x (from the left
// edge) and one along the depth (from the surface down). Every place where the boundary or the
// material changes (the walls, the floor's edges, the walls' foot, the source row, the boundaries
// between soil layers) is a face, so that each face carries one kind of flow and each cell
// holds one material.

#include <cstddef>
#include <vector>

struct CMeshAxis {
    std::vector<double> faces; // ascending, from 0 to the axis' length

    size_t Cells() const { return faces.empty() ? 0 : faces.size() - 1; }
    double Width(size_t n) const { return faces[n + 1] - faces[n]; }
    double Centre(size_t n) const { return 0.5 * (faces[n] + faces[n + 1]); }
    // The face at `position`, to a relative 1e-9 of the axis; -1 when there is none.
    long FaceAt(double position) const;
};

// A point where a face must fall, and whether the cells grow away from it from the smallest.
struct CMeshAnchor {
    double position;
    bool refined;
};

// Faces at every anchor (0 and `length` are always faces). Next to a refined anchor the cells
// are `minCell` wide and each one further is `growth` times the one before, up to `maxCell`;
// each segment between two anchors is then scaled to fit exactly. False when the axis would
// hold more than `maxCells` cells.
bool GradedAxis(double length, std::vector<CMeshAnchor> anchors, double minCell, double maxCell, double growth,
                size_t maxCells, CMeshAxis& axis);

// `cells` cells of even width within each segment between two anchors, shared out over the
// segments in proportion to their lengths (at least one each): as near to a uniform grid as
// the anchors allow.
bool UniformAxis(double length, std::vector<CMeshAnchor> anchors, int cells, CMeshAxis& axis);

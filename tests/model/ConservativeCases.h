#pragma once
// Hand-written cases of the conservative scheme, shared by its tests.
#include "model/ConservativeScheme.h"

#include <gtest/gtest.h>

// A vertical column of soil whose sides carry no heat: no floor, no walls, no source.
inline CConservativeProblem Column(double depth, double width = 1.0) {
    CConservativeProblem p;
    p.lengthX = width;
    p.lengthY = depth;
    p.floorX1 = p.floorX2 = width; // on the right edge: no floor
    p.walls = false;
    p.insulatedSides = true;
    return p;
}

inline void Build(CConservativeScheme& scheme, const CConservativeProblem& problem, const CMeshOptions& mesh,
                  double dt) {
    CMeshAxis x, depth;
    ASSERT_TRUE(BuildConservativeMesh(problem, mesh, x, depth));
    ASSERT_TRUE(scheme.Build(problem, x, depth, dt));
}

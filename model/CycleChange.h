#pragma once
// What ends a run: the change of the floor heat from one cycle to the next. Both schemes and the
// periodic solves test it, so it lives apart from either.

// The relative change of a cycle's floor heat from the cycle before, |previous - latest| / |latest|
// in double: the convergence test's. A latest floor heat of exactly 0 counts as 1 J, as the cycle
// end stores it. The original scheme gives it its stored floats, the conservative one its doubles.
double FloorHeatChange(double previous, double latest);

#pragma once
// The conservative scheme: cell-centred finite volumes on a rectilinear mesh, in double
// precision, in which every heat flow is a flux through a face, so that the heat the cells
// store changes by exactly what the faces and the sources carry in, to round-off.
//
// Faces: between two cells, the series resistance of their two halves, each half over its own
// layer's λ, and, where a wall crosses it, 1/wall_h in series; the floor, 1/h + the floor's
// insulation + half a cell over λ to the room; the outdoor surface, half a cell over λ to the
// air, with 1/surfaceH in series when it exchanges with it; the bottom and the sides, half a
// cell over λ to their fixed temperature, or no face where they carry no heat. Each line source
// is shared bilinearly between the (up to four) cells whose centres surround it; the sun the
// outdoor surface absorbs and the bottom's flux are sources too.
//
// Time steps: C dT/dt = b - K T, C the cells' heat capacities, K the conductances. A
// Crank-Nicolson step of dt and a backward-Euler step of dt/2 both solve
//   (C + dt/2 K) y = C T + dt/2 b,
// the first then taking T' = 2y - T, the second T' = y: one factorisation serves both, and the
// backward-Euler halves damp the start after a jump of the forcing.

#include "model/ConservativeMesh.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct CSoilParameters;

// The continuum problem, in SI units.
struct CConservativeProblem {
    double lengthX = 16.0, lengthY = 10.0; // m
    double conductivity = 0.33;             // W/m/K
    double volumetricHeat = 1500.0 * 835.0; // J/m³/K
    // Horizontal layers from the surface down, each with a face at its foot; the last one fills
    // the domain (its thickness is not read). Empty: the soil above throughout.
    struct CLayer {
        double thickness, conductivity, volumetricHeat; // m, W/m/K, J/m³/K
    };
    std::vector<CLayer> layers;
    double groundTemperature = 14.0;        // °C, bottom and sides
    double initialTemperature = 14.0;       // °C
    // The floor is the surface between floorX1 and floorX2; the rest of it is outdoors.
    double floorX1 = 5.0, floorX2 = 11.0; // m
    double floorH = 1.0;                   // W/m²/K
    double floorInsulation = 0.0;          // m²K/W: an insulating layer without storage under the floor
    double roomTemperature = 20.0;         // °C
    // Walls at floorX1 and floorX2, from the surface down to wallDepth.
    bool walls = true;
    double wallDepth = 1.0; // m
    double wallH = 0.1;     // W/m²/K
    std::vector<double> sourceX; // m, each source taking an equal share of the power
    double sourceDepth = 1.0;    // m
    // The outdoor surface: at the air's temperature (surfaceH = 0), or exchanging with the air
    // through surfaceH and absorbing solarAbsorptance times the global horizontal irradiance.
    double surfaceH = 0.0;         // W/m²/K
    double solarAbsorptance = 0.0; // of the irradiance, 0 to 1
    // Sides that carry no heat (symmetry planes); a bottom at groundTemperature, or carrying no
    // heat but bottomFlux (W/m², into the domain: the geothermal flux).
    bool insulatedSides = false;
    bool fixedBottom = true;
    double bottomFlux = 0.0;
    // For one-dimensional cases: a surface and bottom that carry no heat, and a right side at a
    // temperature of its own.
    bool insulatedSurfaceAndBottom = false;
    std::optional<double> rightTemperature;
};

// What drives a step: the air outdoors, the source's power and the sun.
struct CConservativeForcing {
    double extTemp = 0.0;    // °C
    double power = 0.0;      // W per metre of section
    double irradiance = 0.0; // W/m², global horizontal
};

struct CMeshOptions {
    bool graded = true;
    int columns = 150, rows = 100; // uniform
    double minCell = 0.04, maxCell = 1.0, growth = 1.4; // graded, m and ratio
};

// The two kinds of mesh, for cases written by hand (tests, validation).
inline CMeshOptions GradedMesh(double minCell, double maxCell, double growth) {
    CMeshOptions m;
    m.minCell = minCell, m.maxCell = maxCell, m.growth = growth;
    return m;
}
inline CMeshOptions UniformMesh(int columns, int rows) {
    CMeshOptions m;
    m.graded = false, m.columns = columns, m.rows = rows;
    return m;
}

// The largest mesh a run may build: its factors stay within a few hundred megabytes.
constexpr size_t kMaxConservativeCells = 250000;

CConservativeProblem ConservativeProblemOf(const CSoilParameters& parameters);
CMeshOptions MeshOptionsOf(const CSoilParameters& parameters);
// False when the mesh cannot be built (or is too large).
bool BuildConservativeMesh(const CConservativeProblem& problem, const CMeshOptions& options, CMeshAxis& x,
                           CMeshAxis& depth);

// Heat carried into the ground, J per metre of section, each flow positive into the ground.
// `outdoor` is what the air gives the outdoor surface, `solar` what the surface absorbs of the
// sun, `geothermal` the bottom's prescribed flux.
struct CConservativeFlows {
    double source = 0.0, floor = 0.0, outdoor = 0.0, bottom = 0.0, left = 0.0, right = 0.0;
    double solar = 0.0, geothermal = 0.0;
    double Total() const { return source + floor + outdoor + bottom + left + right + solar + geothermal; }
    void Add(const CConservativeFlows& other);
};

class CConservativeScheme {
  public:
    CConservativeScheme();
    ~CConservativeScheme();
    CConservativeScheme(const CConservativeScheme&) = delete;
    CConservativeScheme& operator=(const CConservativeScheme&) = delete;

    // Assembles and factorises for steps of dt; the field starts at the initial temperature.
    bool Build(const CConservativeProblem& problem, const CMeshAxis& x, const CMeshAxis& depth, double dt);
    // Refactorises for another dt, the field kept.
    bool SetTimeStep(double dt);
    double TimeStep() const { return m_dt; }

    // One step with the forcing held over it: Crank-Nicolson over dt, or (damped) backward Euler
    // over dt/2. Adds the flows of the step to *flows when given, and the step's duration times
    // the field at its middle (its time integral) to *fieldIntegral when given.
    void Advance(bool damped, const CConservativeForcing& forcing, CConservativeFlows* flows = nullptr,
                 std::vector<double>* fieldIntegral = nullptr);
    // The steady field under constant forcing (factorises K once, on first use).
    bool Steady(const CConservativeForcing& forcing, std::vector<double>& field);
    // The flows per second of `field` under this forcing.
    CConservativeFlows Flows(const std::vector<double>& field, const CConservativeForcing& forcing) const;
    // The same without the sun.
    void Advance(bool damped, double extTemp, double power, CConservativeFlows* flows = nullptr,
                 std::vector<double>* fieldIntegral = nullptr) {
        Advance(damped, CConservativeForcing{extTemp, power, 0.0}, flows, fieldIntegral);
    }
    bool Steady(double extTemp, double power, std::vector<double>& field) {
        return Steady(CConservativeForcing{extTemp, power, 0.0}, field);
    }
    CConservativeFlows Flows(const std::vector<double>& field, double extTemp, double power) const {
        return Flows(field, CConservativeForcing{extTemp, power, 0.0});
    }

    const std::vector<double>& Field() const { return m_T; }
    void SetField(const std::vector<double>& field) { m_T = field; }
    double StoredHeat() const; // J per metre, Σ C T
    double StoredHeat(const std::vector<double>& field) const;

    const CMeshAxis& X() const { return m_x; }
    const CMeshAxis& Depth() const { return m_z; }
    size_t Cell(size_t i, size_t j) const { return i * m_z.Cells() + j; } // j from the surface down
    size_t Cells() const { return m_T.size(); }
    // Bilinear between the cell centres, held at the outermost centres.
    double Interpolate(const std::vector<double>& field, double x, double depth) const;

  private:
    struct CBoundaryFace {
        size_t cell;
        double conductance; // W/m/K, per metre of section
        // The outdoor surface's: m² per metre of section of the sun it absorbs that reaches the
        // cell; the rest of its width's goes back to the air.
        double sunlit = 0.0;
    };
    struct CFactors;
    bool Factorise();
    double RightTemperature() const { return m_problem.rightTemperature.value_or(m_problem.groundTemperature); }
    double Flow(const std::vector<CBoundaryFace>& faces, const std::vector<double>& field, double outside) const;

    CConservativeProblem m_problem;
    CMeshAxis m_x, m_z;
    double m_dt = 0.0;
    std::vector<double> m_T;
    std::vector<double> m_capacity; // J/K per metre: ρc times the cell's area
    std::vector<double> m_source;   // each cell's share of the power
    std::vector<CBoundaryFace> m_floor, m_outdoor, m_bottom, m_left, m_right;
    // m² per metre of section: the sun the outdoor surface absorbs, the part of it that reaches
    // the cells, and the width of a bottom that takes the prescribed flux.
    double m_sunAbsorbed = 0.0, m_sunDown = 0.0, m_fluxWidth = 0.0;
    std::unique_ptr<CFactors> m_factors;
};

// The schedule on the scheme's clock: time counts half-steps of dt/2, every row starts at a
// whole half-step and the cycle ends at the end row's hour exactly.
struct CConservativeClock {
    struct CRow {
        long start = 0; // half-steps from the cycle start
        double power = 0.0, extTemp = 0.0;
        size_t index = 0; // in the schedule
        double irradiance = 0.0; // W/m²
        CConservativeForcing Forcing() const { return {extTemp, power, irradiance}; }
    };
    double halfStep = 0.0; // s
    long end = 0;          // half-steps of a cycle
    std::vector<CRow> rows;

    // From the schedule's rows up to its first end row (power and temperature 999), with a
    // half-step as near dt/2 as the rows' hours allow without exceeding it. Before the first
    // row's hour the last row of the cycle holds, as it does the cycle before. False when no
    // end row closes a cycle of positive length.
    // `irradiance`, when it has a value a row, is the sun's (W/m²).
    bool Plan(const std::vector<float>& hours, const std::vector<float>& power, const std::vector<float>& extTemp,
              double dt, const std::vector<float>& irradiance = {});
    // The row in force at half-step u of a cycle.
    const CRow& RowAt(long u) const;
    // Whether the step from half-step u is a damped half (just after a row starts, or before one
    // that starts mid-step) rather than a whole step.
    bool DampedAt(long u) const;
    // The forcing's time means over a cycle.
    CConservativeForcing Means() const;
    void Means(double* power, double* extTemp) const;

  private:
    // The first row that starts after half-step u, or the end of the rows.
    const CRow* After(long u) const;
};

// One cycle of the clock from the scheme's field, at the clock's step: the flows of the cycle, and the field's time
// integral over it when asked for.
void RunConservativeCycle(CConservativeScheme& scheme, const CConservativeClock& clock, CConservativeFlows* flows,
                          std::vector<double>* fieldIntegral = nullptr);

// The periodic state. For this linear problem the cycle's mean field at the periodic state is
// the steady field under the cycle-mean forcing, so the search starts from that field and moves
// each cycle's end by the distance of the cycle's mean field from it, which removes the slow
// modes (those a cycle barely changes) at once; the fast ones die within a cycle.
struct CConservativePeriodicOptions {
    double floorHeatTolerance = 1e-6; // relative distance of the cycle's floor heat from the periodic one
    double maxCellChange = 1e-6;      // K, over a cycle
    int maxCycles = 200;
};
struct CConservativePeriodicResult {
    bool periodic = false;
    int cycles = 0;
    double floorHeat = 0.0;         // J per metre, of the last cycle
    double previousFloorHeat = 0.0; // of the cycle before
    double cycleChange = 0.0;       // relative change between the two
    double maxCellChange = 0.0;     // K, over the last cycle
    long steps = 0;
    std::vector<double> start;     // the field at the start of the last cycle
    CConservativeFlows flows;      // of the last cycle
    double storageChange = 0.0;    // J per metre, over the last cycle
};

// The search one cycle at a time, so that a caller may stop it or let others in between.
class CConservativePeriodicSearch {
  public:
    // False when the steady field cannot be found.
    bool Start(CConservativeScheme& scheme, const CConservativeClock& clock, const CConservativePeriodicOptions& options);
    // Runs one cycle; false once the state is periodic or the cap of cycles is reached.
    bool Cycle();
    const CConservativePeriodicResult& Result() const { return m_result; }

  private:
    CConservativeScheme* m_scheme = nullptr;
    const CConservativeClock* m_clock = nullptr;
    CConservativePeriodicOptions m_options;
    static constexpr size_t kAndersonDepth = 6;
    std::vector<double> m_steady, m_next, m_integral;
    double m_periodicFloorHeat = 0.0; // J per metre: the cycle's length times the mean-forcing floor flux
    long m_stepsPerCycle = 0;
    CConservativePeriodicResult m_result;
    // The mixing's history: differences of the corrected map g and of its residual g - start.
    struct CDifference {
        std::vector<double> g, residual;
    };
    std::vector<CDifference> m_history;
    std::vector<double> m_previousG, m_previousResidual;
    bool m_hasPrevious = false;
};

CConservativePeriodicResult FindConservativePeriodic(CConservativeScheme& scheme, const CConservativeClock& clock,
                                                     const CConservativePeriodicOptions& options);
// The floor heat of one cycle at the periodic state: the cycle's length times the steady floor
// flux under the cycle-mean forcing, J per metre.
double PeriodicFloorHeat(CConservativeScheme& scheme, const CConservativeClock& clock);

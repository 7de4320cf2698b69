/*
 * Solves heat conduction in a vertical section of soil by finite volumes, so that the heat
 * crossing the faces accounts exactly for the change in the cells. Build turns the problem and its
 * mesh into capacities C, a symmetric conductance matrix K and a load b that is linear in the
 * forcing; Advance then solves one implicit step with a stored factorisation, and Steady solves K
 * T = b. The clock divides a schedule into half-steps and says which row holds and which steps are
 * damped. RunConservativeCycle joins the two, and the periodic search repeats cycles from
 * corrected starts until the end matches the start. Build must succeed before a field is advanced,
 * and the step must be set from the clock.
 */
#include "model/ConservativeScheme.h"

#include "model/CycleChange.h"
#include "model/SoilParameters.h"
#include "model/SparseLdlt.h"

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>

namespace {

// The cell whose centre is at or left of `position` and the weight of the next one, between
// the centres of cells first … last; held at those ends.
void Bracket(const CMeshAxis& axis, double position, size_t first, size_t last, size_t* cell, double* next) {
    // Also covers a span of a single cell, where there is no second centre to divide by.
    if (position <= axis.Centre(first) || first == last) {
        *cell = first;
        *next = 0.0;
        return;
    }
    if (position >= axis.Centre(last)) {
        *cell = last;
        *next = 0.0;
        return;
    }
    size_t lo = first, hi = last; // centre(lo) < position < centre(hi)
    // Bisection keeps centre(lo) <= position < centre(hi), so it ends with neighbouring cells and
    // a weight from 0 up to but not including 1.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        (axis.Centre(mid) <= position ? lo : hi) = mid;
    }
    *cell = lo;
    *next = (position - axis.Centre(lo)) / (axis.Centre(lo + 1) - axis.Centre(lo));
}

// The depths of the faces between layers, from the surface down.
std::vector<double> LayerBoundaries(const CConservativeProblem& problem) {
    std::vector<double> boundaries;
    double foot = 0.0;
    // The last layer's thickness is not used: it reaches down to the mesh's bottom. Layers of 0.5,
    // 1 and 2 m give boundaries at 0.5 and 1.5 m; one layer or none gives no boundary.
    for (size_t n = 0; n + 1 < problem.layers.size(); ++n)
        boundaries.push_back(foot += problem.layers[n].thickness);
    return boundaries;
}

// Each row's λ and ρc: those of the layer that holds its centre (a row lies within one layer,
// the layers' boundaries being faces).
void RowMaterials(const CConservativeProblem& problem, const CMeshAxis& depth, std::vector<double>& conductivity,
                  std::vector<double>& volumetricHeat) {
    conductivity.assign(depth.Cells(), problem.conductivity);
    volumetricHeat.assign(depth.Cells(), problem.volumetricHeat);
    if (problem.layers.empty())
        return;
    const std::vector<double> boundaries = LayerBoundaries(problem);
    for (size_t j = 0; j < depth.Cells(); ++j) {
        // The number of boundaries at or above the centre is the layer's index: with boundaries at
        // 0.5 and 1.5 m, a centre at 1.0 m has one above it and takes layer 1, the second.
        const size_t layer =
            size_t(std::upper_bound(boundaries.begin(), boundaries.end(), depth.Centre(j)) - boundaries.begin());
        conductivity[j] = problem.layers[layer].conductivity;
        volumetricHeat[j] = problem.layers[layer].volumetricHeat;
    }
}

} // namespace

// What Build assembles and the solves reuse. The whole load is b = ground + outdoor * extTemp +
// sun * irradiance + source * power, so a change of forcing needs no new matrix. `step` holds the
// factors of C + dt/2 K and depends on the time step; `steady` holds those of K alone and is made
// on first use.
struct CConservativeScheme::CFactors {
    Eigen::SparseMatrix<double> conductance; // K
    CSparseLdlt step;
    std::unique_ptr<CSparseLdlt> steady;
    std::vector<double> rhs, y; // a step's scratch
    Eigen::VectorXd ground;  // b's part from the fixed temperatures and the room
    Eigen::VectorXd outdoor; // b's part per °C outdoors
    Eigen::VectorXd sun;     // b's part per W/m² of irradiance
};

void CConservativeFlows::Add(const CConservativeFlows& o) {
    source += o.source;
    floor += o.floor;
    outdoor += o.outdoor;
    bottom += o.bottom;
    left += o.left;
    right += o.right;
    solar += o.solar;
    geothermal += o.geothermal;
}

CConservativeProblem ConservativeProblemOf(const CSoilParameters& p) {
    CConservativeProblem problem;
    problem.lengthX = p.lengthX;
    problem.lengthY = p.lengthY;
    problem.conductivity = p.conductivity;
    problem.volumetricHeat = double(p.density) * p.heatCapacity;
    problem.groundTemperature = p.groundTemperature;
    problem.initialTemperature = p.groundTemperature;
    problem.floorX1 = p.wallX1;
    problem.floorX2 = p.wallX2;
    problem.floorH = p.floorH;
    // A resistance in m²K/W, put in series with the floor's surface coefficient: 0.1 m at 0.04
    // W/mK gives 2.5. No thickness means no resistance, and the conductivity is then not divided
    // by.
    problem.floorInsulation = p.floorInsulationThickness > 0.0f
                                  ? double(p.floorInsulationThickness) / p.floorInsulationConductivity
                                  : 0.0;
    for (const CSoilLayer& layer : p.layers)
        problem.layers.push_back({layer.thickness, layer.conductivity, double(layer.density) * layer.heatCapacity});
    problem.roomTemperature = p.roomTemperature;
    problem.walls = true;
    problem.wallDepth = p.wallDepth;
    problem.wallH = p.wallH;
    problem.sourceDepth = p.sourceDepth;
    problem.surfaceH = p.surfaceH;
    problem.solarAbsorptance = p.solarAbsorptance;
    problem.insulatedSides = p.sides == int(CSides::Adiabatic);
    problem.fixedBottom = p.bottom == int(CBottom::Fixed);
    problem.bottomFlux = p.bottom == int(CBottom::Flux) ? p.bottomFlux : 0.0;
    // The points divide the span between the walls into equal parts, with none on a wall: walls at
    // 2 and 8 m with two points give 4 and 6 m.
    for (int n = 1; n <= p.sourcePoints; ++n)
        problem.sourceX.push_back(double(p.wallX1) + n * (double(p.wallX2) - p.wallX1) / (p.sourcePoints + 1));
    return problem;
}

CMeshOptions MeshOptionsOf(const CSoilParameters& p) {
    CMeshOptions options;
    options.graded = p.meshKind == int(CMeshKind::Graded);
    options.columns = p.columns;
    options.rows = p.rows;
    options.minCell = p.meshMinCell;
    options.maxCell = p.meshMaxCell;
    options.growth = p.meshGrowth;
    return options;
}

// Collects the places that must be faces, then builds x before the depth. Build relies on the
// walls and their foot being found among these faces. Layer boundaries are not refined, as the
// material changes there but no heat enters.
bool BuildConservativeMesh(const CConservativeProblem& problem, const CMeshOptions& options, CMeshAxis& x,
                           CMeshAxis& depth) {
    std::vector<CMeshAnchor> alongX = {{problem.floorX1, true}, {problem.floorX2, true}};
    std::vector<CMeshAnchor> down = {{0.0, true}};
    if (problem.walls)
        down.push_back({problem.wallDepth, true});
    if (!problem.sourceX.empty())
        down.push_back({problem.sourceDepth, true});
    for (const double boundary : LayerBoundaries(problem))
        down.push_back({boundary, false});
    if (!options.graded) {
        if (size_t(options.columns) * size_t(options.rows) > kMaxConservativeCells)
            return false;
        return UniformAxis(problem.lengthX, alongX, options.columns, x) &&
               UniformAxis(problem.lengthY, down, options.rows, depth);
    }
    if (!GradedAxis(problem.lengthX, alongX, options.minCell, options.maxCell, options.growth, kMaxConservativeCells,
                    x))
        return false;
    // The depth may use only what the columns leave of the cell limit: with 100 columns, a
    // hundredth of it.
    const size_t rows = kMaxConservativeCells / x.Cells();
    return GradedAxis(problem.lengthY, down, options.minCell, options.maxCell, options.growth, rows, depth) &&
           x.Cells() * depth.Cells() <= kMaxConservativeCells;
}

CConservativeScheme::CConservativeScheme() = default;
CConservativeScheme::~CConservativeScheme() = default;

// Replaces everything from an earlier build, including the field, which restarts at the initial
// temperature, and both factorisations. False when the mesh is empty, a wall or its foot is not on
// a face, or the step's matrix cannot be factorised.
bool CConservativeScheme::Build(const CConservativeProblem& problem, const CMeshAxis& x, const CMeshAxis& depth,
                                double dt) {
    m_problem = problem;
    m_x = x;
    m_z = depth;
    const size_t nx = m_x.Cells(), nz = m_z.Cells();
    if (nx == 0 || nz == 0)
        return false;
    std::vector<double> lambda, heat;
    RowMaterials(problem, m_z, lambda, heat);
    m_T.assign(nx * nz, problem.initialTemperature);
    m_capacity.assign(nx * nz, 0.0);
    m_source.assign(nx * nz, 0.0);
    m_floor.clear(), m_outdoor.clear(), m_bottom.clear(), m_left.clear(), m_right.clear();
    m_factors = std::make_unique<CFactors>();

    // Without walls these stay -1, which no interior face index equals, so the test in the loop
    // below adds no wall resistance.
    const long wall1 = problem.walls ? m_x.FaceAt(problem.floorX1) : -1;
    const long wall2 = problem.walls ? m_x.FaceAt(problem.floorX2) : -1;
    const long foot = problem.walls ? m_z.FaceAt(problem.wallDepth) : -1;
    if (problem.walls && (wall1 < 0 || wall2 < 0 || foot < 0))
        return false;

    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(nx * nz * 5);
    std::vector<double> diagonal(nx * nz, 0.0);
    // Adds one conductance between two cells. The equal off-diagonal entries make K symmetric, and
    // what one cell loses the other gains, so interior faces cancel out of the total heat.
    const auto connect = [&](size_t a, size_t b, double g) {
        entries.emplace_back(long(a), long(b), -g);
        entries.emplace_back(long(b), long(a), -g);
        diagonal[a] += g;
        diagonal[b] += g;
    };
    for (size_t i = 0; i < nx; ++i)
        for (size_t j = 0; j < nz; ++j) {
            const size_t c = Cell(i, j);
            m_capacity[c] = heat[j] * m_x.Width(i) * m_z.Width(j);
            if (i + 1 < nx) {
                // Resistance from centre to centre per m² of face. Cells 0.1 and 0.3 m wide at λ =
                // 2 give 0.5 * 0.4 / 2 = 0.1 m²K/W; a wall with wallH = 0.5 adds 2, and a row 0.2
                // m high then conducts 0.2 / 2.1 = 0.095 W/K per metre.
                double resistance = 0.5 * (m_x.Width(i) + m_x.Width(i + 1)) / lambda[j];
                const long face = long(i) + 1;
                // Face i + 1 is the right side of cell i. Only rows above the foot meet the wall;
                // below it the soil is continuous.
                if ((face == wall1 || face == wall2) && long(j) < foot)
                    resistance += 1.0 / problem.wallH;
                connect(c, Cell(i + 1, j), m_z.Width(j) / resistance);
            }
            // Vertical neighbours may lie in different layers, so their half cells are added as
            // resistances in series. Two 0.2 m cells with λ of 1 and 3 give 0.1 + 0.033 m²K/W, or
            // 7.5 W/K per m² of face, where averaging the two λ would give 10.
            if (j + 1 < nz)
                connect(c, Cell(i, j + 1),
                        m_x.Width(i) / (0.5 * m_z.Width(j) / lambda[j] + 0.5 * m_z.Width(j + 1) / lambda[j + 1]));
        }
    const double halfTop = 0.5 * m_z.Width(0) / lambda[0];
    // A surface that exchanges with the air has no heat capacity: of the sun it absorbs, the part
    // (1/h) / (1/h + half a cell over λ) goes down into the cell, the rest back to the air. A
    // clamped surface gives it all to the air.
    const bool exchanges = problem.surfaceH > 0.0;
    const double airResistance = exchanges ? 1.0 / problem.surfaceH : 0.0;
    const double absorptance = exchanges ? problem.solarAbsorptance : 0.0;
    // With surfaceH = 20 and half a cell of 0.05 m²K/W, airResistance is 0.05 too and `down` is
    // 0.5: of 300 W/m² absorbed, 150 enter the cell.
    const double down = exchanges ? airResistance / (airResistance + halfTop) : 0.0;
    m_sunAbsorbed = m_sunDown = m_fluxWidth = 0.0;
    // An insulated surface and bottom get no boundary faces at all, and m_fluxWidth stays 0, so
    // Flows reports no geothermal heat either.
    for (size_t i = 0; i < nx && !problem.insulatedSurfaceAndBottom; ++i) {
        const double centre = m_x.Centre(i), width = m_x.Width(i);
        // The floor's edges being faces, a cell's centre settles whether its whole top lies under
        // the floor or outdoors.
        if (centre > problem.floorX1 && centre < problem.floorX2) {
            m_floor.push_back({Cell(i, 0), width / (1.0 / problem.floorH + problem.floorInsulation + halfTop)});
        } else {
            m_outdoor.push_back({Cell(i, 0), width / (airResistance + halfTop), absorptance * down * width});
            m_sunAbsorbed += absorptance * width;
            m_sunDown += absorptance * down * width;
        }
        // A fixed bottom exchanges heat through half a cell. Otherwise the flux is prescribed, and
        // only the width it enters through is needed for the flows.
        if (problem.fixedBottom)
            m_bottom.push_back({Cell(i, nz - 1), width / (0.5 * m_z.Width(nz - 1) / lambda[nz - 1])});
        else
            m_fluxWidth += width;
    }
    if (!problem.insulatedSides)
        for (size_t j = 0; j < nz; ++j) {
            m_left.push_back({Cell(0, j), m_z.Width(j) / (0.5 * m_x.Width(0) / lambda[j])});
            m_right.push_back({Cell(nx - 1, j), m_z.Width(j) / (0.5 * m_x.Width(nx - 1) / lambda[j])});
        }

    Eigen::VectorXd& ground = m_factors->ground;
    Eigen::VectorXd& outdoor = m_factors->outdoor;
    Eigen::VectorXd& sun = m_factors->sun;
    ground.setZero(long(nx * nz));
    outdoor.setZero(long(nx * nz));
    sun.setZero(long(nx * nz));
    // A face with conductance g to an outside temperature adds g to the diagonal and g times that
    // temperature to the load. The outdoor faces keep their load per degree, since that
    // temperature changes with the schedule.
    for (const CBoundaryFace& f : m_floor)
        diagonal[f.cell] += f.conductance, ground[long(f.cell)] += f.conductance * problem.roomTemperature;
    for (const CBoundaryFace& f : m_outdoor)
        diagonal[f.cell] += f.conductance, outdoor[long(f.cell)] += f.conductance, sun[long(f.cell)] += f.sunlit;
    // A prescribed flux does not depend on the cell's temperature, so it goes into the load and
    // leaves the matrix alone. It is summed over the same widths as m_fluxWidth, which keeps the
    // reported flow equal to the heat put in.
    if (!problem.fixedBottom && !problem.insulatedSurfaceAndBottom)
        for (size_t i = 0; i < nx; ++i)
            ground[long(Cell(i, nz - 1))] += problem.bottomFlux * m_x.Width(i);
    for (const auto* faces : {&m_bottom, &m_left, &m_right})
        for (const CBoundaryFace& f : *faces)
            diagonal[f.cell] += f.conductance,
                ground[long(f.cell)] += f.conductance * (faces == &m_right ? RightTemperature() : problem.groundTemperature);
    // The diagonal is entered last, once the interior and boundary conductances have all been
    // added to it.
    for (size_t c = 0; c < nx * nz; ++c)
        entries.emplace_back(long(c), long(c), diagonal[c]);
    m_factors->conductance.resize(long(nx * nz), long(nx * nz));
    m_factors->conductance.setFromTriplets(entries.begin(), entries.end());

    // Sources: bilinear between the centres around each, within the span between the walls (or
    // the floor's edges) that holds it, so that no share crosses a wall.
    const double share = problem.sourceX.empty() ? 0.0 : 1.0 / double(problem.sourceX.size());
    for (const double xs : problem.sourceX) {
        // The span of cells the source may feed. Bracket holds at its ends, so a source within
        // half a cell of a wall goes wholly into the cell on its own side.
        size_t first = 0, last = nx - 1;
        if (problem.walls) {
            if (xs < problem.floorX1)
                last = size_t(wall1) - 1;
            else if (xs > problem.floorX2)
                first = size_t(wall2);
            else
                first = size_t(wall1), last = size_t(wall2) - 1;
        }
        size_t i, j;
        double wi, wj;
        Bracket(m_x, xs, first, last, &i, &wi);
        Bracket(m_z, problem.sourceDepth, 0, nz - 1, &j, &wj);
        // The four weights add up to `share`, so the points together deposit exactly the power
        // given. With two points, wi = 0.25 and wj = 0.5, the cells get 0.1875, 0.0625, 0.1875 and
        // 0.0625, half in all. A zero weight is skipped because its neighbour may lie outside the
        // span or the mesh.
        m_source[Cell(i, j)] += share * (1.0 - wi) * (1.0 - wj);
        if (wi > 0.0)
            m_source[Cell(i + 1, j)] += share * wi * (1.0 - wj);
        if (wj > 0.0)
            m_source[Cell(i, j + 1)] += share * (1.0 - wi) * wj;
        if (wi > 0.0 && wj > 0.0)
            m_source[Cell(i + 1, j + 1)] += share * wi * wj;
    }
    m_dt = dt;
    return Factorise();
}

// Factorises C + dt/2 K, the one matrix behind both kinds of step: a trapezoidal step of dt and an
// implicit Euler step of dt/2. False for a step that is not positive, NaN included, or before
// Build.
bool CConservativeScheme::Factorise() {
    if (!(m_dt > 0.0) || !m_factors)
        return false;
    Eigen::SparseMatrix<double> system = m_factors->conductance * (0.5 * m_dt);
    // Each diagonal entry already exists in K, so this adds to stored values and inserts none.
    for (size_t c = 0; c < m_capacity.size(); ++c)
        system.coeffRef(long(c), long(c)) += m_capacity[c];
    return m_factors->step.Factorise(system);
}

// An unchanged step keeps the factors, so callers may set it before every cycle at no cost.
bool CConservativeScheme::SetTimeStep(double dt) {
    if (dt == m_dt)
        return true;
    m_dt = dt;
    return Factorise();
}

// Advances the field by dt, or by dt/2 when damped, with the forcing held constant. Both solve (C
// + dt/2 K) y = C T + dt/2 b. `flows` and `fieldIntegral` are added to and not cleared, so the
// caller zeroes them at the start of a cycle; either may be null.
void CConservativeScheme::Advance(bool damped, const CConservativeForcing& forcing, CConservativeFlows* flows,
                                  std::vector<double>* fieldIntegral) {
    const long n = long(m_T.size());
    const double half = 0.5 * m_dt;
    std::vector<double>& rhs = m_factors->rhs;
    std::vector<double>& y = m_factors->y;
    rhs.resize(size_t(n));
    y.resize(size_t(n));
    const Eigen::VectorXd& ground = m_factors->ground;
    const Eigen::VectorXd& outdoor = m_factors->outdoor;
    const Eigen::VectorXd& sun = m_factors->sun;
    const double extTemp = forcing.extTemp, power = forcing.power, irradiance = forcing.irradiance;
    for (long c = 0; c < n; ++c)
        rhs[size_t(c)] = m_capacity[size_t(c)] * m_T[size_t(c)] +
                         half * (ground[c] + outdoor[c] * extTemp + m_source[size_t(c)] * power + sun[c] * irradiance);
    m_factors->step.Solve(rhs.data(), y.data());
    // The change of stored heat is C (new - old) = duration * (b - K y) in both cases: the damped
    // step moves by y - T over dt/2, the full one by twice that over dt.
    const double duration = damped ? half : m_dt;
    // The flows over the step are those of y held over it: y is the field the step's implicit
    // part takes, so they are exactly the change of the stored heat.
    if (flows != nullptr || fieldIntegral != nullptr) {
        if (flows != nullptr) {
            CConservativeFlows f = Flows(y, forcing);
            f.source *= duration, f.floor *= duration, f.outdoor *= duration;
            f.bottom *= duration, f.left *= duration, f.right *= duration;
            f.solar *= duration, f.geothermal *= duration;
            flows->Add(f);
        }
        if (fieldIntegral != nullptr) {
            fieldIntegral->resize(size_t(n), 0.0);
            for (long c = 0; c < n; ++c)
                (*fieldIntegral)[size_t(c)] += duration * y[size_t(c)];
        }
    }
    // In a full step y is the mean of the old and new fields, hence 2y - T: a cell at 10 with y =
    // 12 ends at 14, or at 12 when damped. The full step is second-order accurate but hardly damps
    // the fastest modes, which would ring after a jump in the forcing; the damped one removes
    // them.
    for (long c = 0; c < n; ++c)
        m_T[size_t(c)] = damped ? y[size_t(c)] : 2.0 * y[size_t(c)] - m_T[size_t(c)];
}

// The field that a constant forcing would settle to, from K T = b. The scheme's own field is
// untouched. K does not contain the time step, so its factors outlast SetTimeStep and go only with
// the next Build. With no face to a given temperature K is singular, as any constant could be
// added to the solution.
bool CConservativeScheme::Steady(const CConservativeForcing& forcing, std::vector<double>& field) {
    if (!m_factors)
        return false;
    if (!m_factors->steady) {
        m_factors->steady = std::make_unique<CSparseLdlt>();
        m_factors->steady->Factorise(m_factors->conductance);
    }
    if (!m_factors->steady->Factorised())
        return false;
    const long n = long(m_T.size());
    std::vector<double> b(static_cast<size_t>(n));
    for (long c = 0; c < n; ++c)
        b[size_t(c)] = m_factors->ground[c] + m_factors->outdoor[c] * forcing.extTemp +
                       m_source[size_t(c)] * forcing.power + m_factors->sun[c] * forcing.irradiance;
    field.resize(size_t(n));
    m_factors->steady->Solve(b.data(), field.data());
    return true;
}

// Heat entering the soil through a set of faces, in W per metre: positive when the outside is
// warmer than the cell. An empty set gives 0.
double CConservativeScheme::Flow(const std::vector<CBoundaryFace>& faces, const std::vector<double>& field,
                                 double outside) const {
    double sum = 0.0;
    for (const CBoundaryFace& f : faces)
        sum += f.conductance * (outside - field[f.cell]);
    return sum;
}

// The rates for one field and forcing, all positive into the soil. Advance passes its y, not the
// field at either end of the step, as only y makes the flows add up to the stored change.
CConservativeFlows CConservativeScheme::Flows(const std::vector<double>& field, const CConservativeForcing& forcing) const {
    CConservativeFlows f;
    double deposited = 0.0;
    for (const double s : m_source)
        deposited += s;
    f.source = deposited * forcing.power;
    f.floor = Flow(m_floor, field, m_problem.roomTemperature);
    // The air takes back the absorbed sun that does not reach the cells.
    f.outdoor = Flow(m_outdoor, field, forcing.extTemp) - (m_sunAbsorbed - m_sunDown) * forcing.irradiance;
    // The absorbed sun is counted whole here and the part given back is taken off `outdoor`, so
    // their sum holds just what enters: 300 W absorbed with 150 going down gives 300 and -150.
    f.solar = m_sunAbsorbed * forcing.irradiance;
    f.geothermal = m_problem.fixedBottom ? 0.0 : m_problem.bottomFlux * m_fluxWidth;
    f.bottom = Flow(m_bottom, field, m_problem.groundTemperature);
    f.left = Flow(m_left, field, m_problem.groundTemperature);
    f.right = Flow(m_right, field, RightTemperature());
    return f;
}

double CConservativeScheme::StoredHeat() const { return StoredHeat(m_T); }

// Heat relative to 0 °C, so only differences between two fields carry meaning.
double CConservativeScheme::StoredHeat(const std::vector<double>& field) const {
    double sum = 0.0;
    for (size_t c = 0; c < field.size(); ++c)
        sum += m_capacity[c] * field[c];
    return sum;
}

double CConservativeScheme::Interpolate(const std::vector<double>& field, double x, double depth) const {
    size_t i, j;
    double wi, wj;
    Bracket(m_x, x, 0, m_x.Cells() - 1, &i, &wi);
    Bracket(m_z, depth, 0, m_z.Cells() - 1, &j, &wj);
    // At a zero weight the neighbour may be past the last cell, so the same cell is read twice
    // instead.
    const size_t i1 = wi > 0.0 ? i + 1 : i, j1 = wj > 0.0 ? j + 1 : j;
    return (1.0 - wi) * ((1.0 - wj) * field[Cell(i, j)] + wj * field[Cell(i, j1)]) +
           wi * ((1.0 - wj) * field[Cell(i1, j)] + wj * field[Cell(i1, j1)]);
}

// Turns schedule rows into starts counted in half-steps. The row with 999 for both power and
// temperature ends the schedule, and its hour is the cycle's length. False when that row is absent
// or first, or when the cycle or dt is not positive.
bool CConservativeClock::Plan(const std::vector<float>& hours, const std::vector<float>& power,
                              const std::vector<float>& extTemp, double dt, const std::vector<float>& irradiance) {
    rows.clear();
    size_t sentinel = 0;
    while (sentinel < hours.size() && !(power[sentinel] == 999.0f && extTemp[sentinel] == 999.0f))
        ++sentinel;
    if (sentinel == hours.size() || sentinel == 0 || !(dt > 0.0))
        return false;
    const double cycle = double(hours[sentinel]) * 3600.0;
    if (!(cycle > 0.0) || !std::isfinite(cycle))
        return false;
    // The fewest half-steps, from dt/2 down, on which every row's hour falls (to a millionth of
    // one); when none of the first few thousand does, the rows are rounded to the nearest.
    const double fewest = std::ceil(cycle / (0.5 * dt) - 1e-9);
    if (!(fewest < 1e12))
        return false;
    double chosen = fewest;
    // With rows at 0 and 7.125 h, 96 half-steps would put the second at 28.5; the first count that
    // fits is 128, where it falls on 38 and a half-step lasts 675 s. More half-steps only shorten
    // the step, so dt remains an upper bound.
    for (double m = fewest; m < fewest + 4096.0; m += 1.0) {
        bool fits = true;
        for (size_t r = 0; r < sentinel && fits; ++r) {
            const double at = double(hours[r]) * 3600.0 / cycle * m;
            fits = std::fabs(at - std::round(at)) <= 1e-6;
        }
        if (fits) {
            chosen = m;
            break;
        }
    }
    end = long(chosen);
    halfStep = cycle / chosen;
    long previous = 0;
    for (size_t r = 0; r < sentinel; ++r) {
        const double at = std::round(double(hours[r]) * 3600.0 / halfStep);
        // Starts are kept within the cycle and not before the row above, because After's bisection
        // needs them in order.
        const long start = std::max(previous, long(std::clamp(at, 0.0, double(end))));
        // Irradiance counts only when it has a value for every hour given; otherwise the sun is
        // zero.
        rows.push_back({start, power[r], extTemp[r], r, irradiance.size() == hours.size() ? irradiance[r] : 0.0});
        previous = start;
    }
    return true;
}

// Rows are in the order of their starts, which never decrease: the first one after `u` is found by
// bisection, so that a year of hourly rows costs a step no more than a day's few.
const CConservativeClock::CRow* CConservativeClock::After(long u) const {
    return std::upper_bound(rows.data(), rows.data() + rows.size(), u,
                            [](long at, const CRow& row) { return at < row.start; });
}

// For u at the end or later, the row that closes the cycle. The rows wrap round, so a schedule
// whose first row starts late begins with its last row's forcing.
const CConservativeClock::CRow& CConservativeClock::RowAt(long u) const {
    // The last row started by u, of those that start within the cycle.
    const CRow* next = After(std::min(u, end - 1));
    if (next != rows.data())
        return next[-1];
    // Before the first row: the cycle's last row, which held at the end of the cycle before.
    next = After(end - 1);
    return next != rows.data() ? next[-1] : rows.front();
}

// True for the first two half-steps after a row's start or the cycle's, and for a single half-step
// left before the next. Between starts at 0 and 7 the steps begin at 0, 1, 2, 4 and 6, with only
// those at 2 and 4 full. A full step therefore cannot pass over a change of forcing or the cycle's
// end.
bool CConservativeClock::DampedAt(long u) const {
    const CRow* next = After(u);
    const long last = next != rows.data() ? std::max(0L, next[-1].start) : 0;
    const long following = next != rows.data() + rows.size() ? std::min(end, next->start) : end;
    return u - last < 2 || following - u < 2;
}

// The forcing averaged over the cycle, each row weighted by the half-steps it holds: 100 W for 32
// of 96 gives 33.3 W. It uses the rounded starts, so it is the mean of what the steps really
// apply.
CConservativeForcing CConservativeClock::Means() const {
    double p = 0.0, t = 0.0, sun = 0.0;
    for (long u = 0; u < end;) {
        const CRow& row = RowAt(u);
        const CRow* after = After(u);
        // `After` is strictly later than u, so each pass moves forward even when several rows
        // share a start.
        const long next = after != rows.data() + rows.size() ? std::min(end, after->start) : end;
        p += double(next - u) * row.power;
        t += double(next - u) * row.extTemp;
        sun += double(next - u) * row.irradiance;
        u = next;
    }
    return {t / double(end), p / double(end), sun / double(end)};
}

void CConservativeClock::Means(double* meanPower, double* meanExt) const {
    const CConservativeForcing means = Means();
    *meanPower = means.power;
    *meanExt = means.extTemp;
}

// Starts from the scheme's present field and leaves it at the cycle's end. The strides follow
// DampedAt, which makes u land exactly on clock.end.
void RunConservativeCycle(CConservativeScheme& scheme, const CConservativeClock& clock, CConservativeFlows* flows,
                          std::vector<double>* fieldIntegral) {
    scheme.SetTimeStep(2.0 * clock.halfStep);
    for (long u = 0; u < clock.end;) {
        const bool damped = clock.DampedAt(u);
        const CConservativeClock::CRow& row = clock.RowAt(u);
        scheme.Advance(damped, row.Forcing(), flows, fieldIntegral);
        u += damped ? 1 : 2;
    }
}

// The floor's heat over a periodic cycle, in J per metre, without running one. When the field
// returns to its start the stored change is zero, so the time mean of y satisfies K T = b under
// the mean forcing, and the flows are linear in both. Returns 0 when the steady field cannot be
// found.
double PeriodicFloorHeat(CConservativeScheme& scheme, const CConservativeClock& clock) {
    const CConservativeForcing means = clock.Means();
    std::vector<double> steady;
    if (!scheme.Steady(means, steady))
        return 0.0;
    return scheme.Flows(steady, means).floor * clock.halfStep * double(clock.end);
}

// Prepares the search from the steady field under the mean forcing, which already has the periodic
// cycle's mean. The scheme and clock are kept by pointer and must outlive the search; the scheme's
// field is overwritten by each cycle.
bool CConservativePeriodicSearch::Start(CConservativeScheme& scheme, const CConservativeClock& clock,
                                        const CConservativePeriodicOptions& options) {
    m_scheme = &scheme;
    m_clock = &clock;
    m_options = options;
    m_result = {};
    if (!scheme.SetTimeStep(2.0 * clock.halfStep))
        return false;
    const CConservativeForcing means = clock.Means();
    if (!scheme.Steady(means, m_steady))
        return false;
    m_periodicFloorHeat = scheme.Flows(m_steady, means).floor * clock.halfStep * double(clock.end);
    m_stepsPerCycle = 0;
    // Counts a cycle's solves with the same strides as RunConservativeCycle.
    for (long u = 0; u < clock.end; u += clock.DampedAt(u) ? 1 : 2)
        ++m_stepsPerCycle;
    m_next = m_steady;
    m_history.clear();
    m_hasPrevious = false;
    return true;
}

// Runs one cycle and either accepts it or prepares a better start. True means another call is
// worthwhile; false means periodic, out of cycles or not started. The result describes the last
// cycle run, whose start is kept in r.start.
bool CConservativePeriodicSearch::Cycle() {
    if (m_result.periodic || m_result.cycles >= m_options.maxCycles || m_scheme == nullptr)
        return false;
    CConservativePeriodicResult& r = m_result;
    r.start = m_next;
    m_scheme->SetField(r.start);
    m_integral.assign(r.start.size(), 0.0);
    r.flows = {};
    RunConservativeCycle(*m_scheme, *m_clock, &r.flows, &m_integral);
    ++r.cycles;
    r.steps += m_stepsPerCycle;
    const std::vector<double>& end = m_scheme->Field();
    r.storageChange = m_scheme->StoredHeat(end) - m_scheme->StoredHeat(r.start);
    r.maxCellChange = 0.0;
    for (size_t c = 0; c < end.size(); ++c)
        r.maxCellChange = std::max(r.maxCellChange, std::fabs(end[c] - r.start[c]));
    r.previousFloorHeat = r.floorHeat;
    r.floorHeat = r.flows.floor;
    // The first cycle has none before it to compare with, so its change is infinite.
    r.cycleChange = r.cycles > 1 ? FloorHeatChange(r.previousFloorHeat, r.floorHeat)
                                 : HUGE_VAL;
    // The floor heat is held to the periodic cycle's, known exactly: a surer test than its
    // change from the cycle before, and met a cycle sooner.
    const double distance = std::fabs(r.floorHeat - m_periodicFloorHeat) / std::max(std::fabs(m_periodicFloorHeat), 1e-300);
    // Both tests are needed: the floor heat can be right while cells far from the floor still
    // drift.
    if (r.maxCellChange < m_options.maxCellChange && distance < m_options.floorHeatTolerance) {
        r.periodic = true;
        return false;
    }
    // The end moved by the distance of the cycle's mean field from the mean-forcing steady one:
    // g = G(start), the corrected map, whose fixed point is the periodic start.
    const double period = m_clock->halfStep * double(m_clock->end);
    const size_t n = end.size();
    std::vector<double> g(n), residual(n);
    for (size_t c = 0; c < n; ++c) {
        // A cell ending at 12, with a steady value of 11 and a cycle mean of 11.5, gets g = 11.5.
        // In the periodic state the mean equals the steady value and the end equals the start, so
        // the residual vanishes.
        g[c] = end[c] + (m_steady[c] - m_integral[c] / period);
        residual[c] = g[c] - r.start[c];
    }
    // Anderson mixing over the last few cycles: for this linear map it is a Krylov method, which
    // takes out the modes that one correction leaves (a cycle shrinks them only about fourfold).
    m_next = g;
    // Mixing needs differences between two cycles, so the first one hands on plain g.
    if (m_hasPrevious) {
        CDifference d{g, residual};
        for (size_t c = 0; c < n; ++c) {
            d.g[c] -= m_previousG[c];
            d.residual[c] -= m_previousResidual[c];
        }
        m_history.push_back(std::move(d));
        // Dropping the oldest pair bounds both the memory and the width of the least-squares
        // problem.
        if (m_history.size() > kAndersonDepth)
            m_history.erase(m_history.begin());
        Eigen::MatrixXd dF(long(n), long(m_history.size()));
        for (size_t h = 0; h < m_history.size(); ++h)
            dF.col(long(h)) = Eigen::Map<const Eigen::VectorXd>(m_history[h].residual.data(), long(n));
        // Finds the combination of past residual changes that best cancels the present residual;
        // the same combination of g's changes is then taken off g. Column pivoting copes with
        // differences that are nearly parallel, as they become close to convergence.
        const Eigen::VectorXd gamma =
            dF.colPivHouseholderQr().solve(Eigen::Map<const Eigen::VectorXd>(residual.data(), long(n)));
        // If the fit breaks down, m_next stays the plain corrected start.
        if (gamma.allFinite())
            for (size_t h = 0; h < m_history.size(); ++h)
                for (size_t c = 0; c < n; ++c)
                    m_next[c] -= gamma[long(h)] * m_history[h].g[c];
    }
    // Moved only now, since the differences and the fit above still read both vectors.
    m_previousG = std::move(g);
    m_previousResidual = std::move(residual);
    m_hasPrevious = true;
    return r.cycles < m_options.maxCycles;
}

// Runs the search to its end in one call. The result may be that of an unfinished search, so check
// `periodic` before using it; if Start fails it is the empty result with no cycles.
CConservativePeriodicResult FindConservativePeriodic(CConservativeScheme& scheme, const CConservativeClock& clock,
                                                     const CConservativePeriodicOptions& options) {
    CConservativePeriodicSearch search;
    if (search.Start(scheme, clock, options))
        while (search.Cycle()) {
        }
    return search.Result();
}

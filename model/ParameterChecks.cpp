// The rules a set of parameters must keep before a run starts. Each rule is one function that
// refuses through CRefusals; CheckParameters runs them from the lists at the end of this file,
// in their order, which is the order of the messages a person reads.

#include "model/SoilParameters.h"

#include "model/ConservativeScheme.h"

#include <cmath>
#include <cstdlib>

namespace {

const CParameterKey& Key(const char* name) {
    return *FindParameterKey(name);
}

// Where a rule reports: each refusal names the key, its value and the rule.
class CRefusals {
public:
    explicit CRefusals(const CSoilParameters& p) : m_p(p) {}
    void Add(const CParameterKey& key, const std::string& rule) {
        m_problems.push_back({key.key, ParameterMessage(key, ParameterValue(m_p, key), rule)});
    }
    void Add(const char* name, const std::string& rule) { Add(Key(name), rule); }
    void AddMessage(const char* key, const std::string& message) { m_problems.push_back({key, message}); }
    // A value of one soil layer, counted from 1 at the surface.
    void AddLayer(size_t layer, const CSoilLayerField& field, const std::string& rule) {
        m_problems.push_back({"soil.layers", SoilLayerMessage(layer, field, m_p.layers[layer - 1].*field.member, rule)});
    }
    bool Any() const { return !m_problems.empty(); }
    std::vector<CParameterProblem> Take() { return std::move(m_problems); }

private:
    const CSoilParameters& m_p;
    std::vector<CParameterProblem> m_problems;
};

using CRule = void (*)(const CSoilParameters&, CRefusals&);

// ---- Every scheme: values a model can hold at all.

void FiniteReals(const CSoilParameters& p, CRefusals& out) {
    for (const CParameterKey& key : ParameterKeys())
        if (key.type == CParameterType::Real && !std::isfinite(p.*key.real))
            out.Add(key, "la valeur doit être un nombre fini");
}

void PositiveReals(const CSoilParameters& p, CRefusals& out) {
    for (const char* name :
         {"domain.length_x", "domain.length_y", "soil.conductivity", "soil.density", "soil.heat_capacity",
          "hypocaust.wall_h", "floor.h", "floor.insulation_conductivity", "run.time_step", "run.convergence", "run.periodic_tolerance",
          "mesh.min_cell", "mesh.max_cell", "mesh.growth"}) {
        const float value = p.*Key(name).real;
        if (std::isfinite(value) && !(value > 0.0f))
            out.Add(name, "la valeur doit être supérieure à 0");
    }
}

// The schedule's bounds for a temperature: below absolute zero the field means nothing, and
// far above it the energies overflow to infinity.
void TemperaturesInRange(const CSoilParameters& p, CRefusals& out) {
    for (const char* name : {"floor.room_temperature", "ground.temperature"}) {
        const float value = p.*Key(name).real;
        if (std::isfinite(value) && !(value >= -273.15f && value <= 10000.0f))
            out.Add(name, "la température doit être comprise entre -273,15 et 10000 °C");
    }
}

void GridSize(const CSoilParameters& p, CRefusals& out) {
    for (const char* name : {"domain.columns", "domain.rows"}) {
        const int value = p.*Key(name).integer;
        if (value < 8 || value > 4096)
            out.Add(name, "la valeur doit être comprise entre 8 et 4096");
    }
}

void SourcePointCount(const CSoilParameters& p, CRefusals& out) {
    if (p.sourcePoints < 1 || p.sourcePoints > 4096)
        out.Add("hypocaust.source_points", "la valeur doit être comprise entre 1 et 4096");
}

// h = 0 is the surface held at the air's temperature; an absorptance is a fraction.
void SurfaceExchangeInRange(const CSoilParameters& p, CRefusals& out) {
    if (std::isfinite(p.surfaceH) && !(p.surfaceH >= 0.0f))
        out.Add("ground.surface_h", "la valeur doit être positive ou nulle (0 : la surface est à la température de l'air)");
    if (std::isfinite(p.solarAbsorptance) && !(p.solarAbsorptance >= 0.0f && p.solarAbsorptance <= 1.0f))
        out.Add("ground.solar_absorptance", "la valeur doit être comprise entre 0 et 1");
}

void ChoicesKnown(const CSoilParameters& p, CRefusals& out) {
    for (const CParameterKey& key : ParameterKeys())
        if (key.type == CParameterType::Choice && !(p.*key.integer >= 0 && size_t(p.*key.integer) < key.words.size()))
            out.Add(key, "la valeur doit être l'un des mots de la clé");
}

// ---- The original scheme, on its grid of domain.columns x domain.rows cells.

// The original scheme computes on its own grid: a mesh setting would change nothing.
void NoMeshSetting(const CSoilParameters& p, CRefusals& out) {
    const CSoilParameters defaults;
    for (const char* name : {"mesh.kind", "mesh.min_cell", "mesh.max_cell", "mesh.growth"}) {
        const CParameterKey& key = Key(name);
        if (ParameterValue(p, key) != ParameterValue(defaults, key))
            out.Add(key, "le maillage ne sert qu'au schéma conservatif (run.scheme = « conservative ») ; le schéma "
                         "d'origine calcule sur la grille domain.columns × domain.rows");
    }
}

// Layers and an insulated floor are the conservative scheme's: the original's grid has one soil.
void NoGroundLayers(const CSoilParameters& p, CRefusals& out) {
    const std::string rule = "qu'au schéma conservatif (run.scheme = « conservative ») ; le schéma d'origine "
                             "calcule un sol homogène sous un plancher sans isolant";
    if (!p.layers.empty())
        out.AddMessage("soil.layers", "soil.layers (Couches de sol) : les couches ne servent " + rule);
    const CSoilParameters defaults;
    for (const char* name : {"floor.insulation_thickness", "floor.insulation_conductivity"})
        if (ParameterValue(p, Key(name)) != ParameterValue(defaults, Key(name)))
            out.Add(name, "l'isolant du plancher ne sert " + rule);
}

// The original scheme's outdoor surface takes the air's temperature and its bottom and sides the
// ground's: another boundary would change nothing.
void NoBoundarySetting(const CSoilParameters& p, CRefusals& out) {
    const CSoilParameters defaults;
    for (const char* name :
         {"domain.sides", "ground.surface_h", "ground.solar_absorptance", "ground.bottom", "ground.bottom_flux"}) {
        const CParameterKey& key = Key(name);
        if (ParameterValue(p, key) != ParameterValue(defaults, key))
            out.Add(key, "cette condition aux limites ne sert qu'au schéma conservatif (run.scheme = « conservative ») ; "
                         "le schéma d'origine tient la surface extérieure à la température de l'air, le fond et les "
                         "bords à celle du sol profond");
    }
}

// The wall treatment reads columns i - 2 and i + 1 and writes i - 1 and i: all of them must
// stay off the fixed side columns.
bool WallColumnFits(const CSoilParameters& p, float x) {
    const int i = ColumnOfPosition(p, x);
    return x >= 0.0f && i - 2 >= 1 && i + 1 <= p.columns - 2;
}

// The floor's statistics scan the columns strictly between the walls' columns.
bool WallsInOrder(const CSoilParameters& p) {
    const CDerivedValues d = DeriveValues(p);
    return p.wallX1 < p.wallX2 && d.floorLastColumn - d.floorFirstColumn >= 2;
}

bool WallsInPlace(const CSoilParameters& p) {
    return WallColumnFits(p, p.wallX1) && WallColumnFits(p, p.wallX2) && WallsInOrder(p);
}

void WallColumns(const CSoilParameters& p, CRefusals& out) {
    for (const char* name : {"hypocaust.wall_x1", "hypocaust.wall_x2"}) {
        const float x = p.*Key(name).real;
        if (!WallColumnFits(p, x))
            out.Add(name, "le mur doit laisser deux colonnes de part et d'autre, dans le domaine (colonne " +
                              std::to_string(ColumnOfPosition(p, x)) + " sur 0 à " + std::to_string(p.columns - 1) +
                              ")");
    }
}

void WallOrder(const CSoilParameters& p, CRefusals& out) {
    if (!WallsInOrder(p))
        out.Add("hypocaust.wall_x2", "le second mur doit se trouver à droite du premier, avec au moins "
                                     "une colonne de plancher entre eux");
}

void WallDepthRow(const CSoilParameters& p, CRefusals& out) {
    const int row = DeriveValues(p).wallRow;
    if (!(p.wallDepth >= 0.0f) || row < 1 || row > p.rows - 2)
        out.Add("hypocaust.wall_depth", "le pied des murs doit tomber sur une ligne intérieure de la grille");
}

void SourceDepthRow(const CSoilParameters& p, CRefusals& out) {
    const int row = DeriveValues(p).sourceRow;
    if (!(p.sourceDepth >= 0.0f) || row < 2 || row > p.rows - 3)
        out.Add("hypocaust.source_depth", "la source et ses voisines doivent se trouver à l'intérieur de la grille");
}

// The source cells' positions are taken from the walls: only from walls that are in place.
void SourcePointsInGrid(const CSoilParameters& p, CRefusals& out) {
    if (!WallsInPlace(p))
        return;
    const CDerivedValues d = DeriveValues(p);
    for (int n = 1; n <= p.sourcePoints; ++n) {
        const float x = SourcePointPosition(p, d, n);
        const int i = ColumnOfPosition(p, x);
        if (i < 2 || i > p.columns - 3) {
            out.Add("hypocaust.source_points", "le point de source " + std::to_string(n) + " (x = " +
                                                   FormatParameterNumber(x) +
                                                   " m) et ses voisins doivent se trouver à l'intérieur de la grille");
            return;
        }
    }
}

// The first pair of distinct source columns that touch or share a neighbour, among `points`
// points. Each source cell is set from its four neighbours as if they carried its heat away;
// a neighbour that is itself a source cell, or that another source cell also sets itself
// against, does not, and the power goes astray (with 100 points on the default grid, 43 % of
// it). Points in one cell are summed by the step and are no fault.
bool TouchingSourcePoints(const CSoilParameters& p, int points, int& first, int& column, int& next) {
    CSoilParameters q = p;
    q.sourcePoints = points;
    const CDerivedValues d = DeriveValues(q);
    int previous = ColumnOfPosition(q, SourcePointPosition(q, d, 1));
    for (int n = 2; n <= points; ++n) {
        const int i = ColumnOfPosition(q, SourcePointPosition(q, d, n));
        if (i != previous && std::abs(i - previous) <= 2) {
            first = n - 1, column = previous, next = i;
            return true;
        }
        previous = i;
    }
    return false;
}

void SourceCellsApart(const CSoilParameters& p, CRefusals& out) {
    int first = 0, column = 0, next = 0;
    if (!WallsInPlace(p) || !TouchingSourcePoints(p, p.sourcePoints, first, column, next))
        return;
    // One point always fits.
    int fits = p.sourcePoints - 1;
    for (int a, b, c; fits > 1 && TouchingSourcePoints(p, fits, a, b, c);)
        --fits;
    out.Add("hypocaust.source_points",
            "les points de source " + std::to_string(first) + " et " + std::to_string(first + 1) +
                " tombent dans des cellules voisines ou qui partagent une voisine (colonnes " +
                std::to_string(column) + " et " + std::to_string(next) +
                ") et une part de leur puissance se perdrait ; le plus grand nombre de points qui tiennent "
                "entre les murs sur cette grille est " +
                std::to_string(fits));
}

// The wall treatment sets each face cell to (lambda T_inside + h dx T_beyond) / (lambda + h dx):
// past h dx = lambda it leans toward the far side, mirroring the field across the wall instead
// of letting it through.
void WallTreatmentLetsHeatThrough(const CSoilParameters& p, CRefusals& out) {
    const float dx = DeriveValues(p).dx;
    if (!(double(p.wallH) * dx > double(p.conductivity)))
        return;
    // The float the message names must itself pass.
    float largest = float(double(p.conductivity) / dx);
    while (largest > 0.0f && double(largest) * dx > double(p.conductivity))
        largest = std::nextafter(largest, 0.0f);
    out.Add("hypocaust.wall_h", "le traitement des murs refléterait le champ d'un côté à l'autre (h · dx > λ) ; la "
                                "plus grande valeur admise est λ / dx = " +
                                    FormatParameterNumber(largest) + " W/m²/K");
}

// Below a second, every step of an hour's first second would be an hourly record.
void StepOfASecondAtLeast(const CSoilParameters& p, CRefusals& out) {
    if (p.timeStep < 1.0f)
        out.Add("run.time_step", "le pas de temps doit être d'au moins 1 s");
}

void StableStep(const CSoilParameters& p, CRefusals& out) {
    const double stability = StabilityNumber(p);
    if (stability <= 0.5)
        return;
    // The float the message proposes must itself pass this rule.
    const CDerivedValues d = DeriveValues(p);
    CSoilParameters stable = p;
    stable.timeStep = float(0.5 / (double(d.diffusivity) * (1.0 / d.dx2 + 1.0 / d.dy2)));
    while (stable.timeStep > 0.0f && !(StabilityNumber(stable) <= 0.5))
        stable.timeStep = std::nextafter(stable.timeStep, 0.0f);
    out.Add("run.time_step", "le schéma explicite est instable (dt · a · (1/dx² + 1/dy²) = " +
                                 FormatParameterNumber(stability) + " > 0,5) ; le plus grand pas stable est " +
                                 FormatParameterNumber(stable.timeStep) + " s");
}

// ---- The conservative scheme: positions inside the domain, and a mesh it can build.

bool Inside(float value, float length) {
    return value > 0.0f && value < length;
}

void WallsInsideDomain(const CSoilParameters& p, CRefusals& out) {
    for (const char* name : {"hypocaust.wall_x1", "hypocaust.wall_x2"})
        if (!Inside(p.*Key(name).real, p.lengthX))
            out.Add(name, "le mur doit se trouver à l'intérieur du domaine");
}

// Said only of walls that are both inside: otherwise the rule above has said it.
void WallsLeftToRight(const CSoilParameters& p, CRefusals& out) {
    if (Inside(p.wallX1, p.lengthX) && Inside(p.wallX2, p.lengthX) && !(p.wallX1 < p.wallX2))
        out.Add("hypocaust.wall_x2", "le second mur doit se trouver à droite du premier");
}

void WallFootInsideDomain(const CSoilParameters& p, CRefusals& out) {
    if (!Inside(p.wallDepth, p.lengthY))
        out.Add("hypocaust.wall_depth", "le pied des murs doit se trouver entre la surface et le fond du domaine");
}

void SourceInsideDomain(const CSoilParameters& p, CRefusals& out) {
    if (!Inside(p.sourceDepth, p.lengthY))
        out.Add("hypocaust.source_depth", "la source doit se trouver entre la surface et le fond du domaine");
}

// Each layer's values, the last one's thickness aside: it fills the domain, and may be left out.
void LayerValues(const CSoilParameters& p, CRefusals& out) {
    for (size_t n = 0; n < p.layers.size(); ++n)
        for (const CSoilLayerField& field : SoilLayerFields()) {
            const float value = p.layers[n].*field.member;
            const bool last = n + 1 == p.layers.size();
            if (!std::isfinite(value))
                out.AddLayer(n + 1, field, "la valeur doit être un nombre fini");
            else if (field.member == &CSoilLayer::thickness && last ? value < 0.0f : !(value > 0.0f))
                out.AddLayer(n + 1, field, "la valeur doit être supérieure à 0");
        }
}

// The layers above the last must end above the bottom, so that the last one is not empty.
void LayersInsideDomain(const CSoilParameters& p, CRefusals& out) {
    double foot = 0.0;
    for (size_t n = 0; n + 1 < p.layers.size(); ++n) {
        foot += p.layers[n].thickness;
        if (std::isfinite(foot) && !(foot < p.lengthY)) {
            out.AddLayer(n + 1, SoilLayerFields()[0],
                         "les couches finissent à " + FormatParameterNumber(foot) +
                             " m, au fond du domaine (domain.length_y = " + FormatParameterNumber(p.lengthY) +
                             " m) ou plus bas : la dernière couche doit y commencer");
            return;
        }
    }
}

// With layers the soil.* keys would be silently unused: one or the other says what the soil is.
void SoilKeysOrLayers(const CSoilParameters& p, CRefusals& out) {
    if (p.layers.empty())
        return;
    const CSoilParameters defaults;
    for (const char* name : {"soil.conductivity", "soil.density", "soil.heat_capacity"})
        if (ParameterValue(p, Key(name)) != ParameterValue(defaults, Key(name)))
            out.Add(name, "les couches (soil.layers) donnent déjà le sol : retirez cette clé ou les couches");
}

void InsulationThickness(const CSoilParameters& p, CRefusals& out) {
    if (std::isfinite(p.floorInsulationThickness) && p.floorInsulationThickness < 0.0f)
        out.Add("floor.insulation_thickness", "la valeur ne peut être négative (0 : pas d'isolant)");
}

// A surface held at the air's temperature gives the air all the sun it takes: an absorptance
// there would do nothing.
void SunNeedsSurfaceExchange(const CSoilParameters& p, CRefusals& out) {
    if (p.solarAbsorptance > 0.0f && !(p.surfaceH > 0.0f))
        out.Add("ground.solar_absorptance", "la surface extérieure tenue à la température de l'air (ground.surface_h "
                                            "= 0) n'absorbe pas le soleil : donnez-lui un coefficient d'échange");
}

// A fixed bottom takes whatever flux its temperature draws; a prescribed one needs its own word.
void BottomFluxNeedsFluxBottom(const CSoilParameters& p, CRefusals& out) {
    if (p.bottomFlux != 0.0f && p.bottom != int(CBottom::Flux))
        out.Add("ground.bottom_flux", "un flux n'entre que par un fond à flux imposé (ground.bottom = « flux »)");
}

void MeshCellsOrdered(const CSoilParameters& p, CRefusals& out) {
    if (!(p.meshMaxCell >= p.meshMinCell))
        out.Add("mesh.max_cell", "la plus grande maille ne peut être plus petite que la plus petite (mesh.min_cell = " +
                                     FormatParameterNumber(p.meshMinCell) + ")");
}

void MeshGrowthInRange(const CSoilParameters& p, CRefusals& out) {
    if (!(p.meshGrowth >= 1.0f && p.meshGrowth <= 3.0f))
        out.Add("mesh.growth", "la valeur doit être comprise entre 1 et 3");
}

void MeshBuildable(const CSoilParameters& p, CRefusals& out) {
    CMeshAxis x, depth;
    if (!BuildConservativeMesh(ConservativeProblemOf(p), MeshOptionsOf(p), x, depth))
        out.Add(p.meshKind == int(CMeshKind::Uniform) ? "mesh.kind" : "mesh.min_cell",
                "le maillage compterait plus de " + std::to_string(kMaxConservativeCells) + " mailles");
}

// The lists. A list runs only when the lists before it refused nothing: a position means nothing
// on a grid that is refused or with lengths that are not, and a mesh is built only from
// parameters that keep every other rule.
constexpr CRule kEveryScheme[] = {FiniteReals,      PositiveReals,    TemperaturesInRange, SurfaceExchangeInRange,
                                  GridSize,         SourcePointCount, ChoicesKnown};
constexpr CRule kOriginal[] = {NoMeshSetting,      NoBoundarySetting,   NoGroundLayers,      WallColumns,
                               WallOrder,          WallDepthRow,        SourceDepthRow,      SourcePointsInGrid,
                               SourceCellsApart,   WallTreatmentLetsHeatThrough, StepOfASecondAtLeast, StableStep};
constexpr CRule kConservative[] = {WallsInsideDomain, WallsLeftToRight,  WallFootInsideDomain,
                                   SourceInsideDomain, SunNeedsSurfaceExchange, BottomFluxNeedsFluxBottom,
                                   LayerValues,        LayersInsideDomain, SoilKeysOrLayers,
                                   InsulationThickness, MeshCellsOrdered,  MeshGrowthInRange};
constexpr CRule kConservativeMesh[] = {MeshBuildable};

template <size_t N> bool RunRules(const CRule (&rules)[N], const CSoilParameters& p, CRefusals& out) {
    for (const CRule rule : rules)
        rule(p, out);
    return !out.Any();
}

} // namespace

std::vector<CParameterProblem> CheckParameters(const CSoilParameters& p) {
    CRefusals out(p);
    if (RunRules(kEveryScheme, p, out)) {
        if (!p.Conservative())
            RunRules(kOriginal, p, out);
        else if (RunRules(kConservative, p, out))
            RunRules(kConservativeMesh, p, out);
    }
    return out.Take();
}

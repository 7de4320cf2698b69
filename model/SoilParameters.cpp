#include "model/SoilParameters.h"

#include "model/ConservativeScheme.h"
#include "model/Grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string FormatValue(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// "soil.conductivity (Conductivité thermique) = -1 : " and the rule.
std::string Problem(const CParameterKey& key, double value, const std::string& rule) {
    return std::string(key.key) + " (" + key.label + ") = " + FormatValue(value) + " : " + rule;
}

const CParameterKey& Key(const char* name) {
    return *FindParameterKey(name);
}

} // namespace

CDerivedValues DeriveValues(const CSoilParameters& p) {
    CDerivedValues d{};
    const double wx = double(p.lengthX) / p.columns;
    const double wy = double(p.lengthY) / p.rows;
    d.dx = float(wx);
    d.dy = float(wy);
    d.dx2 = float(wx * wx);
    d.dy2 = float(wy * wy);
    d.diffusivity = float(double(p.conductivity) / (double(p.density) * double(p.heatCapacity)));
    d.floorFirstColumn = ColumnOfPosition(p, p.wallX1);
    d.floorLastColumn = ColumnOfPosition(p, p.wallX2);
    d.sourceRow = RowOfDepthBelowSurface(p, p.sourceDepth);
    d.wallRow = RowOfDepthBelowSurface(p, p.wallDepth);
    // Float division is correctly rounded: these are the floats nearest 1/n and 1/(n + 1).
    d.sourceShare = 1.0f / float(p.sourcePoints);
    d.sourceSpacing = 1.0f / float(p.sourcePoints + 1);
    return d;
}

float SourcePointPosition(const CSoilParameters& p, const CDerivedValues& d, int n) {
    return float(((double(p.wallX2) - p.wallX1) * n) * double(d.sourceSpacing) + p.wallX1);
}

int ColumnOfPosition(const CSoilParameters& p, float x) {
    return IndexOfPosition(x, p.lengthX, p.columns);
}

int RowOfDepthBelowSurface(const CSoilParameters& p, float depth) {
    return p.rows - IndexOfPosition(depth, p.lengthY, p.rows);
}

double StabilityNumber(const CSoilParameters& p) {
    const CDerivedValues d = DeriveValues(p);
    return double(p.timeStep) * d.diffusivity * (1.0 / d.dx2 + 1.0 / d.dy2);
}

const std::vector<CParameterKey>& ParameterKeys() {
    using P = CSoilParameters;
    const auto real = [](const char* key, const char* keyword, const char* label, const char* unit,
                         float P::*member) {
        return CParameterKey{key, keyword, label, unit, CParameterType::Real, member, nullptr};
    };
    const auto integer = [](const char* key, const char* keyword, const char* label, int P::*member) {
        return CParameterKey{key, keyword, label, "", CParameterType::Integer, nullptr, member};
    };
    const auto choice = [](const char* key, const char* keyword, const char* label, int P::*member,
                           std::vector<CParameterWord> words) {
        return CParameterKey{key, keyword, label, "", CParameterType::Choice, nullptr, member, std::move(words)};
    };
    static const std::vector<CParameterKey> keys = {
        real("domain.length_x", "domain_length_x", "Largeur du domaine", "m", &P::lengthX),
        real("domain.length_y", "domain_length_y", "Profondeur du domaine", "m", &P::lengthY),
        integer("domain.columns", "domain_columns", "Nombre de colonnes", &P::columns),
        integer("domain.rows", "domain_rows", "Nombre de lignes", &P::rows),
        choice("domain.sides", "domain_sides", "Bords latéraux", &P::sides,
               {{"fixed", "à la température du sol profond"}, {"adiabatic", "adiabatiques (symétrie)"}}),
        real("soil.conductivity", "soil_conductivity", "Conductivité thermique", "W/m/K", &P::conductivity),
        real("soil.density", "soil_density", "Masse volumique", "kg/m³", &P::density),
        real("soil.heat_capacity", "soil_heat_capacity", "Capacité thermique massique", "J/kg/K",
             &P::heatCapacity),
        real("hypocaust.source_depth", "hypocaust_source_depth", "Profondeur de la source", "m",
             &P::sourceDepth),
        integer("hypocaust.source_points", "hypocaust_source_points", "Nombre de points de la source",
                &P::sourcePoints),
        real("hypocaust.wall_x1", "hypocaust_wall_x1", "Position du premier mur", "m", &P::wallX1),
        real("hypocaust.wall_x2", "hypocaust_wall_x2", "Position du second mur", "m", &P::wallX2),
        real("hypocaust.wall_depth", "hypocaust_wall_depth", "Profondeur des murs", "m", &P::wallDepth),
        real("hypocaust.wall_h", "hypocaust_wall_h", "Coefficient d'échange des murs", "W/m²/K", &P::wallH),
        real("floor.h", "floor_h", "Coefficient d'échange du plancher", "W/m²/K", &P::floorH),
        real("floor.room_temperature", "floor_room_temperature", "Température de la pièce", "°C",
             &P::roomTemperature),
        real("ground.temperature", "ground_temperature", "Température du sol profond", "°C",
             &P::groundTemperature),
        real("ground.surface_h", "ground_surface_h", "Coefficient d'échange de la surface extérieure", "W/m²/K",
             &P::surfaceH),
        real("ground.solar_absorptance", "ground_solar_absorptance", "Coefficient d'absorption solaire de la surface",
             "", &P::solarAbsorptance),
        choice("ground.bottom", "ground_bottom", "Fond du domaine", &P::bottom,
               {{"fixed", "à la température du sol profond"}, {"adiabatic", "adiabatique"}, {"flux", "flux imposé"}}),
        real("ground.bottom_flux", "ground_bottom_flux", "Flux géothermique au fond", "W/m²", &P::bottomFlux),
        real("run.time_step", "run_time_step", "Pas de temps", "s", &P::timeStep),
        real("run.convergence", "run_convergence", "Seuil de convergence", "", &P::convergence),
        real("run.periodic_tolerance", "run_periodic_tolerance", "Tolérance du régime périodique", "",
             &P::periodicTolerance),
        choice("run.scheme", "run_scheme", "Schéma numérique", &P::scheme,
               {{"original", "d'origine"}, {"conservative", "conservatif"}}),
        choice("mesh.kind", "mesh_kind", "Maillage", &P::meshKind, {{"graded", "progressif"}, {"uniform", "uniforme"}}),
        real("mesh.min_cell", "mesh_min_cell", "Plus petite maille", "m", &P::meshMinCell),
        real("mesh.max_cell", "mesh_max_cell", "Plus grande maille", "m", &P::meshMaxCell),
        real("mesh.growth", "mesh_growth", "Rapport de taille des mailles voisines", "", &P::meshGrowth),
    };
    return keys;
}

const CParameterKey* FindParameterKey(std::string_view name) {
    for (const CParameterKey& key : ParameterKeys())
        if (name == key.key || name == key.keyword)
            return &key;
    return nullptr;
}

double ParameterValue(const CSoilParameters& p, const CParameterKey& key) {
    return key.type == CParameterType::Real ? double(p.*key.real) : double(p.*key.integer);
}

const CParameterWord& ParameterWord(const CSoilParameters& p, const CParameterKey& key) {
    const int n = p.*key.integer;
    return key.words[n >= 0 && size_t(n) < key.words.size() ? size_t(n) : 0];
}

std::string ParameterWordList(const CParameterKey& key) {
    std::string list;
    for (size_t n = 0; n < key.words.size(); ++n)
        list += std::string(n == 0 ? "" : n + 1 == key.words.size() ? " ou " : ", ") + "« " + key.words[n].word + " »";
    return list;
}

bool SetParameterWord(CSoilParameters& p, const CParameterKey& key, std::string_view word, std::string* error) {
    for (size_t n = 0; key.type == CParameterType::Choice && n < key.words.size(); ++n)
        if (word == key.words[n].word) {
            p.*key.integer = int(n);
            return true;
        }
    if (error != nullptr)
        *error = std::string(key.key) + " (" + key.label + ") : « " + std::string(word) + " » n'est pas " +
                 (key.type == CParameterType::Choice ? "un des mots attendus : " + ParameterWordList(key) : "un nombre");
    return false;
}

bool SetParameterValue(CSoilParameters& p, const CParameterKey& key, double value, std::string* error) {
    if (key.type == CParameterType::Choice) {
        if (error != nullptr)
            *error = std::string(key.key) + " (" + key.label + ") : " + ParameterWordList(key) + " est attendu";
        return false;
    }
    if (key.type == CParameterType::Integer) {
        if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != std::trunc(value)) {
            if (error != nullptr)
                *error = Problem(key, value, "un nombre entier est attendu");
            return false;
        }
        p.*key.integer = int(value);
        return true;
    }
    // Beyond FLT_MAX by less than half its last unit the value still rounds to FLT_MAX: the text
    // "3.4028235e+38" that the float maximum is printed as must read back.
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    if (std::isfinite(value) && std::fabs(value) >= kRoundsToInfinity) {
        if (error != nullptr)
            *error = Problem(key, value, "la valeur dépasse ce qu'un nombre à virgule flottante peut porter");
        return false;
    }
    p.*key.real = float(value);
    return true;
}

namespace {
// The conservative scheme's rules: positions inside the domain, and a mesh it can build.
template <class Add> void CheckConservative(const CSoilParameters& p, const Add& add) {
    const auto inside = [&](const char* name, float value, float length, const std::string& rule) {
        if (!(value > 0.0f && value < length)) {
            add(Key(name), rule);
            return false;
        }
        return true;
    };
    bool placed = inside("hypocaust.wall_x1", p.wallX1, p.lengthX, "le mur doit se trouver à l'intérieur du domaine");
    placed = inside("hypocaust.wall_x2", p.wallX2, p.lengthX, "le mur doit se trouver à l'intérieur du domaine") &&
             placed;
    if (placed && !(p.wallX1 < p.wallX2)) {
        add(Key("hypocaust.wall_x2"), "le second mur doit se trouver à droite du premier");
        placed = false;
    }
    placed = inside("hypocaust.wall_depth", p.wallDepth, p.lengthY,
                    "le pied des murs doit se trouver entre la surface et le fond du domaine") &&
             placed;
    placed = inside("hypocaust.source_depth", p.sourceDepth, p.lengthY,
                    "la source doit se trouver entre la surface et le fond du domaine") &&
             placed;
    if (!(p.meshMaxCell >= p.meshMinCell)) {
        add(Key("mesh.max_cell"), "la plus grande maille ne peut être plus petite que la plus petite (mesh.min_cell = " +
                                      FormatValue(p.meshMinCell) + ")");
        placed = false;
    }
    if (!(p.meshGrowth >= 1.0f && p.meshGrowth <= 3.0f)) {
        add(Key("mesh.growth"), "la valeur doit être comprise entre 1 et 3");
        placed = false;
    }
    CMeshAxis x, depth;
    if (placed && !BuildConservativeMesh(ConservativeProblemOf(p), MeshOptionsOf(p), x, depth))
        add(Key(p.meshKind == int(CMeshKind::Uniform) ? "mesh.kind" : "mesh.min_cell"),
            "le maillage compterait plus de " + std::to_string(kMaxConservativeCells) + " mailles");
}
} // namespace

std::vector<CParameterProblem> CheckParameters(const CSoilParameters& p) {
    std::vector<CParameterProblem> problems;
    const auto add = [&](const CParameterKey& key, const std::string& rule) {
        problems.push_back({key.key, Problem(key, ParameterValue(p, key), rule)});
    };

    bool finite = true;
    for (const CParameterKey& key : ParameterKeys())
        if (key.type == CParameterType::Real && !std::isfinite(p.*key.real)) {
            add(key, "la valeur doit être un nombre fini");
            finite = false;
        }
    for (const char* name :
         {"domain.length_x", "domain.length_y", "soil.conductivity", "soil.density", "soil.heat_capacity",
          "hypocaust.wall_h", "floor.h", "run.time_step", "run.convergence", "run.periodic_tolerance",
          "mesh.min_cell", "mesh.max_cell", "mesh.growth"}) {
        const CParameterKey& key = Key(name);
        if (std::isfinite(p.*key.real) && !(p.*key.real > 0.0f)) {
            add(key, "la valeur doit être supérieure à 0");
            finite = false;
        }
    }
    // The schedule's bounds for a temperature: below absolute zero the field means nothing, and
    // far above it the energies overflow to infinity.
    for (const char* name : {"floor.room_temperature", "ground.temperature"}) {
        const CParameterKey& key = Key(name);
        if (std::isfinite(p.*key.real) && !(p.*key.real >= -273.15f && p.*key.real <= 10000.0f)) {
            add(key, "la température doit être comprise entre -273,15 et 10000 °C");
            finite = false;
        }
    }
    bool gridOk = true;
    for (const char* name : {"domain.columns", "domain.rows"}) {
        const CParameterKey& key = Key(name);
        if (p.*key.integer < 8 || p.*key.integer > 4096) {
            add(key, "la valeur doit être comprise entre 8 et 4096");
            gridOk = false;
        }
    }
    const CParameterKey& points = Key("hypocaust.source_points");
    if (p.sourcePoints < 1 || p.sourcePoints > 4096) {
        add(points, "la valeur doit être comprise entre 1 et 4096");
        gridOk = false;
    }
    for (const CParameterKey& key : ParameterKeys())
        if (key.type == CParameterType::Choice && !(p.*key.integer >= 0 && size_t(p.*key.integer) < key.words.size())) {
            add(key, "la valeur doit être l'un des mots de la clé");
            gridOk = false;
        }
    // The positions below mean nothing on a grid that is refused or with lengths that are not.
    if (!finite || !gridOk)
        return problems;
    if (p.Conservative()) {
        CheckConservative(p, add);
        return problems;
    }
    // The original scheme computes on its own grid: a mesh setting would change nothing.
    const CSoilParameters defaults;
    for (const char* name : {"mesh.kind", "mesh.min_cell", "mesh.max_cell", "mesh.growth"}) {
        const CParameterKey& key = Key(name);
        if (ParameterValue(p, key) != ParameterValue(defaults, key))
            add(key, "le maillage ne sert qu'au schéma conservatif (run.scheme = « conservative ») ; le schéma "
                     "d'origine calcule sur la grille domain.columns × domain.rows");
    }

    const CDerivedValues d = DeriveValues(p);
    // The wall treatment reads columns i - 2 and i + 1 and writes i - 1 and i: all of them must
    // stay off the fixed side columns.
    bool wallsOk = true;
    for (const char* name : {"hypocaust.wall_x1", "hypocaust.wall_x2"}) {
        const CParameterKey& key = Key(name);
        const int i = ColumnOfPosition(p, p.*key.real);
        if (!(p.*key.real >= 0.0f) || i - 2 < 1 || i + 1 > p.columns - 2) {
            add(key, "le mur doit laisser deux colonnes de part et d'autre, dans le domaine (colonne " +
                         std::to_string(i) + " sur 0 à " + std::to_string(p.columns - 1) + ")");
            wallsOk = false;
        }
    }
    // The floor's statistics scan the columns strictly between the walls' columns.
    if (!(p.wallX1 < p.wallX2) || d.floorLastColumn - d.floorFirstColumn < 2) {
        add(Key("hypocaust.wall_x2"), "le second mur doit se trouver à droite du premier, avec au moins "
                                      "une colonne de plancher entre eux");
        wallsOk = false;
    }
    const CParameterKey& wallDepth = Key("hypocaust.wall_depth");
    if (!(p.wallDepth >= 0.0f) || d.wallRow < 1 || d.wallRow > p.rows - 2)
        add(wallDepth, "le pied des murs doit tomber sur une ligne intérieure de la grille");
    const CParameterKey& sourceDepth = Key("hypocaust.source_depth");
    if (!(p.sourceDepth >= 0.0f) || d.sourceRow < 2 || d.sourceRow > p.rows - 3)
        add(sourceDepth, "la source et ses voisines doivent se trouver à l'intérieur de la grille");
    // The source cells' positions are taken from the walls: only from walls that are in place.
    for (int n = 1; wallsOk && n <= p.sourcePoints; ++n) {
        const float x = SourcePointPosition(p, d, n);
        const int i = ColumnOfPosition(p, x);
        if (i < 2 || i > p.columns - 3) {
            add(points, "le point de source " + std::to_string(n) + " (x = " + FormatValue(x) +
                            " m) et ses voisins doivent se trouver à l'intérieur de la grille");
            break;
        }
    }
    // The wall treatment sets each face cell to (lambda T_inside + h dx T_beyond) / (lambda + h dx):
    // past h dx = lambda it leans toward the far side, mirroring the field across the wall
    // instead of letting it through.
    if (!p.Conservative() && double(p.wallH) * d.dx > double(p.conductivity)) {
        // The float the message names must itself pass.
        float largest = float(double(p.conductivity) / d.dx);
        while (largest > 0.0f && double(largest) * d.dx > double(p.conductivity))
            largest = std::nextafter(largest, 0.0f);
        add(Key("hypocaust.wall_h"),
            "le traitement des murs refléterait le champ d'un côté à l'autre (h · dx > λ) ; la plus grande "
            "valeur admise est λ / dx = " +
                FormatValue(largest) + " W/m²/K");
    }
    // Below a second, every step of an hour's first second would be an hourly record.
    if (p.timeStep < 1.0f)
        add(Key("run.time_step"), "le pas de temps doit être d'au moins 1 s");

    const double stability = StabilityNumber(p);
    if (!(stability <= 0.5)) {
        // The float the message proposes must itself pass this check.
        CSoilParameters stable = p;
        stable.timeStep = float(0.5 / (double(d.diffusivity) * (1.0 / d.dx2 + 1.0 / d.dy2)));
        while (stable.timeStep > 0.0f && !(StabilityNumber(stable) <= 0.5))
            stable.timeStep = std::nextafter(stable.timeStep, 0.0f);
        const double largest = stable.timeStep;
        add(Key("run.time_step"),
            "le schéma explicite est instable (dt · a · (1/dx² + 1/dy²) = " + FormatValue(stability) +
                " > 0,5) ; le plus grand pas stable est " + FormatValue(largest) + " s");
    }
    return problems;
}

std::string ClockProblem(float timeStep, double endHours) {
    if (!(timeStep > 0.0f) || !(endHours > 0.0))
        return {};
    const double end = endHours * 3600.0;
    if (!(end < double(FLT_MAX)))
        return "le programme dure plus que l'horloge du calcul ne peut compter";
    // The clock's resolution where it must still advance: a step there is rounded to it.
    const float at = float(end);
    const double resolution = double(std::nextafter(at, FLT_MAX)) - at;
    // A step of half the resolution or less leaves the clock where it is (a tie goes to the even
    // value): the cycle would never end.
    if (double(timeStep) > resolution / 2.0)
        return {};
    return "l'horloge du calcul (en simple précision) ne porte pas ce pas jusqu'à la fin du cycle (" +
           FormatValue(endHours) + " h) : elle y avance par " + FormatValue(resolution) +
           " s ; le plus petit pas qui la fait avancer jusque-là est " +
           FormatValue(double(std::nextafter(float(resolution / 2.0), FLT_MAX))) + " s";
}

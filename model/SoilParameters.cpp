/*
 * Describes the study's parameters as tables and uses them to convert, name, store and report
 * values. ParameterKeys ties each key to a label, a unit and a member pointer, so the readers and
 * setters work on a CSoilParameters without a branch per parameter; SoilLayerFields does the same
 * for a soil layer. The setters check only that a value fits its type, and leave the target
 * unchanged with a French message when it does not. DeriveValues and the position functions turn
 * accepted lengths into grid quantities, and ClockProblem tests a time step against the precision
 * of a float clock.
 */
#include "model/SoilParameters.h"

#include "model/Grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Beyond FLT_MAX by less than half its last unit a value still rounds to FLT_MAX: the text
// "3.4028235e+38" that the float maximum is printed as must read back.
bool BeyondFloat(double value) {
    // Halfway between FLT_MAX and 2^128. A value exactly there is a tie, which rounds to the even
    // side and so to infinity, hence the >= below. An infinity or a NaN gives false: only finite
    // values that the conversion would turn infinite are meant.
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    return std::isfinite(value) && std::fabs(value) >= kRoundsToInfinity;
}
} // namespace

std::string FormatParameterNumber(double value) {
    char text[64];
    // Nine significant digits are enough to read the same float back: the float nearest 0.1 prints
    // as 0.100000001. The longest such text fits easily in the buffer.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string ParameterMessage(const CParameterKey& key, double value, const std::string& rule) {
    return std::string(key.key) + " (" + key.label + ") = " + FormatParameterNumber(value) + " : " + rule;
}

CDerivedValues DeriveValues(const CSoilParameters& p) {
    CDerivedValues d{};
    // The columns and rows must not be zero. The widths stay in double until each result is
    // stored, so dx2 is rounded once from the exact product and may differ in its last digit from
    // the float dx times itself.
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
    // n points split the span between the walls into n + 1 equal parts, which keeps the points off
    // the walls themselves: two points give a spacing of one third.
    d.sourceSpacing = 1.0f / float(p.sourcePoints + 1);
    return d;
}

float SourcePointPosition(float wallX1, float wallX2, float spacing, int n) {
    // With walls at 2 m and 8 m and a spacing of 1/3, n = 1 gives 4 m and n = 2 gives 6 m.
    // Numbering starts at 1, as n = 0 would fall on the first wall. The sum is carried in double
    // and rounded once at the end.
    return float(((double(wallX2) - wallX1) * n) * double(spacing) + wallX1);
}

float SourcePointPosition(const CSoilParameters& p, const CDerivedValues& d, int n) {
    return SourcePointPosition(p.wallX1, p.wallX2, d.sourceSpacing, n);
}

int ColumnOfPosition(const CSoilParameters& p, float x) {
    return IndexOfPosition(x, p.lengthX, p.columns);
}

int RowOfDepthBelowSurface(const CSoilParameters& p, float depth) {
    // Rows count upward from the bottom while depth counts downward, hence the subtraction. The
    // surface is row rows - 1, so an index of 0 gives p.rows, one past the last row of the field.
    return p.rows - IndexOfPosition(depth, p.lengthY, p.rows);
}

double StabilityNumber(const CSoilParameters& p) {
    const CDerivedValues d = DeriveValues(p);
    // Built from the rounded floats that Initialize also puts into the state, not from the exact
    // quotients. An explicit scheme of this kind in two dimensions stays stable up to 0.5: a step
    // of 1800 s, a diffusivity of 1e-6 m²/s and cells of 0.1 m give 0.0018 x 200 = 0.36.
    return double(p.timeStep) * d.diffusivity * (1.0 / d.dx2 + 1.0 / d.dy2);
}

const std::vector<CParameterKey>& ParameterKeys() {
    using P = CSoilParameters;
    // Each of the three helpers fills one member pointer and leaves the other null, so a user of
    // the table must look at the type before following a pointer.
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
    // Built once and kept for the life of the program, which is why FindParameterKey can return
    // pointers into it. For a choice, the position of a word is the integer stored in the
    // parameters: "conservative" is 1 for run.scheme. Reordering the words would change the
    // meaning of the stored values.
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
        real("floor.insulation_thickness", "floor_insulation_thickness", "Épaisseur de l'isolant du plancher", "m",
             &P::floorInsulationThickness),
        real("floor.insulation_conductivity", "floor_insulation_conductivity",
             "Conductivité thermique de l'isolant du plancher", "W/m/K", &P::floorInsulationConductivity),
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

const std::vector<CSoilLayerField>& SoilLayerFields() {
    static const std::vector<CSoilLayerField> fields = {
        {"thickness", "Épaisseur", "m", &CSoilLayer::thickness},
        {"conductivity", "Conductivité thermique", "W/m/K", &CSoilLayer::conductivity},
        {"density", "Masse volumique", "kg/m³", &CSoilLayer::density},
        {"heat_capacity", "Capacité thermique massique", "J/kg/K", &CSoilLayer::heatCapacity},
    };
    return fields;
}

const CParameterKey* FindParameterKey(std::string_view name) {
    for (const CParameterKey& key : ParameterKeys())
        if (name == key.key || name == key.keyword)
            return &key;
    return nullptr;
}

double ParameterValue(const CSoilParameters& p, const CParameterKey& key) {
    // A choice is read through the integer pointer too, so its value here is the index of its
    // word.
    return key.type == CParameterType::Real ? double(p.*key.real) : double(p.*key.integer);
}

const CParameterWord& ParameterWord(const CSoilParameters& p, const CParameterKey& key) {
    // Only for a choice: a real key has no integer pointer, and an integer key has no words. An
    // index outside the list falls back to the first word.
    const int n = p.*key.integer;
    return key.words[n >= 0 && size_t(n) < key.words.size() ? size_t(n) : 0];
}

std::string ParameterWordList(const CParameterKey& key) {
    std::string list;
    // The separator depends on the place: none before the first word, " ou " before the last, a
    // comma otherwise. Three words read « fixed », « adiabatic » ou « flux ».
    for (size_t n = 0; n < key.words.size(); ++n)
        list += std::string(n == 0 ? "" : n + 1 == key.words.size() ? " ou " : ", ") + "« " + key.words[n].word + " »";
    return list;
}

bool SetParameterWord(CSoilParameters& p, const CParameterKey& key, std::string_view word, std::string* error) {
    // The type is part of the loop's condition, so a numeric key skips the search and gets the
    // message that a number is expected. Words are compared exactly, case included.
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
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well. The conversion to int below is defined only inside this range. 3.0 is accepted and
        // 3.5 is not.
        if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != std::trunc(value)) {
            if (error != nullptr)
                *error = ParameterMessage(key, value, "un nombre entier est attendu");
            return false;
        }
        p.*key.integer = int(value);
        return true;
    }
    if (BeyondFloat(value)) {
        if (error != nullptr)
            *error = ParameterMessage(key, value, "la valeur dépasse ce qu'un nombre à virgule flottante peut porter");
        return false;
    }
    p.*key.real = float(value);
    return true;
}

std::string SoilLayerMessage(size_t layer, const CSoilLayerField& field, double value, const std::string& rule) {
    return "soil.layers, couche " + std::to_string(layer) + " : " + field.name + " (" + field.label +
           ") = " + FormatParameterNumber(value) + " : " + rule;
}

bool SetSoilLayerValue(CSoilLayer& layer, size_t number, const CSoilLayerField& field, double value,
                       std::string* error) {
    if (BeyondFloat(value)) {
        if (error != nullptr)
            *error = SoilLayerMessage(number, field, value,
                                      "la valeur dépasse ce qu'un nombre à virgule flottante peut porter");
        return false;
    }
    layer.*field.member = float(value);
    return true;
}

const CSoilLayerField* FindSoilLayerField(std::string_view name) {
    for (const CSoilLayerField& field : SoilLayerFields())
        if (name == field.name)
            return &field;
    return nullptr;
}

std::string MissingSoilLayerValue(size_t number, bool last, const std::vector<bool>& given) {
    const std::vector<CSoilLayerField>& fields = SoilLayerFields();
    for (size_t f = 0; f < fields.size(); ++f) {
        // The last layer fills the domain: its thickness may be left out.
        const bool optional = last && fields[f].member == &CSoilLayer::thickness;
        // A list shorter than the fields counts as missing values. The first gap in table order is
        // the one reported: a middle layer without thickness and density is told about its
        // thickness, while the last layer would be told about its density.
        if (!(f < given.size() && given[f]) && !optional)
            return "soil.layers, couche " + std::to_string(number) + " : " + fields[f].name + " (" + fields[f].label +
                   ") manque";
    }
    return {};
}

bool SetSoilLayers(CSoilParameters& parameters, const std::vector<CSoilLayerValues>& layers, std::string& error) {
    // Layers are gathered here and moved into the parameters only once the last one has passed, so
    // a failure halfway leaves the previous layers in place. An empty list passes and removes
    // them.
    std::vector<CSoilLayer> read;
    for (size_t n = 0; n < layers.size(); ++n) {
        CSoilLayer layer;
        std::vector<bool> given(SoilLayerFields().size(), false);
        for (const auto& [name, value] : layers[n]) {
            const CSoilLayerField* field = FindSoilLayerField(name);
            if (field == nullptr) {
                error = "soil.layers, couche " + std::to_string(n + 1) + " : clé inconnue « " + name + " »";
                return false;
            }
            if (!SetSoilLayerValue(layer, n + 1, *field, value, &error))
                return false;
            // The field points into the table of SoilLayerFields, so the distance from its start
            // is the field's index, the same one that MissingSoilLayerValue uses.
            given[size_t(field - SoilLayerFields().data())] = true;
        }
        // Assigned for each layer even when nothing is missing, so an accepted layer clears any
        // earlier text. With no layers the caller's text stays as it was, and the return value is
        // what tells success.
        error = MissingSoilLayerValue(n + 1, n + 1 == layers.size(), given);
        if (!error.empty())
            return false;
        read.push_back(layer);
    }
    parameters.layers = std::move(read);
    return true;
}

std::string ClockProblem(float timeStep, double endHours) {
    // A step or an end that is zero, negative or NaN gives no message here, as there is no
    // advancing clock to judge.
    if (!(timeStep > 0.0f) || !(endHours > 0.0))
        return {};
    const double end = endHours * 3600.0;
    if (!(end < double(FLT_MAX)))
        return "le programme dure plus que l'horloge du calcul ne peut compter";
    // The clock's resolution where it must still advance: a step there is rounded to it.
    const float at = float(end);
    // Floats grow coarser with size, so the end of the cycle is the hardest place. At 24 h, or
    // 86400 s, they lie 0.0078125 s apart and a step must exceed 0.00390625 s; at 8760 h, or
    // 31536000 s, they lie 2 s apart and a step of 1 s no longer passes.
    const double resolution = double(std::nextafter(at, FLT_MAX)) - at;
    // A step of half the resolution or less leaves the clock where it is (a tie goes to the even
    // value): the cycle would never end.
    if (double(timeStep) > resolution / 2.0)
        return {};
    // The smallest step named is the float just above half the resolution, because half itself is
    // refused: for 8760 h the message gives 1.00000012 s.
    return "l'horloge du calcul (en simple précision) ne porte pas ce pas jusqu'à la fin du cycle (" +
           FormatParameterNumber(endHours) + " h) : elle y avance par " + FormatParameterNumber(resolution) +
           " s ; le plus petit pas qui la fait avancer jusque-là est " +
           FormatParameterNumber(double(std::nextafter(float(resolution / 2.0), FLT_MAX))) + " s";
}

#pragma once
// Every input of a study: the soil, the geometry, the grid and the run's numbers. The defaults
// are the built-in values of the original program; at the defaults every output is unchanged.
// The struct is bound once, through ParameterKeys(), to the study file, the batch tool's --set,
// the window's dialog and the Python keywords.

#include <string>
#include <string_view>
#include <vector>

// The numerical schemes: the original explicit one, and the conservative finite volumes.
enum class CScheme { Original = 0, Conservative = 1 };
// The conservative scheme's mesh: graded from the walls, the surface and the source row, or
// domain.columns x domain.rows cells.
enum class CMeshKind { Graded = 0, Uniform = 1 };
// The conservative scheme's sides: at the ground's temperature, or symmetry planes.
enum class CSides { Fixed = 0, Adiabatic = 1 };
// Its bottom: at the ground's temperature, carrying no heat, or taking ground.bottom_flux in.
enum class CBottom { Fixed = 0, Adiabatic = 1, Flux = 2 };

// One soil layer of the conservative scheme, from the foot of the layer above. The last layer
// fills the domain down to its bottom: its thickness is not used (0 when it is left out).
struct CSoilLayer {
    float thickness = 0.0f;      // m
    float conductivity = 0.33f;  // W/m/K
    float density = 1500.0f;     // kg/m³
    float heatCapacity = 835.0f; // J/kg/K

    bool operator==(const CSoilLayer&) const = default;
};

// A layer's values by the names the study file, --set and Python give them.
struct CSoilLayerField {
    const char* name; // "thickness"
    const char* label;
    const char* unit;
    float CSoilLayer::*member;
};
const std::vector<CSoilLayerField>& SoilLayerFields();

struct CSoilParameters {
    // domain
    float lengthX = 16.0f; // m
    float lengthY = 10.0f; // m
    int columns = 150;
    int rows = 100;
    int sides = 0; // a CSides
    // soil
    float conductivity = 0.33f;  // W/m/K
    float density = 1500.0f;     // kg/m³
    float heatCapacity = 835.0f; // J/kg/K
    // The conservative scheme's layers, from the surface down; empty: the soil above throughout.
    std::vector<CSoilLayer> layers;
    // hypocaust
    float sourceDepth = 1.0f; // m
    int sourcePoints = 10;
    float wallX1 = 5.0f;    // m
    float wallX2 = 11.0f;   // m
    float wallDepth = 1.0f; // m
    float wallH = 0.1f;     // W/m²/K
    // floor
    float floorH = 1.0f;           // W/m²/K
    float roomTemperature = 20.0f; // °C
    // A layer under the floor, over its span, that stores no heat: a resistance t/λ in series.
    float floorInsulationThickness = 0.0f;      // m
    float floorInsulationConductivity = 0.035f; // W/m/K
    // ground
    float groundTemperature = 14.0f; // °C
    // The outdoor surface's exchange with the air; 0: the surface is at the air's temperature.
    float surfaceH = 0.0f;         // W/m²/K
    float solarAbsorptance = 0.0f; // of the global horizontal irradiance
    int bottom = 0;                // a CBottom
    float bottomFlux = 0.0f;       // W/m², into the domain
    // run
    float timeStep = 250.0f; // s
    float convergence = 0.001f;
    // The periodic solve's stop: the relative change of a cycle's floor heat below this.
    float periodicTolerance = 1e-6f;
    int scheme = 0; // a CScheme
    // mesh: the conservative scheme's only
    int meshKind = 0;           // a CMeshKind
    float meshMinCell = 0.04f;  // m
    float meshMaxCell = 1.0f;   // m
    float meshGrowth = 1.4f;    // ratio of neighbouring cells

    bool Conservative() const { return scheme == int(CScheme::Conservative); }

    bool operator==(const CSoilParameters&) const = default;
};

// The values a model derives from the parameters, computed once by Initialize. At the defaults
// they are exactly the original program's literals (dx 0.10666667, dx² 0.011377778, dy² 0.01,
// diffusivity 2.6347305e-7, floor 46…103, source and wall row 90, shares 0.1 and 0.09090909).
struct CDerivedValues {
    float dx, dy, dx2, dy2, diffusivity;
    int floorFirstColumn, floorLastColumn;
    int sourceRow, wallRow;
    float sourceShare;   // the float nearest 1/n: each source cell's part of the power
    float sourceSpacing; // the float nearest 1/(n + 1): the cells' spacing as a part of the span
};
CDerivedValues DeriveValues(const CSoilParameters& parameters);

// The position of source point n (1…sourcePoints): the walls' span in sourcePoints + 1 parts,
// `spacing` the float nearest 1/(sourcePoints + 1). The step and the checks both place the
// points here, so that the checks judge the cells the step sets.
float SourcePointPosition(float wallX1, float wallX2, float spacing, int n);
float SourcePointPosition(const CSoilParameters& parameters, const CDerivedValues& derived, int n);

// Position to index, by truncation toward zero, on the parameters' grid.
int ColumnOfPosition(const CSoilParameters& parameters, float x);
int RowOfDepthBelowSurface(const CSoilParameters& parameters, float depth);

// The explicit scheme's number dt · a · (1/dx² + 1/dy²); stable up to 0.5.
double StabilityNumber(const CSoilParameters& parameters);

enum class CParameterType { Real, Integer, Choice };

// One word a choice key takes: in the study file, --set and Python, and in French for the
// dialog and the log.
struct CParameterWord {
    const char* word;
    const char* french;
};

// One key of the study file, e.g. "soil.conductivity", with its Python keyword
// ("soil_conductivity"), its French label and unit for the dialog, and its member. A choice key
// stores the index of its word in `integer`.
struct CParameterKey {
    const char* key;
    const char* keyword;
    const char* label;
    const char* unit;
    CParameterType type;
    float CSoilParameters::*real;
    int CSoilParameters::*integer;
    std::vector<CParameterWord> words = {};
};
// In the order of the study file's tables: domain, soil, hypocaust, floor, ground, run.
const std::vector<CParameterKey>& ParameterKeys();
// nullptr when the key (dotted or keyword form) is unknown.
const CParameterKey* FindParameterKey(std::string_view keyOrKeyword);

// A choice key's value is the index of its word.
double ParameterValue(const CSoilParameters& parameters, const CParameterKey& key);
// A choice key's word ("conservative"), and its French one ("conservatif").
const CParameterWord& ParameterWord(const CSoilParameters& parameters, const CParameterKey& key);
// "« original » ou « conservative »": the words a choice key takes, for messages.
std::string ParameterWordList(const CParameterKey& key);
// False, with a French message naming the words it takes, when `word` is none of them.
bool SetParameterWord(CSoilParameters& parameters, const CParameterKey& key, std::string_view word,
                      std::string* error);
// False, with a French message, when an integer key is given a value that is not an integer in
// range, a real key a value outside the float range, or a choice key any number.
bool SetParameterValue(CSoilParameters& parameters, const CParameterKey& key, double value,
                       std::string* error);

// "soil.conductivity (Conductivité thermique) = -1 : " and the rule: how every message about a
// key's value reads. Values are written with 9 significant digits, enough to read a float back.
std::string ParameterMessage(const CParameterKey& key, double value, const std::string& rule);
std::string FormatParameterNumber(double value);

// The layers' messages: "soil.layers, couche 2 : conductivity (Conductivité thermique) = -1 : "
// and the rule; layers are counted from 1 at the surface.
std::string SoilLayerMessage(size_t layer, const CSoilLayerField& field, double value, const std::string& rule);
// False, with such a message, when `value` is beyond the float range.
bool SetSoilLayerValue(CSoilLayer& layer, size_t number, const CSoilLayerField& field, double value,
                       std::string* error);
// The field of that name ("heat_capacity"); nullptr for none.
const CSoilLayerField* FindSoilLayerField(std::string_view name);
// "soil.layers, couche 2 : density (Masse volumique) manque" for the first value a layer must
// have and lacks (`given` by field, in SoilLayerFields' order; the last layer may lack its
// thickness); empty when none lacks.
std::string MissingSoilLayerValue(size_t number, bool last, const std::vector<bool>& given);

// One layer as a caller gives it: values by field name, in the order given.
using CSoilLayerValues = std::vector<std::pair<std::string, double>>;
// Replaces every layer; false, with the French reason naming the layer, and `parameters`
// unchanged, for an unknown name, a missing value or one beyond the float range.
bool SetSoilLayers(CSoilParameters& parameters, const std::vector<CSoilLayerValues>& layers, std::string& error);

// A rule a set of parameters breaks: the key at fault and a French message naming the
// parameter, its value and the rule.
struct CParameterProblem {
    std::string key;
    std::string message;
};
// Empty when a run may start with these parameters; else every rule broken, in the order of
// the rules (model/ParameterChecks.cpp).
std::vector<CParameterProblem> CheckParameters(const CSoilParameters& parameters);

// Whether the float clock (m_time, s) carries `timeStep` up to `endHours`, the latest hour it must
// pass before the cycle's end row: a step of half the clock's resolution there or less rounds
// away and the clock stops. Empty when it advances; else the French rule, to follow
// "run.time_step (Pas de temps) = … : ".
std::string ClockProblem(float timeStep, double endHours);

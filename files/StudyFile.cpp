#include "files/StudyFile.h"

#include "files/LineReader.h"
#include "files/LogFormat.h"
#include "files/OutputFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>

// Parse failures come back as a result, so that nothing is thrown through our operations.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace {

constexpr std::string_view kScheduleTable = "schedule";
constexpr std::string_view kScheduleKey = "path";
constexpr std::string_view kWeatherTable = "weather";
// A study is a few hundred bytes; a larger file is some other document, read no further.
constexpr size_t kLargestStudy = 1024 * 1024;

std::string_view GroupOf(const CParameterKey& key) {
    const std::string_view name = key.key;
    return name.substr(0, name.find('.'));
}

bool IsStudyTable(std::string_view name) {
    return name == kScheduleTable || name == kWeatherTable ||
           std::any_of(ParameterKeys().begin(), ParameterKeys().end(),
                       [&](const CParameterKey& key) { return GroupOf(key) == name; });
}

std::string AtLine(const std::string& path, const toml::source_region& where) {
    return path + ", ligne " + std::to_string(where.begin.line) + " : ";
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// "[soil]" alone on a line, blanks aside: a file that means to be a study even where it does
// not parse.
bool HasStudyTableLine(std::string_view text) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' &&
            IsStudyTable(Trimmed(line.substr(1, line.size() - 2))))
            return true;
    }
    return false;
}

// The length of the well-formed UTF-8 character at `at`, 0 when there is none there: overlong
// forms, surrogates and code points past U+10FFFF are not characters.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t n) { return at + n < text.size() ? static_cast<unsigned char>(text[at + n]) : 0u; };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The range of the second byte, which rules out the overlong forms and the surrogates.
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t n = 2; n < length; ++n)
        if ((byte(n) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Where the first byte that belongs to no UTF-8 character is, or npos.
size_t FirstInvalidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8Length(text, at);
        if (length == 0)
            return at;
        at += length;
    }
    return std::string_view::npos;
}

// What the parser reads for each byte of a non-ASCII character: '?' is allowed in strings and
// comments, the only places where TOML allows non-ASCII text, and nowhere else.
constexpr char kMaskByte = '?';

// The text that toml++ parses: byte for byte the original (a UTF-8 one), but for every byte of a
// non-ASCII character, which becomes kMaskByte. The verdict and the lines and columns of a fault
// are the original's, and the parser never meets the non-ASCII code points on which toml++ 3.3
// reaches an unreachable point (undefined behaviour). A leading byte-order mark, which the parser
// skips, becomes blanks, which it skips too.
std::string MaskedText(std::string_view text) {
    std::string masked(text);
    size_t from = 0;
    if (masked.rfind("\xEF\xBB\xBF", 0) == 0) {
        masked.replace(0, 3, "   ");
        from = 3;
    }
    for (size_t n = from; n < masked.size(); ++n)
        if (static_cast<unsigned char>(masked[n]) >= 0x80)
            masked[n] = kMaskByte;
    return masked;
}

// A basic string's token with every non-ASCII character written as its \u or \U escape: the
// same string to a TOML reader, in ASCII.
std::string EscapedToken(std::string_view token) {
    std::string escaped;
    for (size_t at = 0; at < token.size();) {
        const size_t length = std::max<size_t>(Utf8Length(token, at), 1);
        if (length == 1) {
            escaped += token[at++];
            continue;
        }
        char32_t code = static_cast<unsigned char>(token[at]) & (0xFFu >> (length + 1));
        for (size_t n = 1; n < length; ++n)
            code = (code << 6) | (static_cast<unsigned char>(token[at + n]) & 0x3Fu);
        char text[16];
        std::snprintf(text, sizeof text, code > 0xFFFF ? "\\U%08X" : "\\u%04X", unsigned(code));
        escaped += text;
        at += length;
    }
    return escaped;
}

// A string's token (quotes included) read as TOML reads it: nullopt when it is none.
std::optional<std::string> StringOfToken(std::string_view token) {
    if (token.empty() || (token.front() != '"' && token.front() != '\''))
        return std::nullopt;
    // A literal string has no escapes and, for want of any, no non-ASCII character outside its
    // body, which the parser need not see: its quotes are enough to hand it over in ASCII.
    const std::string ascii = token.front() == '"' ? EscapedToken(token) : MaskedText(token);
    const toml::parse_result parsed = toml::parse("v = " + ascii);
    if (!parsed)
        return std::nullopt;
    const std::optional<std::string> value = parsed.table()["v"].value<std::string>();
    if (!value || token.front() == '"')
        return value;
    // The literal's body: the original bytes at the places of the parsed value's.
    const size_t quotes = token.rfind("'''", 0) == 0 ? 3 : 1;
    std::string_view body = token.substr(quotes, token.size() - 2 * quotes);
    body.remove_prefix(body.size() - value->size());
    return std::string(body);
}

// The study file's original text beside the masked one that was parsed: a string value or a key
// holds the characters that the parser saw as kMaskByte, and is read again from the original bytes
// of its source region.
class CStudySource {
  public:
    explicit CStudySource(std::string_view text) : m_text(text) {
        m_lineStarts.push_back(0);
        for (size_t n = 0; n < text.size(); ++n)
            if (text[n] == '\n')
                m_lineStarts.push_back(n + 1);
    }

    // A string value as the original holds it; nullopt for a node that is no string.
    std::optional<std::string> String(const toml::node& node) const {
        if (!node.is_string())
            return std::nullopt;
        if (std::optional<std::string> original = StringOfToken(Token(node.source())))
            return original;
        return node.value<std::string>();
    }

    // A key as the original writes it, without its quotes.
    std::string Key(const toml::key& key) const {
        if (std::optional<std::string> original = StringOfToken(Token(key.source())))
            return *original;
        return std::string(key.str());
    }

    // Whether the parser's fault lies on a byte that it saw masked.
    bool MaskedAt(const toml::source_position& where) const {
        const size_t at = Offset(where);
        return at < m_text.size() && static_cast<unsigned char>(m_text[at]) >= 0x80;
    }

  private:
    // Lines and columns from 1; a column counts bytes, the masked text being ASCII.
    size_t Offset(const toml::source_position& where) const {
        if (where.line == 0 || where.line > m_lineStarts.size())
            return m_text.size();
        return std::min(m_text.size(), m_lineStarts[where.line - 1] + (where.column > 0 ? where.column - 1 : 0));
    }
    std::string_view Token(const toml::source_region& region) const {
        const size_t begin = Offset(region.begin);
        const size_t end = Offset(region.end);
        return end > begin ? m_text.substr(begin, end - begin) : std::string_view();
    }

    std::string_view m_text;
    std::vector<size_t> m_lineStarts;
};

// A numeric TOML value into one parameter, with SetParameterValue's rules and messages (an
// integer key takes only a whole number; a real key takes an integer too).
bool SetFromNode(CSoilParameters& parameters, const CParameterKey& key, const toml::node& node,
                 std::string& error) {
    if (key.type == CParameterType::Choice) {
        const std::optional<std::string> word = node.is_string() ? node.value<std::string>() : std::nullopt;
        if (!word) {
            error = std::string(key.key) + " (" + key.label + ") : un mot entre guillemets est attendu, " +
                    ParameterWordList(key);
            return false;
        }
        return SetParameterWord(parameters, key, *word, &error);
    }
    const std::optional<double> value = node.is_number() ? node.value<double>() : std::nullopt;
    if (!value) {
        error = std::string(key.key) + " (" + key.label + ") : un nombre est attendu";
        return false;
    }
    return SetParameterValue(parameters, key, *value, &error);
}

// A path of the study file, taken from the study file's directory when it is relative.
std::string StudyRelativePath(const std::string& studyPath, const std::string& text) {
    std::filesystem::path file = std::filesystem::u8path(text);
    if (file.is_relative() && !file.empty())
        file = std::filesystem::absolute(studyPath).parent_path() / file;
    return file.lexically_normal().string();
}

// One key of [weather] (`name` without the table's prefix) from its text; false with the
// French reason, `weather` unchanged.
bool SetWeatherKey(CWeatherChoice& weather, std::string_view name, const std::string& text, std::string& error) {
    if (name == "path") {
        weather.path = text;
        return true;
    }
    if (name != "heating_from" && name != "heating_to") {
        error = "cl\u00e9 inconnue \u00ab weather." + std::string(name) + " \u00bb";
        return false;
    }
    CMonthDay date;
    if (!ParseMonthDay(text, date)) {
        error = "weather." + std::string(name) + " : une date MM-JJ est attendue (10-15 pour le 15 octobre), pas \u00ab " +
                text + " \u00bb";
        return false;
    }
    (name == "heating_from" ? weather.heatingFrom : weather.heatingTo) = date;
    return true;
}

bool ReadWeatherTable(const std::string& path, const CStudySource& source, const toml::table& table, CStudy& study,
                      std::string& error) {
    for (const auto& [key, node] : table) {
        const std::string name = source.Key(key);
        const std::optional<std::string> text = source.String(node);
        if (!text) {
            error = AtLine(path, node.source()) + "weather." + name +
                    (name == "path" ? " : un chemin entre guillemets est attendu"
                                    : " : une date entre guillemets est attendue (\"10-15\")");
            return false;
        }
        const std::string value = name == "path" ? StudyRelativePath(path, *text) : *text;
        if (!SetWeatherKey(study.weather, name, value, error)) {
            error = AtLine(path, name == "path" ? key.source() : node.source()) + error;
            return false;
        }
    }
    return true;
}

constexpr std::string_view kLayersKey = "soil.layers";

// The soil layers from an array of tables ([[soil.layers]], or inline): each needs its
// conductivity, density and heat capacity, each but the last its thickness. `path` and
// `source` are the study file's, or empty and null for a --set value. False with the French
// reason (at its line in a file); `layers` is then unchanged.
bool ReadLayers(const toml::node& node, const CStudySource* source, const std::string& path,
                std::vector<CSoilLayer>& layers, std::string& error) {
    const auto at = [&](const toml::source_region& where) { return path.empty() ? std::string() : AtLine(path, where); };
    const toml::array* array = node.as_array();
    if (array == nullptr) {
        error = at(node.source()) + "soil.layers (Couches de sol) : un tableau de tables est attendu, [[soil.layers]]";
        return false;
    }
    const std::vector<CSoilLayerField>& fields = SoilLayerFields();
    std::vector<CSoilLayer> read;
    for (size_t n = 0; n < array->size(); ++n) {
        const toml::node& element = *array->get(n);
        const std::string layer = "soil.layers, couche " + std::to_string(n + 1);
        const toml::table* table = element.as_table();
        if (table == nullptr) {
            error = at(element.source()) + layer + " : une table est attendue (thickness, conductivity, density, "
                                                   "heat_capacity)";
            return false;
        }
        CSoilLayer values;
        std::vector<bool> given(fields.size(), false);
        for (const auto& [key, value] : *table) {
            const std::string name = source != nullptr ? source->Key(key) : std::string(key.str());
            const CSoilLayerField* field = FindSoilLayerField(name);
            if (field == nullptr) {
                error = at(key.source()) + layer + " : clé inconnue « " + name + " »";
                return false;
            }
            if (!value.is_number()) {
                error = at(value.source()) + layer + " : " + name + " (" + field->label + ") : un nombre est attendu";
                return false;
            }
            if (!SetSoilLayerValue(values, n + 1, *field, *value.value<double>(), &error)) {
                error = at(value.source()) + error;
                return false;
            }
            given[size_t(field - fields.data())] = true;
        }
        if (const std::string missing = MissingSoilLayerValue(n + 1, n + 1 == array->size(), given); !missing.empty()) {
            error = at(element.source()) + missing;
            return false;
        }
        read.push_back(values);
    }
    layers = std::move(read);
    return true;
}

bool ReadTable(const std::string& path, const CStudySource& source, std::string_view group, const toml::table& table,
               CStudy& study, std::string& error) {
    if (group == kWeatherTable)
        return ReadWeatherTable(path, source, table, study, error);
    for (const auto& [name, node] : table) {
        const std::string dotted = std::string(group) + "." + source.Key(name);
        if (group == kScheduleTable && name.str() == kScheduleKey) {
            const std::optional<std::string> text = source.String(node);
            if (!text) {
                error = AtLine(path, node.source()) + dotted + " : un chemin entre guillemets est attendu";
                return false;
            }
            study.schedulePath = StudyRelativePath(path, *text);
            continue;
        }
        if (dotted == kLayersKey) {
            if (!ReadLayers(node, &source, path, study.parameters.layers, error))
                return false;
            continue;
        }
        const CParameterKey* key = FindParameterKey(dotted);
        if (key == nullptr || key->key != dotted) {
            error = AtLine(path, name.source()) + "clé inconnue « " + dotted + " »";
            return false;
        }
        std::string problem;
        if (!SetFromNode(study.parameters, *key, node, problem)) {
            error = AtLine(path, node.source()) + problem;
            return false;
        }
    }
    return true;
}

std::string FormatReal(float value) {
    std::string formatted = ShortestText(value);
    // The shortest text that reads back as the same float; a point keeps it a TOML float.
    if (formatted.find_first_of(".eEn") == std::string::npos)
        formatted += ".0";
    return formatted;
}

bool IsUtf8(std::string_view text) {
    return FirstInvalidUtf8(text) == std::string_view::npos;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(static_cast<unsigned char>(c)));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

} // namespace

CStudyRead ReadStudyFile(const std::string& path, CStudy& study, std::string& error) {
    CInputFile file;
    if (!file.Open(path)) {
        error = "Impossible de lire le fichier d'étude " + path;
        return CStudyRead::Failed;
    }
    std::string text;
    for (char byte; text.size() <= kLargestStudy && file.Read(&byte) == 1;)
        text += byte;
    if (text.size() > kLargestStudy) {
        error = path + " n'est pas un fichier d'étude (plus de " + std::to_string(kLargestStudy) + " octets)";
        return CStudyRead::NotAStudy;
    }

    // TOML is UTF-8: anything else is refused before the parser, which could not be given the
    // masked text of a byte that belongs to no character.
    if (const size_t bad = FirstInvalidUtf8(text); bad != std::string::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(bad), '\n');
        error = path + ", ligne " + std::to_string(line) + " : syntaxe TOML incorrecte (texte non UTF-8)";
        return HasStudyTableLine(text) ? CStudyRead::Failed : CStudyRead::NotAStudy;
    }
    const CStudySource source(text);
    const toml::parse_result parsed = toml::parse(MaskedText(text), path);
    if (!parsed) {
        const toml::parse_error& fault = parsed.error();
        // A fault on a masked byte is the character's: the parser's description would name a '?'.
        const std::string why = source.MaskedAt(fault.source().begin)
                                    ? "caractère non ASCII là où TOML n'en admet pas"
                                    : std::string(fault.description());
        error = AtLine(path, fault.source()) + "syntaxe TOML incorrecte (" + why + ")";
        return HasStudyTableLine(text) ? CStudyRead::Failed : CStudyRead::NotAStudy;
    }
    const toml::table& root = parsed.table();
    const bool anyStudyTable = std::any_of(root.begin(), root.end(), [](const auto& entry) {
        return entry.second.is_table() && IsStudyTable(entry.first.str());
    });
    if (!anyStudyTable) {
        error = path + " n'est pas un fichier d'étude (aucune des tables [domain], [soil], [hypocaust], "
                       "[floor], [ground], [run], [schedule], [weather])";
        return CStudyRead::NotAStudy;
    }

    CStudy read = study;
    for (const auto& [name, node] : root) {
        if (!node.is_table() || !IsStudyTable(name.str())) {
            error = AtLine(path, name.source()) + (node.is_table() ? "table inconnue [" : "clé inconnue « ") +
                    source.Key(name) + (node.is_table() ? "]" : " »");
            return CStudyRead::Failed;
        }
        if (!ReadTable(path, source, name.str(), *node.as_table(), read, error))
            return CStudyRead::Failed;
    }
    study = std::move(read);
    return CStudyRead::Study;
}

bool ApplyParameterSetting(CSoilParameters& parameters, std::string_view setting, std::string& error) {
    // The value is read as a line of TOML: a second line would be another key, silently lost.
    if (setting.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        error = "une seule ligne CLÉ=VALEUR est attendue (fin de ligne ou caractère nul dans le réglage)";
        return false;
    }
    const size_t equals = setting.find('=');
    if (equals == std::string_view::npos) {
        error = "« " + std::string(setting) + " » : CLÉ=VALEUR est attendu";
        return false;
    }
    const std::string name(Trimmed(setting.substr(0, equals)));
    const std::string value(Trimmed(setting.substr(equals + 1)));
    if (name == kLayersKey || name == "soil_layers") {
        // An inline array of tables, as the study file may write it: [{thickness = 0.5, ...}, {...}].
        const std::string document = "value = " + value;
        const toml::parse_result parsed =
            FirstInvalidUtf8(document) == std::string::npos ? toml::parse(MaskedText(document)) : toml::parse_result();
        const toml::node* node = parsed ? parsed.table().get("value") : nullptr;
        if (node == nullptr) {
            error = "soil.layers (Couches de sol) : « " + value +
                    " » n'est pas un tableau de tables ([{thickness = 0.5, conductivity = 1.2, density = 1800, "
                    "heat_capacity = 900}, {...}])";
            return false;
        }
        return ReadLayers(*node, nullptr, "", parameters.layers, error);
    }
    const CParameterKey* key = FindParameterKey(name);
    if (key == nullptr) {
        error = "clé inconnue « " + name + " »";
        return false;
    }
    // A choice takes its word bare or quoted.
    if (key->type == CParameterType::Choice) {
        std::string_view word = value;
        if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
            word = word.substr(1, word.size() - 2);
        CSoilParameters changed = parameters;
        if (!SetParameterWord(changed, *key, word, &error))
            return false;
        parameters = changed;
        return true;
    }
    // The value is read as the study file reads it, with the same types.
    const std::string document = "value = " + value;
    const toml::parse_result parsed =
        FirstInvalidUtf8(document) == std::string::npos ? toml::parse(MaskedText(document)) : toml::parse_result();
    const toml::node* node = parsed ? parsed.table().get("value") : nullptr;
    if (node == nullptr || value.empty()) {
        error = std::string(key->key) + " (" + key->label + ") : « " + value + " » n'est pas un nombre";
        return false;
    }
    CSoilParameters changed = parameters;
    if (!SetFromNode(changed, *key, *node, error))
        return false;
    parameters = changed;
    return true;
}

bool ApplyStudySetting(CStudy& study, std::string_view setting, std::string& error) {
    const std::string_view name = Trimmed(setting.substr(0, setting.find('=')));
    if (name.rfind("weather.", 0) != 0 || setting.find('=') == std::string_view::npos)
        return ApplyParameterSetting(study.parameters, setting, error);
    std::string value(Trimmed(setting.substr(setting.find('=') + 1)));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    CWeatherChoice weather = study.weather;
    if (!SetWeatherKey(weather, name.substr(8), value, error))
        return false;
    study.weather = std::move(weather);
    return true;
}

std::string FormatParameterValue(const CSoilParameters& parameters, const CParameterKey& key) {
    if (key.type == CParameterType::Choice)
        return Quoted(ParameterWord(parameters, key).word);
    return key.type == CParameterType::Real ? FormatReal(parameters.*key.real)
                                            : std::to_string(parameters.*key.integer);
}

std::string FormatSoilLayers(const std::vector<CSoilLayer>& layers) {
    std::string text;
    for (size_t n = 0; n < layers.size(); ++n) {
        text += "\n[[soil.layers]] # Couche " + std::to_string(n + 1) +
                (n + 1 == layers.size() ? " : jusqu'au fond du domaine\n" : "\n");
        for (const CSoilLayerField& field : SoilLayerFields()) {
            const float value = layers[n].*field.member;
            if (field.member == &CSoilLayer::thickness && n + 1 == layers.size() && value == 0.0f)
                continue;
            text += std::string(field.name) + " = " + FormatReal(value) + " # " + field.label + " (" + field.unit + ")\n";
        }
    }
    return text;
}

// The [weather] table, when the study has a weather file or a heating season.
static std::string FormatWeatherTable(const CWeatherChoice& weather) {
    if (weather == CWeatherChoice{})
        return "";
    std::string text = "\n[weather]\n";
    if (!weather.path.empty())
        text += "path = " + Quoted(weather.path) + " # Fichier m\u00e9t\u00e9o (EPW ou CSV)\n";
    if (weather.heatingFrom)
        text += "heating_from = \"" + FormatMonthDay(*weather.heatingFrom) + "\" # D\u00e9but de la saison de chauffe\n";
    if (weather.heatingTo)
        text += "heating_to = \"" + FormatMonthDay(*weather.heatingTo) + "\" # Fin de la saison de chauffe\n";
    return text;
}

std::string FormatStudy(const CStudy& study, std::string& error) {
    if (!IsUtf8(study.weather.path)) {
        error = "le chemin du fichier m\u00e9t\u00e9o " + study.weather.path + " n'est pas un texte UTF-8";
        return {};
    }
    if (!IsUtf8(study.schedulePath)) {
        error = "le chemin du fichier de données " + study.schedulePath + " n'est pas un texte UTF-8";
        return {};
    }
    std::string text = "# Étude Tepidor : le sol, la géométrie, la grille et le calcul.\n";
    std::string_view group;
    for (const CParameterKey& key : ParameterKeys()) {
        if (GroupOf(key) != group) {
            // The layers are the [soil] table's array, after its keys.
            if (group == "soil")
                text += FormatSoilLayers(study.parameters.layers);
            group = GroupOf(key);
            text += "\n[" + std::string(group) + "]\n";
        }
        const std::string_view name = std::string_view(key.key).substr(group.size() + 1);
        text += std::string(name) + " = " + FormatParameterValue(study.parameters, key) + " # " + key.label;
        if (*key.unit != '\0')
            text += std::string(" (") + key.unit + ")";
        text += '\n';
    }
    if (!study.schedulePath.empty())
        text += "\n[schedule]\npath = " + Quoted(study.schedulePath) + " # Fichier de données\n";
    return text + FormatWeatherTable(study.weather);
}

bool WriteStudyFile(const std::string& path, const CStudy& study, std::string& error) {
    // A schedule in the study's folder, or below it, is written relative to it, so that the
    // folder can move as a whole.
    CStudy written = study;
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path().lexically_normal();
    for (std::string* input : {&written.schedulePath, &written.weather.path}) {
        if (input->empty())
            continue;
        const std::filesystem::path relative =
            std::filesystem::absolute(*input).lexically_normal().lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..")
            *input = relative.string();
    }
    const std::string text = FormatStudy(written, error);
    if (text.empty()) {
        error = "Impossible d'écrire l'étude : " + path + " (" + error + ")";
        return false;
    }
    return WriteFileReplacing(path, text, "l'étude", error);
}

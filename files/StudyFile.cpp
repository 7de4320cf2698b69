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

// The line (from 1) of the first byte that the TOML parser must not see, 0 when there is none:
// a byte outside ASCII where TOML allows only ASCII (outside strings and comments), or as the
// first character after a backslash and its blanks in a multi-line string. toml++ 3.3 (Debian 12)
// reaches an unreachable point, undefined behaviour, when it asks whether some such characters
// are blanks; they are never valid TOML there, so refusing them first loses no study.
// A quote opens a string only where a key or a value begins: elsewhere the parser reads it as
// part of a malformed word, and goes on over the bytes that follow. Three quotes open a
// multi-line string there, a key's too (a table header's included): the parser reads the string
// whole before it says that a key may not be one.
int LineOfUnsafeByte(std::string_view text) {
    enum { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Plain;
    int line = 1;
    // In Plain: the last byte that was not a blank on this line, -1 at its start (a NUL is a byte).
    int last = -1;
    bool header = false; // this line is a table header
    int arrays = 0;      // the value arrays open, which may go on over several lines
    int tables = 0;      // the inline tables open on this line
    // A bare value (a number, a boolean, a date) holds letters, digits and _ + - . : only, and
    // after it come blanks and then , ] } or # only (or = in an inline table, where a word that
    // began after a comma was a key; one that began after = was a value all the same). Anything
    // else makes the line malformed: the parser reads on as one word, so no quote opens a string
    // for the rest of the line.
    bool bare = false, afterBare = false, malformed = false;
    bool bareAfterEquals = false;
    const auto wordByte = [](char b) {
        return std::isalnum(static_cast<unsigned char>(b)) || b == '_' || b == '+' || b == '-' || b == '.' || b == ':';
    };
    const auto endsBare = [&](char b) {
        return b == ',' || b == ']' || b == '}' || b == '#' || (b == '=' && tables > 0 && !bareAfterEquals);
    };
    const auto at = [&](size_t n, std::string_view what) { return text.substr(n, what.size()) == what; };
    for (size_t n = 0; n < text.size(); ++n) {
        const char c = text[n];
        if (c == '\n') {
            ++line;
            if (state != MultiBasic && state != MultiLiteral) {
                state = Plain;
                last = -1;
                header = false;
                bare = afterBare = malformed = false;
                tables = 0;
            }
            continue;
        }
        switch (state) {
        case Plain: {
            if (static_cast<unsigned char>(c) >= 0x80)
                return line;
            if (c == ' ' || c == '\t' || c == '\r') {
                afterBare = afterBare || bare;
                bare = false;
                break;
            }
            if (bare && wordByte(c)) {
                last = c;
                break;
            }
            if (bare || afterBare) {
                malformed = malformed || !endsBare(c);
                bare = afterBare = false;
            }
            const bool valueOrKeyStart =
                !malformed && (last == -1 || last == '=' || last == '[' || last == ',' || last == '{' || last == '.');
            const bool valueStart =
                !malformed && !header && (last == '=' || (arrays > 0 && (last == -1 || last == '[' || last == ',')));
            if (c == '#') {
                state = Comment;
            } else if (valueOrKeyStart && (at(n, "\"\"\"") || at(n, "'''"))) {
                state = c == '"' ? MultiBasic : MultiLiteral;
                n += 2;
            } else if (valueOrKeyStart && (c == '"' || c == '\'')) {
                state = c == '"' ? Basic : Literal;
            } else if (valueStart && std::string_view("[]{},\"'").find(c) == std::string_view::npos) {
                bare = wordByte(c);
                bareAfterEquals = last == '=';
                malformed = malformed || !bare;
            } else if (c == '[') {
                if (arrays > 0 || last == '=')
                    ++arrays;
                else if (last == -1)
                    header = true;
            } else if (c == ']' && arrays > 0) {
                --arrays;
            } else if (c == '{') {
                ++tables;
            } else if (c == '}' && tables > 0) {
                --tables;
            }
            last = c;
            break;
        }
        case Comment:
            break;
        case Basic:
            if (c == '\\')
                ++n;
            else if (c == '"')
                state = Plain, last = c;
            break;
        case Literal:
            if (c == '\'')
                state = Plain, last = c;
            break;
        case MultiBasic:
            if (c == '\\') {
                // A line-ending backslash eats the blanks and line ends that follow it. The
                // parser asks whether the character behind the blanks is one more, so that
                // character must be ASCII even where no line end follows (an escape's letter
                // always is).
                size_t next = text.find_first_not_of(" \t\r\n", n + 1);
                const std::string_view skipped = text.substr(n + 1, next - (n + 1));
                line += int(std::count(skipped.begin(), skipped.end(), '\n'));
                if (next != std::string_view::npos && static_cast<unsigned char>(text[next]) >= 0x80)
                    return line;
                if (skipped.find('\n') == std::string_view::npos) {
                    ++n; // an escape: the next byte is part of it
                    break;
                }
                n = next == std::string_view::npos ? text.size() : next - 1;
            } else if (at(n, "\"\"\"")) {
                state = Plain, last = c;
                n += 2;
            }
            break;
        case MultiLiteral:
            if (at(n, "'''")) {
                state = Plain, last = c;
                n += 2;
            }
            break;
        }
    }
    return 0;
}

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

bool ReadWeatherTable(const std::string& path, const toml::table& table, CStudy& study, std::string& error) {
    for (const auto& [name, node] : table) {
        const std::optional<std::string> text = node.value<std::string>();
        if (!node.is_string() || !text) {
            error = AtLine(path, node.source()) + "weather." + std::string(name.str()) +
                    (name.str() == "path" ? " : un chemin entre guillemets est attendu"
                                          : " : une date entre guillemets est attendue (\"10-15\")");
            return false;
        }
        const std::string value = name.str() == "path" ? StudyRelativePath(path, *text) : *text;
        if (!SetWeatherKey(study.weather, name.str(), value, error)) {
            error = AtLine(path, name.str() == "path" ? name.source() : node.source()) + error;
            return false;
        }
    }
    return true;
}

bool ReadTable(const std::string& path, std::string_view group, const toml::table& table, CStudy& study,
               std::string& error) {
    if (group == kWeatherTable)
        return ReadWeatherTable(path, table, study, error);
    for (const auto& [name, node] : table) {
        const std::string dotted = std::string(group) + "." + std::string(name.str());
        if (group == kScheduleTable && name.str() == kScheduleKey) {
            const std::optional<std::string> text = node.value<std::string>();
            if (!node.is_string() || !text) {
                error = AtLine(path, node.source()) + dotted + " : un chemin entre guillemets est attendu";
                return false;
            }
            study.schedulePath = StudyRelativePath(path, *text);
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
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80         ? 1
                              : lead >> 5 == 0x6  ? 2
                              : lead >> 4 == 0xE  ? 3
                              : lead >> 3 == 0x1E ? 4
                                                  : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (size_t n = 1; n < length; ++n)
            if ((static_cast<unsigned char>(text[at + n]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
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

    if (const int line = LineOfUnsafeByte(text)) {
        error = path + ", ligne " + std::to_string(line) +
                " : syntaxe TOML incorrecte (caractère non ASCII hors d'une chaîne ou d'un commentaire)";
        return HasStudyTableLine(text) ? CStudyRead::Failed : CStudyRead::NotAStudy;
    }
    const toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error& fault = parsed.error();
        error = AtLine(path, fault.source()) + "syntaxe TOML incorrecte (" +
                std::string(fault.description()) + ")";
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
                    std::string(name.str()) + (node.is_table() ? "]" : " »");
            return CStudyRead::Failed;
        }
        if (!ReadTable(path, name.str(), *node.as_table(), read, error))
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
        LineOfUnsafeByte(document) == 0 ? toml::parse(document) : toml::parse_result();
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

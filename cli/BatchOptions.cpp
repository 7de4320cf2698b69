/*
 * Turns the words of a command line into a CBatchOptions with CLI11, and words a refusal in
 * French. ParseBatchArguments registers the options on a parser that lives for one call, runs it,
 * then copies out the flags and the --set words. Path options store their word through AddValue's
 * callback; numbers, sizes and ranges are stored by the Read functions, which run as CLI11 checks
 * and so write into the options while parsing is still going on. A refusal arrives as an exception
 * that ErrorText translates, using the parser's own state and the kPairRules table. The options
 * hold a complete answer only after a true return.
 */
#include "cli/BatchOptions.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

// CLI11 reads the words and refuses what breaks its rules: a value option given twice or
// without its value, a flag given a value, an unknown option or a second schedule, an option
// without the one it needs or with one it excludes, a word its option's rule refuses. Each
// refusal is turned into the French sentence a person reads, by the kind of error and the option
// CLI11 names first in its message.

namespace {

// A value option. CLI11 takes the next word only when it is not an option, so that "--log
// --json" lacks the log's name rather than naming it --json ("--log=-x.log" names -x.log), and
// refuses a second one; an empty word is no value either. The word goes to `into` when given.
CLI::Option* AddValue(CLI::App& app, const std::string& name, std::string* into = nullptr) {
    // The minimum of zero words is what makes CLI11 accept a bare "--log" and pass it on as an
    // empty word, which the callback then refuses. CLI11 skips an option's checks for an empty
    // word when none is required, so a Reader is not asked about it and the person reads "valeur
    // manquante" rather than a complaint about the format.
    return app
        .add_option(name,
                    [name, into](const CLI::results_t& words) {
                        // Looks at the whole list because --set gathers several words: in "--set
                        // a=1 --set" it is the second that is empty.
                        for (const std::string& word : words)
                            if (word.empty())
                                throw CLI::ArgumentMismatch::TypedAtLeast(name, 1, "VALUE");
                        // `into` stays null where a Reader has already stored the value, or where
                        // the words are fetched later from the option itself, as for --set.
                        if (into != nullptr)
                            *into = words.back();
                        // CLI11 takes false here for a failed conversion, a kind of error
                        // ErrorText has no sentence of its own for.
                        return true;
                    })
        ->expected(0, 1);
}

// The rule of a value option whose word `read` reads into the options: a word it refuses gets
// "<reason>, pas « WORD »".
CLI::Validator Reader(std::string reason, std::function<bool(const std::string&)> read) {
    // CLI11 takes an empty string from a check as acceptance and any other text as the reason of a
    // ValidationError. It puts the option's name and ": " before that text; ErrorText cuts them
    // off again.
    return CLI::Validator(
        [reason = std::move(reason), read = std::move(read)](std::string& word) {
            // `read` does two jobs in one call: it judges the word and stores its value. For
            // "--every abc" the text is "un nombre d'heures positif attendu, pas « abc »".
            return read(word) ? std::string() : reason + ", pas \u00ab " + word + " \u00bb";
        },
        "VALUE");
}

// Reads a whole decimal number, zero included. An empty word fails in from_chars, and so does
// "+5", since from_chars takes no plus sign. `value` may already have changed when the answer is
// false, as with "-5", so callers go by the result.
bool ReadCount(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The end test refuses trailing characters: "12x" parses as 12 but stops one character short.
    return result.ec == std::errc() && result.ptr == end && value >= 0;
}

// "WxH", each between 1 and 16384 pixels.
bool ReadSize(const std::string& text, int& width, int& height) {
    // Cuts at the first x: "1200x800" gives "1200" and "800". In "1200x800x2" the second part is
    // "800x2", which ReadCount refuses.
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    long long w = 0;
    long long h = 0;
    if (!ReadCount(text.substr(0, x), w) || !ReadCount(text.substr(x + 1), h))
        return false;
    // ReadCount lets 0 through, hence the lower bound; the upper one also makes the narrowing to
    // int below lossless.
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    // Written only once both halves have passed, so a refused word leaves the previous size whole.
    width = int(w);
    height = int(h);
    return true;
}

// "TMIN:TMAX", two finite temperatures (°C, a point for decimals), the first below the second.
bool ReadRange(const std::string& text, std::optional<CColourLimits>& limits) {
    // "10:60" is cut at index 2 into 10 and 60. "20:20" is refused, because the lower bound must
    // be strictly below the upper one.
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    // from_chars ignores the locale, so "12,5" stops at the comma and fails the end test. It does
    // read "inf" and "nan", which is why isfinite is asked as well.
    const auto number = [](const std::string& word, float& value) {
        const char* end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value);
        return !word.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
    };
    float low = 0.0f, high = 0.0f;
    if (!number(text.substr(0, colon), low) || !number(text.substr(colon + 1), high) || !(low < high))
        return false;
    limits = CColourLimits{low, high};
    return true;
}

bool ReadHours(const std::string& text, double& hours) {
    // Takes fractions, such as "0.5" for two frames an hour, but not zero: the value is the
    // interval between two frames.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), hours);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && hours > 0.0;
}

// A team of up to 64: more than any grid's columns pay for; "auto" (0) lets the run decide.
bool ReadThreads(const std::string& text, int& threads) {
    // The word "auto" is the way to ask for 0; a typed "0" falls under the range test below and is
    // refused.
    if (text == "auto") {
        threads = 0;
        return true;
    }
    // Read into a local so that `threads` keeps its value when the word is refused.
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 || value > 64)
        return false;
    threads = value;
    return true;
}

// The rules between two options, and what a person is told when one is broken.
struct CPairRule {
    const char* option;
    const char* other;
    bool needs; // else excludes
    const char* reason;
};
// Used twice: ParseBatchArguments gives the pairs to CLI11, and ErrorText finds the sentence again
// from either name. ErrorText stops at the first row that matches, so an option placed in two rows
// could get the wrong reason.
const CPairRule kPairRules[] = {
    {"--every", "--netcdf", true, "sans objet sans --netcdf"},
    {"--max-steps", "--periodic", false, "sans objet avec --periodic, qui compte en cycles"},
};

const char* const kFlags[] = {"--json", "--quiet", "--periodic", "--print-params", "--force", "-h,--help"};

// The option that CLI11 names first in its message ("--log: ...", "quiet was given ...").
const CLI::Option* OptionNamedBy(const CLI::App& app, const std::string& message) {
    // find_first_of stops at whichever comes first, a colon or a space. "--log: 1 required..."
    // gives "--log", and "quiet was given..." gives "quiet", which is found on the second try as
    // "--quiet". The bare form is tried first and finds the positional "schedule".
    const std::string name = message.substr(0, message.find_first_of(": "));
    for (const std::string& candidate : {name, "--" + name, "-" + name})
        if (const CLI::Option* option = app.get_option_no_throw(candidate))
            return option;
    return nullptr;
}

// The French sentence for a word CLI11 left over: an unknown option, or a second schedule
// (every word after "--" is one).
std::string ExtraText(const std::vector<std::string>& extras) {
    // The first left-over word other than the "--" mark decides the sentence. After the mark a
    // leading dash no longer means an option, so "a.txt -- -b" is reported as a second file named
    // -b; a lone "-" counts as a file too.
    bool afterMark = false;
    for (const std::string& extra : extras) {
        if (!afterMark && extra == "--") {
            afterMark = true;
            continue;
        }
        return !afterMark && extra.size() > 1 && extra[0] == '-'
                   ? "option inconnue : " + extra
                   : "un seul fichier de donn\u00e9es attendu : " + extra;
    }
    return "arguments incorrects";
}

// The French sentence for what CLI11 refused.
std::string ErrorText(const CLI::App& app, const CLI::ParseError& error) {
    // Left-over words are handled before the option is looked up, since that message names no
    // option at its start; the words come from the parser.
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error))
        return ExtraText(app.remaining());
    const CLI::Option* option = OptionNamedBy(app, message);
    if (option == nullptr)
        return "arguments incorrects (" + message + ")";
    const std::string name = option->get_name();
    // An exclusion holds in both directions in CLI11, so the error may start with either option;
    // the sentence is always built around the rule's first one. "--periodic --max-steps 5" gives
    // "option --max-steps : sans objet avec --periodic, qui compte en cycles".
    if (dynamic_cast<const CLI::RequiresError*>(&error) || dynamic_cast<const CLI::ExcludesError*>(&error)) {
        for (const CPairRule& rule : kPairRules)
            if (name == rule.option || name == rule.other)
                return std::string("option ") + rule.option + " : " + rule.reason;
    }
    // One CLI11 type covers three mistakes. "--log a --log b" has a count of 2 and is a
    // repetition. --set may be repeated, so its policy keeps it out of that branch and an empty
    // word there is a missing value. "--quiet=1" is told apart by a flag's expected maximum of 0.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        if (option->count() > 1 && option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll)
            return "option " + name + " donn\u00e9e plusieurs fois";
        return "option " + name + " : " +
               (option->get_expected_max() == 0 ? "pas de valeur attendue" : "valeur manquante");
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        // Drops the name and ": " that CLI11 put in front: for "--size" that is 6 + 2 = 8
        // characters. The min keeps substr from throwing on a shorter message.
        const std::string reason = message.substr(std::min(message.size(), name.size() + 2));
        // The schedule is the one positional, and its one check refuses an empty word, so the
        // fixed sentence can replace the check's own text.
        if (option->get_positional())
            return "nom de fichier de donn\u00e9es vide";
        return "option " + name + " : " + reason;
    }
    return "arguments incorrects (" + message + ")";
}

} // namespace

std::string BatchUsage() {
    // The defaults and exit codes in this text are typed by hand. A change to kDefaultMaxCycles,
    // to BatchExit or to the initial values in CBatchOptions has to be repeated here.
    return "usage : tepidor-batch SCHEDULE [--log FILE] [--max-steps N] [--max-cycles N]\n"
           "                     [--field-out FILE.npy|.npz] [--png FILE.png [--size WxH]] [--json] [--quiet]\n"
           "                     [--threads N|auto] [--periodic] [--params STUDY.toml] [--set KEY=VALUE]...\n"
           "                     [--print-params[=FILE]] [--records-csv FILE] [--cycles-csv FILE] [--force]\n"
           "                     [--figure FILE.png|.svg|.pdf] [--range TMIN:TMAX] [--report FILE.html]\n"
           "                     [--weather FILE] [--netcdf FILE.nc [--every HOURS]]\n"
           "  SCHEDULE            fichier de donn\u00e9es hypocauste (lignes "
           "heure,puissance,temp\u00e9rature)\n"
           "  --log FILE          journal du calcul (par d\u00e9faut HypoFileJJ-MM-AAAA.log ici)\n"
           "  --max-steps N       s'arr\u00eater apr\u00e8s N pas de temps\n"
           "  --max-cycles N      s'arr\u00eater apr\u00e8s N fins de cycle (5000 par d\u00e9faut, 0 : sans "
           "limite)\n"
           "  --field-out FILE    champ de temp\u00e9rature final en .npy (float32, colonnes x lignes), ou en .npz\n"
           "                      avec les centres des cellules (temperature, x, depth ; depuis la surface)\n"
           "  --png FILE          image de la carte finale, comme la fen\u00eatre la dessine\n"
           "  --size WxH          taille de l'image en pixels (1200x800 par d\u00e9faut)\n"
           "  --json              r\u00e9sum\u00e9 en un objet JSON sur la sortie standard\n"
           "  --quiet             sans progression\n"
           "  --threads N|auto    fils de calcul du pas : de 1 \u00e0 64, au plus les processeurs\n"
           "                      disponibles, ou auto (par d\u00e9faut)\n"
           "  --periodic          r\u00e9gime p\u00e9riodique du sol au lieu de \u00ab Converg\u00e9 \u00bb "
           "; --max-cycles\n"
           "                      en borne les cycles (200 par d\u00e9faut)\n"
           "  --params STUDY      param\u00e8tres de l'\u00e9tude (TOML) ; SCHEDULE peut alors venir de "
           "l'\u00e9tude\n"
           "  --set KEY=VALUE     un param\u00e8tre, apr\u00e8s l'\u00e9tude (r\u00e9p\u00e9table), par "
           "exemple "
           "soil.conductivity=1.2\n"
           "  --print-params[=FILE] \u00e9crire les param\u00e8tres r\u00e9solus en TOML (ou dans FILE), "
           "puis "
           "s'arr\u00eater\n"
           "  --force             calculer m\u00eame quand l'estimation de la m\u00e9moire d\u00e9passe ce "
           "qui est "
           "disponible\n"
           "  --records-csv FILE  les enregistrements horaires du journal en table CSV\n"
           "  --cycles-csv FILE   une ligne CSV par cycle achev\u00e9 (chaleur plancher, source, variation)\n"
           "  --figure FILE       figure du champ final : coupe du sol, axes en m\u00e8tres, \u00e9chelle en "
           "\u00b0C\n"
           "                      (.png, .svg ou .pdf)\n"
           "  --range TMIN:TMAX   \u00e9chelle des couleurs de la figure et du rapport, en \u00b0C (par "
           "d\u00e9faut\n"
           "                      le champ hors des cellules de la source)\n"
           "  --report FILE       rapport HTML autonome : r\u00e9sultat, figure, graphiques, "
           "param\u00e8tres\n"
           "  --weather FILE      fichier m\u00e9t\u00e9o (EPW, ou CSV hour,exterior_temperature_degC,...) : "
           "la\n"
           "                      temp\u00e9rature ext\u00e9rieure heure par heure ; SCHEDULE, s'il est "
           "donn\u00e9,\n"
           "                      la puissance, r\u00e9p\u00e9t\u00e9 ; le cycle dure le fichier\n"
           "  --netcdf FILE       s\u00e9ries du champ du dernier cycle en NetCDF (CF-1.8) : "
           "temp\u00e9rature,\n"
           "                      chaleur du plancher, puissance, temp\u00e9rature ext\u00e9rieure\n"
           "  --every HOURS       heures entre deux images des s\u00e9ries (1 par d\u00e9faut)\n"
           "Code de sortie : 0 converg\u00e9, 1 arr\u00eat\u00e9 \u00e0 une limite, 2 donn\u00e9es "
           "invalides, 64 usage.\n";
}

bool ParseBatchArguments(const std::vector<std::string>& args, CBatchOptions& options, std::string& error) {
    // Drops whatever the caller had set, stopRequested and keepTables included, so those must be
    // set after this call.
    options = CBatchOptions{};
    CLI::App app;
    // Removes CLI11's built-in help, which would leave parse by an exception. The -h,--help of
    // kFlags is an ordinary flag that is merely counted.
    app.set_help_flag();
    // The check tells an empty word from an absent one; once parsed, both would leave schedulePath
    // empty.
    app.add_option("schedule", options.schedulePath)
        ->check(CLI::Validator(
            [](std::string& word) { return word.empty() ? std::string("vide") : std::string(); },
            "SCHEDULE"));
    // CLI11 writes through these pointers during parse, so the options must outlive the parser.
    // The first entry spells out std::pair because the type of the bare braces after it is deduced
    // from it.
    for (const auto& [name, path] : {std::pair{"--log", &options.logFile},
                                     {"--field-out", &options.fieldOut},
                                     {"--png", &options.pngOut},
                                     {"--records-csv", &options.recordsCsv},
                                     {"--cycles-csv", &options.cyclesCsv},
                                     {"--report", &options.reportOut},
                                     {"--params", &options.paramsFile},
                                     {"--weather", &options.weatherPath},
                                     {"--netcdf", &options.netcdfOut}})
        AddValue(app, name, path);
    const std::string positive = "nombre entier positif attendu";
    // The lambda stores the count during the check, so AddValue gets no destination. The same
    // holds for the other options below whose Reader captures `options`.
    AddValue(app, "--max-steps")->check(Reader(positive, [&](const std::string& w) {
        return ReadCount(w, options.maxSteps);
    }));
    AddValue(app, "--max-cycles")->check(Reader(positive, [&](const std::string& w) {
        return ReadCount(w, options.maxCycles);
    }));
    AddValue(app, "--size")
        ->check(Reader("taille WxH attendue (par exemple 1200x800)", [&](const std::string& w) {
            return ReadSize(w, options.pngWidth, options.pngHeight);
        }));
    AddValue(app, "--threads")
        ->check(Reader("un nombre de 1 \u00e0 64 ou auto attendu",
                       [&](const std::string& w) { return ReadThreads(w, options.threads); }));
    // Both stored and checked: the word itself is kept as the path, and the check refuses an
    // unsuitable ending while the arguments are read, before any run.
    AddValue(app, "--figure", &options.figureOut)
        ->check(Reader("fichier .png, .svg ou .pdf attendu", [](const std::string& w) {
            // Thrown away here; WriteFigure works the format out again from the path.
            CFigureFormat format;
            return FigureFormatOf(w, format);
        }));
    AddValue(app, "--range")
        ->check(Reader("TMIN:TMAX attendu, deux temp\u00e9ratures en \u00b0C dont la premi\u00e8re "
                       "est la plus basse (par exemple 10:60)",
                       [&](const std::string& w) { return ReadRange(w, options.range); }));
    AddValue(app, "--every")->check(Reader("un nombre d'heures positif attendu", [&](const std::string& w) {
        return ReadHours(w, options.everyHours);
    }));
    // TakeAll keeps the repeated words in the order typed, which matters because they are applied
    // in that order. The pointer belongs to `app` and is read again after the parse.
    CLI::Option* settings = AddValue(app, "--set")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : kFlags) {
        // CLI11 would by default let a flag be repeated; Throw turns "--quiet --quiet" into the
        // repetition error that ErrorText words.
        CLI::Option* flag = app.add_flag(name)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        // --print-params=FILE names where the study goes; no other flag takes a value.
        flag->disable_flag_override(std::string(name) != "--print-params");
    }
    // Comes after the registrations because get_option throws for a name it does not know.
    for (const CPairRule& rule : kPairRules) {
        CLI::Option* option = app.get_option(rule.option);
        if (rule.needs)
            option->needs(app.get_option(rule.other));
        else
            option->excludes(app.get_option(rule.other));
    }
    try {
        // CLI11 takes a vector of words from its back.
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::ParseError& e) {
        // ErrorText reads the left-over words and counts from `app`, so the translation happens
        // while the parser is alive. By now the options may be partly filled: with "--max-steps 5
        // --size big", maxSteps is already 5.
        error = ErrorText(app, e);
        return false;
    }

    options.settings = settings->results();
    options.json = app.count("--json") > 0;
    options.quiet = app.count("--quiet") > 0;
    options.periodic = app.count("--periodic") > 0;
    // As a flag it does not take the next word: "--print-params study.toml" makes study.toml the
    // schedule, and only the "=" form names a destination.
    options.printParams = app.count("--print-params") > 0;
    options.force = app.count("--force") > 0;
    options.help = app.count("--help") > 0;
    // A flag given "=value" has that value as its result, a plain one "true".
    if (options.printParams && app.get_option("--print-params")->results().front() != "true")
        options.printParamsTo = app.get_option("--print-params")->results().front();
    // Checked by hand because several options can stand in for the schedule, which a plain
    // required option in CLI11 cannot express. "--weather w.epw" alone passes; "--png a.png" alone
    // does not. --help lifts this rule but not the parse errors above.
    if (options.schedulePath.empty() && !options.help && options.paramsFile.empty() && !options.printParams &&
        options.weatherPath.empty()) {
        error = "fichier de donn\u00e9es manquant";
        return false;
    }
    return true;
}

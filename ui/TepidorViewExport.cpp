// The view's exports: the figure of the field (PNG, SVG or PDF) and the run's two tables (CSV),
// each written whole beside the names the person chose, never over an input of the run.
#include "files/OutputFile.h"
#include "platform/UserPrompts.h"
#include "files/FrenchNumber.h"
#include "ui/Figure.h"
#include "ui/Report.h"
#include "ui/TepidorView.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// The order of the entries matters: OnFileExportFigure uses the dialog's type number as an index
// here and takes the extension from the pattern without its star.
const std::vector<CFileType>& FigureTypes() {
    static const std::vector<CFileType> types = {
        {"Image PNG", "*.png"}, {"Dessin SVG", "*.svg"}, {"Document PDF", "*.pdf"}};
    return types;
}

// The result keeps its dot and is empty when the name has none, so "Plan.PNG" gives ".png" and
// "plan" gives "".
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Going through unsigned char matters for accented names: std::tolower is undefined for a
    // negative char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

std::string CTepidorView::SuggestedExportName(const std::string& suffix) const {
    // Named after the schedule, which is what tells two runs apart.
    const std::string stem = std::filesystem::path(m_model.SchedulePath()).stem().string();
    // Only the stem is used, without the schedule's directory: "hiver.txt" with ".png" suggests
    // "hiver.png". With no schedule the stem is empty and "tepidor" stands in.
    return (stem.empty() ? std::string("tepidor") : stem) + suffix;
}

// The export commands call this before writing. The path is compared with each file the run
// depends on, then CheckReplaceable decides about whatever may already stand there. On refusal,
// error holds the text shown to the person.
bool CTepidorView::CheckExportPath(const std::string& path, const std::string& what,
                                   std::string& error) const {
    struct CInput {
        const char* role;
        std::string path;
    };
    // The document source is optional. It is tested before the call because calling an empty
    // std::function throws.
    const CInput inputs[] = {
        {"le programme de chauffe", m_model.SchedulePath()},
        {"le fichier d'étude", m_model.StudyPath()},
        {"le document", m_documentPath ? m_documentPath() : std::string()},
        {"le journal du calcul", m_log.Path()},
    };
    for (const CInput& input : inputs) {
        // An empty path means the run has no such file, so there is nothing to compare with.
        if (!input.path.empty() && SameFile(path, input.path)) {
            error = "Exportation refusée : " + path + " est " + input.role;
            return false;
        }
    }
    return CheckReplaceable(path, what, error);
}

void CTepidorView::OnFileExportFigure() {
    // Waiting for the worker processes events, so this command can arrive in the middle of that
    // wait. It is then dropped.
    if (m_waitDepth > 0)
        return;
    // The state the screen shows, or the one the worker published last: never a wait for a
    // step. Before the first initialisation it has no geometry to draw.
    const CSoilState state = m_model.Snapshot();
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(state.m_dt > 0.0f)) {
        m_prompts.ShowMessage("Aucune figure à exporter : le modèle n'est pas initialisé", PromptButtons::Ok);
        return;
    }
    std::string path;
    int type = 0;
    if (!m_prompts.ChooseFileToSave({"Exporter la figure", FigureTypes(), SuggestedExportName(".png")}, path,
                                    type))
        return;
    // A name whose extension is none of the three takes that of the kind chosen.
    const std::string extension = LowerExtension(path);
    // A kind of 1 turns "plan" into "plan.svg" and "plan.v2" into "plan.v2.svg": an unknown
    // extension is kept and the right one appended. The clamp keeps the index inside the three
    // entries whatever the dialog reports.
    if (extension != ".png" && extension != ".svg" && extension != ".pdf")
        path += FigureTypes()[size_t(std::clamp(type, 0, 2))].pattern.substr(1);

    std::string error;
    // The path is checked first, so a refused name stops before any drawing or writing. Whichever
    // step fails leaves its reason in error.
    if (!CheckExportPath(path, "la figure", error) || !WriteFigureFile(state, path, error)) {
        m_prompts.ShowMessage(error, PromptButtons::Ok);
        return;
    }
    emit StatusMessage(QStringLiteral("Figure enregistrée : ") + QString::fromStdString(path));
}

void CTepidorView::OnFileExportData() {
    if (m_waitDepth > 0)
        return;
    std::string path;
    int type = 0;
    const CSaveQuestion question{
        "Exporter les données", {{"Tables CSV", "*.csv"}}, SuggestedExportName(".csv"), false};
    if (!m_prompts.ChooseFileToSave(question, path, type))
        return;
    const CDataFiles files = DataFilesFor(path);

    std::string error;
    // Both names are checked before either file is written, so a refusal of the second does not
    // leave the first behind.
    if (!CheckExportPath(files.records, "les relevés horaires", error) ||
        !CheckExportPath(files.cycles, "le bilan des cycles", error)) {
        m_prompts.ShowMessage(error, PromptButtons::Ok);
        return;
    }
    // The dialog asked about the name typed, which is not written: ask about those that are.
    std::string existing;
    // Each existing name goes on its own line under the question. If neither exists, the string
    // stays empty and no question is asked.
    for (const std::string& name : {files.records, files.cycles})
        if (QFileInfo::exists(QString::fromStdString(name)))
            existing += "\n" + name;
    if (!existing.empty() && m_prompts.ShowMessage("Remplacer les fichiers existants ?" + existing,
                                                   PromptButtons::OkCancel) != PromptAnswer::Ok)
        return;
    if (!WriteDataFiles(files, error)) {
        m_prompts.ShowMessage(error, PromptButtons::Ok);
        return;
    }
    // The two-argument form of arg replaces both markers in one pass, so a "%2" inside the first
    // path is left as it is.
    emit StatusMessage(QStringLiteral("Données enregistrées : %1 et %2")
                           .arg(QString::fromStdString(files.records), QString::fromStdString(files.cycles)));
}

CTepidorView::CDataFiles CTepidorView::DataFilesFor(const std::string& chosen) {
    // NAME.csv gives NAME-heures.csv and NAME-cycles.csv; a name that already ends with one of
    // the two is taken for its stem.
    std::filesystem::path path(chosen);
    // Only a .csv ending is removed, in any case. Another extension stays part of the name:
    // "essai.txt" gives "essai.txt-heures.csv" and "essai.txt-cycles.csv".
    if (LowerExtension(chosen) == ".csv")
        path.replace_extension();
    std::string stem = path.string();
    // Choosing "essai-heures.csv" again thus gives the same pair as "essai.csv", not
    // "essai-heures-heures.csv". The strict size test leaves a string that is nothing but the tail
    // unchanged, so the stem is not emptied.
    for (const std::string tail : {"-heures", "-cycles"})
        if (stem.size() > tail.size() && stem.compare(stem.size() - tail.size(), tail.size(), tail) == 0)
            stem.resize(stem.size() - tail.size());
    return {stem + "-heures.csv", stem + "-cycles.csv"};
}

// The title has one line until a cycle is complete, then a second line with the floor heat. Cycle
// count, convergence and heat come from the state passed in, while the schedule's name and whether
// a run is going are read from the model at the time of the call.
QString CTepidorView::FigureTitle(const CSoilState& state) const {
    const std::string schedule = std::filesystem::path(m_model.SchedulePath()).filename().string();
    QString title = schedule.empty() ? QStringLiteral("Tepidor") : QString::fromStdString(schedule);
    const bool converged = state.m_stopReason == CStopReason::Converged;
    // Convergence is tested first, so a converged state is labelled as such whatever the model is
    // doing now.
    const QString standing = converged           ? QStringLiteral("convergé")
                             : m_model.IsRunning() ? QStringLiteral("en cours")
                                                 : QStringLiteral("arrêté");
    title += QStringLiteral(" — cycle %1, %2").arg(state.m_cycleCount).arg(standing);
    // The first entry of m_lastCycles is meaningful only once a cycle has been completed, hence
    // the early return.
    if (state.m_completedCycles < 1)
        return title + QStringLiteral(" — aucun cycle complet");
    const double kwh = JoulesToKwh(state.m_lastCycles[0].floorHeat);
    return title + QStringLiteral("\nChaleur plancher %1 kWh par cycle et par mètre de longueur de bâtiment")
                       .arg(FrenchNumber(kwh, 'f', 2));
}

// The extension alone selects the format, and anything other than .svg or .pdf is encoded as PNG.
// The figure is encoded in memory first, so a failed encoding returns before the destination is
// touched.
bool CTepidorView::WriteFigureFile(const CSoilState& state, const std::string& path, std::string& error) {
    const std::string extension = LowerExtension(path);
    const CFigureFormat format = extension == ".svg"   ? CFigureFormat::Svg
                                 : extension == ".pdf" ? CFigureFormat::Pdf
                                                       : CFigureFormat::Png;
    std::string bytes;
    if (!EncodeFigure(state, FigureTitle(state).toStdString(), format, bytes, error))
        return false;
    return WriteFileReplacing(path, bytes, "la figure", error);
}

bool CTepidorView::WriteDataFiles(const CDataFiles& files, std::string& error) {
    // Copies: the worker goes on appending meanwhile.
    const std::vector<CCycleRow> cycles = m_tables.Cycles();
    // Copied after the cycles, so during a run the hourly records may reach beyond the last cycle
    // copied.
    const std::vector<CHourRecord> records = m_tables.RecordsFrom(0);
    // The hourly file is written first. If that fails, the cycles file is not attempted and error
    // describes the first failure.
    return WriteRecordsCsv(files.records, records, error) && WriteCyclesCsv(files.cycles, cycles, error);
}

// The headline figures come from state, but the parameters, schedule and tables are read from the
// view as they are now. During a run the tables may therefore go further than the state drawn.
CReportInput CTepidorView::ReportInputFor(const CSoilState& state) const {
    CReportInput input;
    input.title = FigureTitle(state).toStdString();
    const bool converged = state.m_stopReason == CStopReason::Converged;
    // The order of the tests matters: the worker writes m_periodicResult, so it is read only when
    // the last solve was a periodic one and no run is going.
    const bool periodic = m_periodic && !m_model.IsRunning() && m_periodicResult.outcome == CPeriodicOutcome::Periodic;
    input.periodic = periodic;
    const std::string cycles = std::to_string(state.m_cycleCount);
    // The first case that holds wins: periodic, converged, running, then stopped. The periodic
    // sentence counts the cycles of that solve, the others use the state's cycle count.
    input.outcome = periodic    ? "R\u00e9gime p\u00e9riodique atteint en " + std::to_string(m_periodicResult.cycles) + " cycles."
                    : converged ? "Converg\u00e9 apr\u00e8s " + cycles + " cycles."
                    : m_model.IsRunning() ? "Calcul en cours, cycle " + cycles + "."
                                        : "Calcul arr\u00eat\u00e9 au cycle " + cycles + ", avant la convergence.";
    const auto add = [&](const char* label, const std::string& value) { input.figures.emplace_back(label, value); };
    // For example, 7 200 000 J is 2 kWh and is written "2,000 kWh/m", with a decimal comma.
    const auto kwh = [](float joules) { return FrenchNumber(JoulesToKwh(joules), 'f', 3).toStdString() + " kWh/m"; };
    add("Fichier de donn\u00e9es", m_model.SchedulePath());
    add("Cycles", cycles);
    add("Heure du cycle", FrenchNumber(state.TimeHours(), 'f', 1).toStdString() + " h");
    if (state.m_completedCycles >= 1) {
        add("Chaleur plancher, dernier cycle", kwh(state.m_lastCycles[0].floorHeat));
        add("\u00c9nergie de la source, dernier cycle", kwh(state.m_lastCycles[0].sourceEnergy));
    }
    // The previous cycle and the relative change need two completed cycles. After just one, the
    // report has the two last-cycle rows above and not these.
    if (state.m_completedCycles >= 2) {
        add("Chaleur plancher, cycle pr\u00e9c\u00e9dent", kwh(state.m_lastCycles[1].floorHeat));
        add("Variation relative de la chaleur plancher",
            FrenchNumber(double(state.m_lastCycleChange), 'e', 3).toStdString());
    }
    const CSoilParameters& p = m_model.Parameters();
    for (const CParameterKey& key : ParameterKeys()) {
        // The key's type says which pointer to member is valid: integer for Integer, real for the
        // remaining numeric case. A new CParameterType needs its own branch here, or it would be
        // read through key.real.
        const std::string value = key.type == CParameterType::Choice    ? std::string(ParameterWord(p, key).french)
                                  : key.type == CParameterType::Integer ? std::to_string(p.*key.integer)
                                                                        : FrenchShortest(p.*key.real);
        input.parameters.push_back({key.label, value, key.unit, key.key});
    }
    for (CReportParameter& row : SoilLayerReportRows(p.layers))
        input.parameters.push_back(std::move(row));
    {
        // Holds the model between two steps while the schedule is read. The enclosing block
        // releases the lock before the tables are copied, which need no such hold.
        const auto lock = m_model.LockBetweenSteps();
        // The three columns are read with one index, so powers and outside temperatures must have
        // at least as many rows as the times.
        for (size_t r = 0; r < m_model.ScheduleTimes().size(); ++r)
            input.schedule.push_back({FrenchNumber(m_model.ScheduleTimes()[r], 'f', 1).toStdString(),
                                      FrenchNumber(m_model.SchedulePowers()[r], 'f', 1).toStdString(),
                                      FrenchNumber(m_model.ScheduleExtTemps()[r], 'f', 1).toStdString()});
    }
    input.cycles = m_tables.Cycles();
    input.records = m_tables.RecordsFrom(0);
    return input;
}

void CTepidorView::OnFileExportReport() {
    if (m_waitDepth > 0)
        return;
    // As the figure: the state drawn last or published last, never a wait for a step.
    const CSoilState state = m_model.Snapshot();
    if (!(state.m_dt > 0.0f)) {
        m_prompts.ShowMessage("Aucun rapport \u00e0 exporter : le mod\u00e8le n'est pas initialis\u00e9", PromptButtons::Ok);
        return;
    }
    std::string path;
    int type = 0;
    if (!m_prompts.ChooseFileToSave({"Exporter le rapport", {{"Page HTML", "*.html"}}, SuggestedExportName(".html")},
                                    path, type))
        return;
    const std::string extension = LowerExtension(path);
    // Both usual extensions are accepted in any case. Other names get ".html" appended, so
    // "bilan.v2" becomes "bilan.v2.html".
    if (extension != ".html" && extension != ".htm")
        path += ".html";
    CReportInput input = ReportInputFor(state);
    // The input only points to the state, so this local must outlive the building of the page
    // below.
    input.state = &state;
    std::string html, error;
    // The page is built whole in memory after the path is accepted, and the destination is touched
    // only by the last of the three calls.
    if (!CheckExportPath(path, "le rapport", error) || !WriteReportHtml(input, html, error) ||
        !WriteFileReplacing(path, html, "le rapport", error)) {
        m_prompts.ShowMessage(error, PromptButtons::Ok);
        return;
    }
    emit StatusMessage(QStringLiteral("Rapport enregistr\u00e9 : ") + QString::fromStdString(path));
}

void CTepidorView::PrintFigureOn(QPrinter& printer, const CSoilState& state) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        emit StatusMessage(QStringLiteral("Impression impossible : l'imprimante n'a pas pu \u00eatre ouverte"));
        return;
    }
    // The figure at its own size, scaled whole onto the page: its fonts are in pixels of that size.
    const QSize size = FigureSize(state);
    const QRect page = painter.viewport();
    // The smaller ratio keeps the proportions and fits both directions: a figure of 800 by 600 on
    // a page of 4000 by 6000 gives min(5, 10) = 5, so it covers 4000 by 3000 from the top left
    // corner.
    const double scale = std::min(double(page.width()) / size.width(), double(page.height()) / size.height());
    painter.scale(scale, scale);
    DrawFigure(painter, size, state, FigureTitle(state));
    painter.end();
}

void CTepidorView::OnFilePrintFigure() {
    if (m_waitDepth > 0)
        return;
    // Taken before the dialog opens, so the page shows the state at the time of the command even
    // if the run advances meanwhile.
    const CSoilState state = m_model.Snapshot();
    if (!(state.m_dt > 0.0f)) {
        m_prompts.ShowMessage("Aucune figure \u00e0 imprimer : le mod\u00e8le n'est pas initialis\u00e9", PromptButtons::Ok);
        return;
    }
    // Used when the frame has set no printer. It lives until the end of this method, which covers
    // both the dialog and the drawing.
    QPrinter fallback(QPrinter::HighResolution);
    QPrinter& printer = m_printer != nullptr ? *m_printer : fallback;
    if (!m_choosePrinter(printer))
        return;
    PrintFigureOn(printer, state);
}

// The report page: it parses, holds the figure and the two charts as inline SVG and the tables
// it was given, escapes what it shows, and refers to nothing outside itself.
#include "ui/Report.h"
#include "files/FrenchNumber.h"
#include "files/RunTables.h"
#include "model/SoilModel.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

struct CRun {
    std::unique_ptr<CSoilModel> model = std::make_unique<CSoilModel>();
    CRunTables tables;
};

// Three cycles of the example schedule, with their tables.
std::unique_ptr<CRun> ShortRun() {
    auto run = std::make_unique<CRun>();
    CSoilModel& model = *run->model;
    for (const auto& [hour, power, ext] :
         {std::array{0.0f, 2000.0f, -5.0f}, std::array{6.0f, 0.0f, -2.5f}, std::array{18.0f, 2000.0f, -5.0f},
          std::array{24.0f, 999.0f, 999.0f}})
        model.AddScheduleRow(hour, power, ext);
    model.Initialize();
    run->tables.Reset(model.State());
    model.Start();
    model.RunWorker({-1, 3}, [&](long long) { run->tables.ObserveStep(model.State()); });
    return run;
}

CReportInput InputOf(const CRun& run) {
    CReportInput input;
    input.title = "semaine <d'hiver> & co";
    input.outcome = "R\u00e9sultat : arr\u00eat\u00e9, nombre de cycles atteint";
    input.figures = {{"Cycles", "3"}, {"Chaleur plancher, dernier cycle", "0.359 kWh"}};
    input.parameters = {{"soil.conductivity", "0.33", {}, {}}, {"run.time_step", "250", {}, {}}};
    input.schedule = {{"0.0", "2000.0", "-5.0"}, {"24.0", "999.0", "999.0"}};
    input.state = &run.model->State();
    input.cycles = run.tables.Cycles();
    input.records = run.tables.RecordsFrom();
    input.balance = run.model->State().m_lastCycleBalance;
    return input;
}

struct CPage {
    QString error;
    std::map<QString, int> elements;       // count by name
    std::vector<QString> svgParents;       // the id of the element around each top-level svg
    std::vector<QString> references;       // every src, href and url(...)
    std::map<QString, QString> paragraphs; // text by class
    std::map<QString, int> tableRows;      // body rows by the table's class
    std::map<QString, int> ids;            // count by id
};

// Reads the page as XML, which it is written to be: a stricter reading than a browser's.
CPage Parse(const std::string& html) {
    CPage page;
    QXmlStreamReader xml(QByteArray(html.data(), qsizetype(html.size())));
    std::vector<QString> ids;
    QString table;
    int svgDepth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            ids.pop_back();
            if (xml.name() == QLatin1String("svg"))
                --svgDepth;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        ++page.elements[name];
        ids.push_back(xml.attributes().value(QLatin1String("id")).toString());
        if (!ids.back().isEmpty())
            ++page.ids[ids.back()];
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            const QString value = attribute.value().toString();
            if (attribute.name() == QLatin1String("src") || attribute.name() == QLatin1String("href"))
                page.references.push_back(value);
            for (qsizetype at = value.indexOf(QLatin1String("url(")); at >= 0;
                 at = value.indexOf(QLatin1String("url("), at + 1))
                page.references.push_back(value.mid(at + 4, value.indexOf(')', at) - at - 4));
        }
        if (name == QLatin1String("svg") && svgDepth++ == 0)
            page.svgParents.push_back(ids.size() >= 2 ? ids[ids.size() - 2] : QString());
        if (name == QLatin1String("table"))
            table = xml.attributes().value(QLatin1String("class")).toString();
        if (name == QLatin1String("tr") && ids.size() >= 2)
            ++page.tableRows[table];
        if (name == QLatin1String("p")) {
            const QString cls = xml.attributes().value(QLatin1String("class")).toString();
            page.paragraphs[cls] = xml.readElementText();
            ids.pop_back();
        }
    }
    if (xml.hasError())
        page.error = xml.errorString() + QStringLiteral(" at line %1").arg(xml.lineNumber());
    return page;
}

} // namespace

TEST(Report, SelfContainedPageWithTheFigureChartsAndTables) {
    const auto run = ShortRun();
    ASSERT_EQ(run->tables.Cycles().size(), 3u);
    const CReportInput input = InputOf(*run);
    std::string html, error;
    ASSERT_TRUE(WriteReportHtml(input, html, error)) << error;
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    const CPage page = Parse(html);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();

    EXPECT_EQ(page.svgParents, (std::vector<QString>{QStringLiteral("figure"), QStringLiteral("cycles-chart"),
                                                     QStringLiteral("hourly-chart")}));
    for (const char* absent : {"script", "link", "iframe", "object", "embed", "img"})
        EXPECT_EQ(page.elements.count(QString::fromLatin1(absent)), 0u) << absent;
    EXPECT_FALSE(page.references.empty()) << "the figure's cells are an image inside it";
    for (const QString& reference : page.references) {
        EXPECT_TRUE(reference.startsWith(QLatin1String("data:")) || page.ids.count(reference.mid(1)) == 1)
            << reference.left(80).toStdString();
    }
    // Each picture numbers its own ids; in one page they must not meet.
    for (const auto& [id, count] : page.ids)
        EXPECT_EQ(count, 1) << id.toStdString();

    EXPECT_EQ(page.paragraphs.at(QStringLiteral("title")), QStringLiteral("semaine <d'hiver> & co"));
    EXPECT_EQ(page.paragraphs.at(QStringLiteral("outcome")).toStdString(), input.outcome);
    // Header rows included.
    EXPECT_EQ(page.tableRows.at(QStringLiteral("figures")), 1 + 2);
    EXPECT_EQ(page.tableRows.at(QStringLiteral("parameters")), 1 + 2);
    EXPECT_EQ(page.tableRows.at(QStringLiteral("schedule")), 1 + 2);
    // The balance's eleven terms, and its closure in % of the source.
    EXPECT_EQ(page.tableRows.at(QStringLiteral("balance")), 1 + 11);
    const CEnergyBalance& b = *input.balance;
    const std::string closure = FrenchScientific(100.0 * b.residualKwh / b.sourceKwh, 2);
    EXPECT_EQ(page.paragraphs.at(QStringLiteral("closure")).toStdString(),
              "Bouclage : r\u00e9sidu de " + closure + " % de la source");
}

// A run stopped before any record or cycle still gets a page with both charts (and no balance);
// without a state
// there is no figure and no page.
TEST(Report, EmptyTablesAndNoState) {
    const auto run = ShortRun();
    CReportInput input = InputOf(*run);
    input.cycles.clear();
    input.records.clear();
    input.balance.reset();
    std::string html, error;
    ASSERT_TRUE(WriteReportHtml(input, html, error)) << error;
    EXPECT_EQ(Parse(html).svgParents.size(), 3u);
    EXPECT_EQ(Parse(html).tableRows.count(QStringLiteral("balance")), 0u);

    input.state = nullptr;
    html.clear();
    EXPECT_FALSE(WriteReportHtml(input, html, error));
    EXPECT_NE(error.find("Rapport impossible"), std::string::npos);
    EXPECT_TRUE(html.empty());
}

namespace {

// What a reader sees of a page: each text, where it stands (the id of the nearest figure, if
// any) and its colour, as the SVG's text elements give it.
struct CPageText {
    QString text;
    QString figure;
    QString fill;
};

std::vector<CPageText> PageTexts(const std::string& html) {
    std::vector<CPageText> texts;
    QXmlStreamReader xml(QByteArray(html.data(), qsizetype(html.size())));
    std::vector<std::pair<QString, QString>> open; // element name and the figure it is in
    QString fill;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString figure = xml.name() == QLatin1String("figure")
                                       ? xml.attributes().value(QLatin1String("id")).toString()
                                       : (open.empty() ? QString() : open.back().second);
            open.push_back({xml.name().toString(), figure});
            fill = xml.attributes().value(QLatin1String("fill")).toString();
        } else if (xml.isEndElement()) {
            open.pop_back();
        } else if (xml.isCharacters() && !xml.isWhitespace() && !open.empty() &&
                   open.back().first != QLatin1String("style")) {
            texts.push_back({xml.text().toString().trimmed(), open.back().second, fill});
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return texts;
}

double FrenchValue(QString text) {
    return text.replace(QChar(0x2212), QLatin1Char('-')).remove(QChar(0x202F)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

} // namespace

// The report of a run to "Convergé", as a reader takes it in: the step count by its name, the
// periodic state's floor heat beside the run's with the gap, units and the sign said; every
// number of the page in one French form, charts included; and the charts' axes fitted to their
// data: the hours to the cycle's, each temperature to its own series.
TEST(Report, FrenchNumbersUnitsAndAxesFittedToTheData) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.html"));
    const QString records = dir.filePath(QStringLiteral("records.csv"));
    QProcess batch;
    // A warm ground that converges at the second cycle end, with a loose criterion.
    batch.start(QStringLiteral(TEPIDOR_BATCH_PATH),
                {QStringLiteral(TEPIDOR_EXAMPLES_DIR "/hiver-semaine.txt"), QStringLiteral("--log"),
                 dir.filePath(QStringLiteral("run.log")), QStringLiteral("--quiet"), QStringLiteral("--set"),
                 QStringLiteral("ground.temperature=30"), QStringLiteral("--set"),
                 QStringLiteral("floor.room_temperature=10"), QStringLiteral("--set"),
                 QStringLiteral("run.convergence=0.5"), QStringLiteral("--report"), report,
                 QStringLiteral("--records-csv"), records});
    ASSERT_TRUE(batch.waitForFinished(60000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    QFile page(report);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    const std::vector<CPageText> texts = PageTexts(bytes.toStdString());
    ASSERT_GT(texts.size(), 50u);

    const auto has = [&](const QString& piece) {
        return std::any_of(texts.begin(), texts.end(), [&](const CPageText& t) { return t.text.contains(piece); });
    };
    // The step count and the time step each by its own name: the count a number of steps, the
    // time step a parameter with its key and unit.
    const auto after = [&](const QString& label, int n) {
        for (size_t i = 0; i + size_t(n) < texts.size(); ++i)
            if (texts[i].text == label)
                return texts[i + size_t(n)].text;
        return QStringLiteral("(absent)");
    };
    // Two cycles of 346 steps, and the step that found the convergence.
    EXPECT_EQ(after(QStringLiteral("Nombre de pas"), 1), QStringLiteral("693"));
    EXPECT_EQ(QStringList({after(QStringLiteral("Pas de temps"), 1), after(QStringLiteral("Pas de temps"), 2),
                           after(QStringLiteral("Pas de temps"), 3)}),
              (QStringList{"run.time_step", "250", "s"}));
    EXPECT_TRUE(has(QStringLiteral("par m\u00e8tre de longueur de b\u00e2timent")));
    EXPECT_TRUE(has(QStringLiteral("Une chaleur plancher n\u00e9gative est de la chaleur donn\u00e9e")));
    EXPECT_TRUE(has(QStringLiteral("Chaleur plancher du r\u00e9gime p\u00e9riodique")));
    EXPECT_TRUE(has(QStringLiteral("Le crit\u00e8re \u00ab Converg\u00e9 \u00bb s'arr\u00eate \u00e0 ")));
    EXPECT_TRUE(has(QStringLiteral("Sch\u00e9ma de calcul")));
    EXPECT_TRUE(has(QStringLiteral("Erreur de maillage estim\u00e9e")));
    EXPECT_TRUE(has(QStringLiteral("Conductivit\u00e9 thermique"))) << "the parameters by their French labels";

    // One number format: no decimal point, no hyphen for a minus, thousands apart. Paths are the
    // reader's own and keep whatever they hold.
    static const QRegularExpression point(QStringLiteral("\\d\\.\\d"));
    static const QRegularExpression hyphen(QStringLiteral("(^|[^\\w])-\\d"));
    static const QRegularExpression ungrouped(QStringLiteral("\\d{4}"));
    for (const CPageText& t : texts) {
        if (t.text.contains(QLatin1Char('/')))
            continue;
        EXPECT_FALSE(point.match(t.text).hasMatch()) << t.text.toStdString();
        EXPECT_FALSE(hyphen.match(t.text).hasMatch()) << t.text.toStdString();
        EXPECT_FALSE(ungrouped.match(t.text).hasMatch()) << t.text.toStdString();
    }

    // The last cycle's temperatures, from the table.
    QFile csv(records);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    lines.removeFirst();
    const int lastCycle = lines.back().split(',')[0].toInt();
    double surface[2] = {INFINITY, -INFINITY}, depth[2] = {INFINITY, -INFINITY};
    for (const QByteArray& line : lines) {
        const QList<QByteArray> cells = line.split(',');
        if (cells[0].toInt() != lastCycle)
            continue;
        for (auto& [range, value] : {std::pair{surface, cells[3].toDouble()}, std::pair{depth, cells[4].toDouble()}}) {
            range[0] = std::min(range[0], value);
            range[1] = std::max(range[1], value);
        }
    }
    // The hourly chart: whole hours from 0 to the cycle's 24, each axis's labels in its series'
    // colour and over a span of the order of its data's.
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    QStringList hours;
    std::map<QString, std::vector<double>> labels; // by colour
    for (const CPageText& t : texts) {
        if (t.figure != QLatin1String("hourly-chart"))
            continue;
        if (whole.match(t.text).hasMatch())
            hours << t.text;
        else if (t.text.contains(QLatin1Char(',')))
            labels[t.fill.toLower()].push_back(FrenchValue(t.text));
    }
    EXPECT_EQ(hours, (QStringList{"0", "6", "12", "18", "24"}));
    for (const auto& [colour, data] : {std::pair{QStringLiteral("#c0392b"), surface}, std::pair{QStringLiteral("#1f5fad"), depth}}) {
        SCOPED_TRACE(colour.toStdString());
        const std::vector<double>& axis = labels[colour];
        ASSERT_GE(axis.size(), 3u);
        const auto [low, high] = std::minmax_element(axis.begin(), axis.end());
        EXPECT_LE(*low, data[0]);
        EXPECT_GE(*high, data[1]);
        EXPECT_LE(*high - *low, std::max(4.0 * (data[1] - data[0]), 1.0)) << data[0] << " to " << data[1];
    }
    // The cycle chart's cycles: the two the run completed, and no more.
    QStringList cycles;
    for (const CPageText& t : texts)
        if (t.figure == QLatin1String("cycles-chart") && whole.match(t.text).hasMatch())
            cycles << t.text;
    EXPECT_EQ(cycles, (QStringList{"1", "2"}));
}

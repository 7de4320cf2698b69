// The report page: it parses, holds the figure and the two charts as inline SVG and the tables
// it was given, escapes what it shows, and refers to nothing outside itself.
#include "ui/Report.h"
#include "files/RunTables.h"
#include "model/SoilModel.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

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
    model.m_logFile = "/nonexistent-directory/tepidor-test.log";
    for (const auto& [hour, power, ext] :
         {std::array{0.0f, 2000.0f, -5.0f}, std::array{6.0f, 0.0f, -2.5f}, std::array{18.0f, 2000.0f, -5.0f},
          std::array{24.0f, 999.0f, 999.0f}})
        model.AddScheduleRow(hour, power, ext);
    model.Initialize();
    run->tables.Reset(model);
    model.m_running = true;
    model.RunWorker({-1, 3}, [&](long long) { run->tables.ObserveStep(model); });
    return run;
}

CReportInput InputOf(const CRun& run) {
    CReportInput input;
    input.title = "semaine <d'hiver> & co";
    input.outcome = "R\u00e9sultat : arr\u00eat\u00e9, nombre de cycles atteint";
    input.figures = {{"Cycles", "3"}, {"Chaleur plancher, dernier cycle", "0.359 kWh"}};
    input.parameters = {{"soil.conductivity", "0.33"}, {"run.time_step", "250"}};
    input.schedule = {{"0.0", "2000.0", "-5.0"}, {"24.0", "999.0", "999.0"}};
    input.state = run.model.get();
    input.cycles = run.tables.Cycles();
    input.records = run.tables.RecordsFrom();
    input.balance = run.model->m_lastCycleBalance;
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
    // The balance's nine terms, and its closure in % of the source.
    EXPECT_EQ(page.tableRows.at(QStringLiteral("balance")), 1 + 9);
    const CEnergyBalance& b = *input.balance;
    EXPECT_EQ(page.paragraphs.at(QStringLiteral("closure")),
              QStringLiteral("Bouclage : r\u00e9sidu de %1 % de la source")
                  .arg(QString::asprintf("%.3g", 100.0 * b.residualKwh / b.sourceKwh)));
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

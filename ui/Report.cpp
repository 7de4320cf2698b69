#include "ui/Report.h"

#include "ui/BatchApplication.h"
#include "ui/Figure.h"
#include "ui/RunCharts.h"

#include <QChart>
#include <QRegularExpression>
#include <QString>

namespace {

QString Html(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toHtmlEscaped();
}

// An SVG document as an element of the page: without its XML declaration, and with its ids
// (each picture numbers its own gradients from 1) made the page's own by a prefix.
QString InlineSvg(const QByteArray& svg, const QString& prefix) {
    const qsizetype start = svg.indexOf("<svg");
    if (start < 0)
        return QString();
    QString text = QString::fromUtf8(svg.mid(start));
    static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    static const QRegularExpression reference(QStringLiteral("(url\\(|href=\")#([^)\"]+)"));
    text.replace(id, QStringLiteral("id=\"%1-\\1\"").arg(prefix));
    text.replace(reference, QStringLiteral("\\1#%1-\\2").arg(prefix));
    return text;
}

QString Table(const QStringList& headers, const std::vector<QStringList>& rows, const char* cssClass) {
    QString html = QStringLiteral("<table class=\"%1\">\n<thead><tr>").arg(QLatin1String(cssClass));
    for (const QString& header : headers)
        html += QStringLiteral("<th>%1</th>").arg(header.toHtmlEscaped());
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const QStringList& row : rows) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : row)
            html += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped());
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</tbody>\n</table>\n");
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The balance as a table, each term also in % of the source, and its closure: the residual in %
// of the source.
QString BalanceSection(const CEnergyBalance& balance) {
    const double source = balance.sourceKwh;
    const auto percent = [&](double kwh, const char* format) {
        return source != 0.0 ? QString::asprintf(format, 100.0 * kwh / source) : QStringLiteral("-");
    };
    std::vector<QStringList> rows;
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms)
        rows.push_back({QString::fromUtf8(term.label), QString::asprintf("%.6f", balance.*term.value),
                        percent(balance.*term.value, "%.3f")});
    QString html = QStringLiteral(
        "<h2>Bilan d'\u00e9nergie du dernier cycle</h2>\n<p class=\"balance-note\">En kWh par m\u00e8tre de "
        "longueur du b\u00e2timent (la coupe est plane), chaque flux compt\u00e9 positif vers le sol : la variation "
        "de la chaleur stock\u00e9e est la somme des autres postes et du r\u00e9sidu.</p>\n");
    html += Table({QStringLiteral("Poste"), QStringLiteral("kWh par m\u00e8tre"), QStringLiteral("% de la source")},
                  rows, "balance");
    html += QStringLiteral("<p class=\"closure\">Bouclage : r\u00e9sidu de %1 % de la source</p>\n")
                .arg(percent(balance.residualKwh, "%.3g"));
    return html;
}

// No script and no request: the page is read as it is, and the policy says so to the browser.
const char* const kHead = R"(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8"/>
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:"/>
<meta name="viewport" content="width=device-width, initial-scale=1"/>
<title>%1</title>
<style>
body { font-family: "DejaVu Sans", sans-serif; margin: 24px auto; max-width: 1040px; color: #222; background: #fff; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.15em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
p.outcome { font-size: 1.1em; font-weight: bold; }
figure { margin: 0.5em 0; }
figure svg { max-width: 100%; height: auto; display: block; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; }
td:not(:first-child) { font-variant-numeric: tabular-nums; }
table.schedule td { text-align: right; }
</style>
</head>
<body>
)";

} // namespace

bool WriteReportHtml(const CReportInput& input, std::string& html, std::string& error) {
    if (input.state == nullptr) {
        error = "Rapport impossible : aucun champ de temp\u00e9rature";
        return false;
    }
    const CBatchApplication app;
    std::string figure;
    if (!EncodeFigure(*input.state, input.title, CFigureFormat::Svg, figure, error))
        return false;
    const QSize chartSize(960, 420);
    auto cycles = MakeCycleChart();
    ShowCycles(*cycles, input.cycles);
    auto hourly = MakeHourlyChart();
    ShowLastCycle(*hourly, input.records);

    QString page = QString::fromUtf8(kHead).arg(FromUtf8(input.title).toHtmlEscaped());
    page +=
        QStringLiteral("<h1>Rapport de calcul</h1>\n<p class=\"title\">%1</p>\n<p class=\"outcome\">%2</p>\n")
            .arg(Html(input.title), Html(input.outcome));
    std::vector<QStringList> figures;
    for (const auto& [label, value] : input.figures)
        figures.push_back({FromUtf8(label), FromUtf8(value)});
    page += Table({QStringLiteral("Grandeur"), QStringLiteral("Valeur")}, figures, "figures");
    if (input.balance)
        page += BalanceSection(*input.balance);

    page += QStringLiteral("<h2>Champ de temp\u00e9rature final</h2>\n<figure id=\"figure\">\n");
    page += InlineSvg(QByteArray(figure.data(), qsizetype(figure.size())), QStringLiteral("figure"));
    page += QStringLiteral("</figure>\n");
    page += input.periodic
                ? QStringLiteral("<h2>Cycles de la recherche du r\u00e9gime p\u00e9riodique</h2>\n")
                : QStringLiteral("<h2>Historique de convergence</h2>\n");
    page += QStringLiteral("<figure id=\"cycles-chart\">\n") +
            InlineSvg(ChartSvg(*cycles, chartSize), QStringLiteral("cycles")) + QStringLiteral("</figure>\n");
    page += QStringLiteral(
                "<h2>Temp\u00e9ratures horaires du dernier cycle</h2>\n<figure id=\"hourly-chart\">\n") +
            InlineSvg(ChartSvg(*hourly, chartSize), QStringLiteral("hourly")) + QStringLiteral("</figure>\n");

    std::vector<QStringList> parameters;
    for (const auto& [key, value] : input.parameters)
        parameters.push_back({FromUtf8(key), FromUtf8(value)});
    page += QStringLiteral("<h2>Param\u00e8tres</h2>\n") +
            Table({QStringLiteral("Cl\u00e9"), QStringLiteral("Valeur")}, parameters, "parameters");
    std::vector<QStringList> schedule;
    for (const std::vector<std::string>& row : input.schedule) {
        QStringList cells;
        for (const std::string& cell : row)
            cells << FromUtf8(cell);
        schedule.push_back(cells);
    }
    page += QStringLiteral("<h2>Programme de chauffe</h2>\n") +
            Table({QStringLiteral("\u00c0 partir de (h)"), QStringLiteral("Puissance (W)"),
                   QStringLiteral("Temp\u00e9rature ext\u00e9rieure (\u00b0C)")},
                  schedule, "schedule");
    page += QStringLiteral("</body>\n</html>\n");
    const QByteArray bytes = page.toUtf8();
    html.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

/*
 * Builds the HTML report of a run as one string, section by section, and hands it back as UTF-8.
 * WriteReportHtml first encodes the temperature figure and fills the two charts, then appends the
 * head, a table of contents and the sections in page order. Text from the input is escaped on its
 * way into the page, either by Html or by Table. The three SVG pictures go through InlineSvg,
 * which gives each its own id prefix because they share one document. The output string is
 * assigned only at the very end, so a failure leaves the caller's string as it was.
 */
#include "ui/Report.h"

#include "files/FrenchNumber.h"
#include "ui/BatchApplication.h"
#include "ui/Figure.h"
#include "ui/RunCharts.h"

#include <QChart>
#include <QRegularExpression>
#include <QString>

namespace {

// Converts and escapes in one step, for text placed straight into markup. The length is passed
// explicitly, so the conversion does not depend on a terminating null.
QString Html(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toHtmlEscaped();
}

// An SVG document as an element of the page: without its XML declaration, and with its ids
// (each picture numbers its own gradients from 1) made the page's own by a prefix.
QString InlineSvg(const QByteArray& svg, const QString& prefix) {
    // Everything before the root element is dropped, since an XML declaration may not stand in the
    // middle of an HTML body. Bytes without a root element give an empty string, and the
    // surrounding figure element then stays empty.
    const qsizetype start = svg.indexOf("<svg");
    if (start < 0)
        return QString();
    QString text = QString::fromUtf8(svg.mid(start));
    // Definitions and references must be renamed alike, or a gradient would lose its users. With
    // the prefix "cycles", id="g1" becomes id="cycles-g1", while url(#g1) and href="#g1" come to
    // point at #cycles-g1.
    static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    static const QRegularExpression reference(QStringLiteral("(url\\(|href=\")#([^)\"]+)"));
    text.replace(id, QStringLiteral("id=\"%1-\\1\"").arg(prefix));
    text.replace(reference, QStringLiteral("\\1#%1-\\2").arg(prefix));
    return text;
}

// A table of text cells; `rawColumn` names a column whose cells are HTML already (-1: none).
QString Table(const QStringList& headers, const std::vector<QStringList>& rows, const char* cssClass,
              int rawColumn = -1) {
    // The class selects the style rules in kHead, so a class renamed here has to be renamed there
    // too.
    QString html = QStringLiteral("<table class=\"%1\">\n<thead><tr>").arg(QLatin1String(cssClass));
    for (const QString& header : headers)
        html += QStringLiteral("<th>%1</th>").arg(header.toHtmlEscaped());
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const QStringList& row : rows) {
        html += QStringLiteral("<tr>");
        // The cell index starts at 0, so the default of -1 matches no column and every cell is
        // escaped. A caller that names a raw column must have escaped that column's text itself.
        for (qsizetype n = 0; n < row.size(); ++n)
            html += QStringLiteral("<td>%1</td>").arg(n == rawColumn ? row[n] : row[n].toHtmlEscaped());
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</tbody>\n</table>\n");
}

// Converts without escaping. The result has to pass through Table or toHtmlEscaped before it
// reaches the page.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A chart's SVG with the true minus sign the rest of the page writes: Qt's French locale gives
// its labels a hyphen.
QString ChartElement(QChart& chart, const QString& prefix) {
    // The match needs a ">" before the hyphen, with at most white space between, so it reaches the
    // start of an element's text and leaves attributes such as x="-5" alone. The lookahead keeps
    // the digit out of the match: ">-5" gets a new sign and keeps its 5.
    static const QRegularExpression hyphen(QStringLiteral(">(\\s*)-(?=\\d)"));
    return InlineSvg(ChartSvg(chart, QSize(960, 420)), prefix).replace(hyphen, QStringLiteral(">\\1\u2212"));
}

// The balance as a table, each term also in % of the source, and its closure: the residual in %
// of the source.
QString BalanceSection(const std::optional<CEnergyBalance>& balance) {
    // Without a balance the section still shows a sentence, so its entry in the table of contents
    // has something to lead to.
    if (!balance)
        return QStringLiteral("<p class=\"note\">Aucun cycle achev\u00e9 : pas de bilan.</p>\n");
    const double source = balance->sourceKwh;
    std::vector<QStringList> rows;
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms) {
        // Each entry of kEnergyBalanceTerms holds a pointer to a member of the balance, so a term
        // added to that list gets its row here without further code.
        const double value = (*balance).*term.value;
        // A term of 12.5 with a source of 50 gives 100 * 12.5 / 50 = 25 %. A run whose source gave
        // nothing has no meaningful share, and a dash replaces the division by zero.
        rows.push_back({QString::fromUtf8(term.label), FromUtf8(FrenchNumber(value, 3)),
                        source != 0.0 ? FromUtf8(FrenchNumber(100.0 * value / source, 2)) : QStringLiteral("\u2014")});
    }
    QString html = QStringLiteral(
        "<p class=\"note\">Chaque flux est compt\u00e9 positif vers le sol : la variation de la chaleur "
        "stock\u00e9e est la somme des autres postes et du r\u00e9sidu.</p>\n");
    html += Table({QStringLiteral("Poste"), QStringLiteral("kWh/m"), QStringLiteral("% de la source")}, rows,
                  "balance");
    // Scientific notation keeps a very small residual readable: 0.0005 for a source of 50 is 0.001
    // %. The same test on a zero source applies as in the rows above.
    html += QStringLiteral("<p class=\"closure\">Bouclage : r\u00e9sidu de %1 % de la source</p>\n")
                .arg(source != 0.0 ? FromUtf8(FrenchScientific(100.0 * balance->residualKwh / source, 2))
                                   : QStringLiteral("\u2014"));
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
p.title { margin: 0.2em 0; }
p.outcome { font-size: 1.1em; font-weight: bold; margin: 0.4em 0; }
p.warning { background: #fff4d6; border-left: 4px solid #e0a000; padding: 6px 10px; }
p.note { color: #444; margin: 0.3em 0; }
nav ul { margin: 0.3em 0; padding-left: 1.2em; columns: 2; }
figure { margin: 0.5em 0; }
figure svg { max-width: 100%; height: auto; display: block; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; }
td:not(:first-child) { font-variant-numeric: tabular-nums; }
table.schedule td, table.parameters td:nth-child(2) { text-align: right; }
small code { color: #666; }
table.figures td:first-child { white-space: nowrap; }
details { margin: 0.8em 0; }
summary { font-weight: bold; cursor: pointer; }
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
    // Must come before the charts, which are graphics widgets and need an application object.
    // Being declared first, it is also destroyed last, after both charts are gone.
    const CBatchApplication app;
    std::string figure;
    if (!EncodeFigure(*input.state, input.title, CFigureFormat::Svg, figure, error, input.colourLimits))
        return false;
    // The charts belong to these pointers throughout. ChartSvg puts a chart into a scene only
    // while it draws and takes it out again.
    auto cycles = MakeCycleChart();
    ShowCycles(*cycles, input.cycles);
    auto hourly = MakeHourlyChart();
    ShowLastCycle(*hourly, input.records);

    const QString title = FromUtf8(input.title);
    const qsizetype lineEnd = title.indexOf(QLatin1Char('\n'));
    // The browser title is the first line alone. A title without a line break gives lineEnd = -1,
    // for which left() returns the whole string. The placeholder is filled before anything is
    // appended, so a "%1" in later text is never taken for one.
    QString page = QString::fromUtf8(kHead).arg(title.left(lineEnd).toHtmlEscaped());
    // The title's first two lines; the warning below says what a third would.
    const QString shownTitle = title.split(QLatin1Char('\n')).mid(0, 2).join(QLatin1Char('\n'));
    // Both texts go into a single arg() call, which does not look for placeholders inside the
    // inserted text. A title containing "%2" therefore stays as written. Escaping comes before the
    // line break turns into <br/>, or the tag itself would be escaped.
    page += QStringLiteral("<h1>Rapport de calcul</h1>\n<p class=\"title\">%1</p>\n<p class=\"outcome\">%2</p>\n")
                .arg(shownTitle.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")),
                     Html(input.outcome));
    if (!input.warning.empty())
        page += QStringLiteral("<p class=\"warning\">%1</p>\n").arg(Html(input.warning));

    const QString cyclesTitle = input.periodic
                                    ? QStringLiteral("Cycles de la recherche du r\u00e9gime p\u00e9riodique")
                                    : QStringLiteral("Historique de convergence");
    // One list feeds both the links and the headings, which keeps their ids and names equal. The
    // order matters: heading() below is called with the positions 0 to 6, so an entry inserted in
    // the middle shifts the numbers of those after it.
    const std::pair<const char*, QString> sections[] = {
        {"chiffres", QStringLiteral("Chiffres cl\u00e9s")},
        {"bilan", QStringLiteral("Bilan d'\u00e9nergie du dernier cycle")},
        {"champ", QStringLiteral("Champ de temp\u00e9rature final")},
        {"cycles", cyclesTitle},
        {"heures", QStringLiteral("Temp\u00e9ratures horaires du dernier cycle")},
        {"parametres", QStringLiteral("Param\u00e8tres")},
        {"programme", QStringLiteral("Programme de chauffe")},
    };
    page += QStringLiteral("<nav id=\"sommaire\"><ul>\n");
    for (const auto& [id, name] : sections)
        page += QStringLiteral("<li><a href=\"#%1\">%2</a></li>\n").arg(QLatin1String(id), name.toHtmlEscaped());
    page += QStringLiteral("</ul></nav>\n");
    const auto heading = [&](int n) {
        return QStringLiteral("<h2 id=\"%1\">%2</h2>\n")
            .arg(QLatin1String(sections[n].first), sections[n].second.toHtmlEscaped());
    };

    page += heading(0);
    // Units and the sign, once for the whole page.
    page += QStringLiteral(
        "<p class=\"note\">La coupe est en deux dimensions : les \u00e9nergies et les puissances sont par "
        "m\u00e8tre de longueur de b\u00e2timent (kWh/m, W/m). Une chaleur plancher n\u00e9gative est de la "
        "chaleur donn\u00e9e par le sol \u00e0 la pi\u00e8ce.</p>\n");
    std::vector<QStringList> figures;
    for (const auto& [label, value] : input.figures)
        figures.push_back({FromUtf8(label), FromUtf8(value)});
    page += Table({QStringLiteral("Grandeur"), QStringLiteral("Valeur")}, figures, "figures");
    page += heading(1) + BalanceSection(input.balance);

    page += heading(2) + QStringLiteral("<figure id=\"figure\">\n");
    // The figure goes directly to InlineSvg, without the minus sign replacement that ChartElement
    // makes for the charts.
    page += InlineSvg(QByteArray(figure.data(), qsizetype(figure.size())), QStringLiteral("figure"));
    page += QStringLiteral("</figure>\n");
    page += heading(3) + QStringLiteral("<figure id=\"cycles-chart\">\n") +
            ChartElement(*cycles, QStringLiteral("cycles")) + QStringLiteral("</figure>\n");
    page += heading(4) + QStringLiteral("<figure id=\"hourly-chart\">\n") +
            ChartElement(*hourly, QStringLiteral("hourly")) + QStringLiteral("</figure>\n");

    // The first cell mixes markup with text, so label and key are escaped here and Table is told
    // below that column 0 is raw. Value and unit are left for Table to escape.
    std::vector<QStringList> parameters;
    for (const CReportParameter& p : input.parameters)
        parameters.push_back({FromUtf8(p.label).toHtmlEscaped() + QStringLiteral("<br/><small><code>") +
                                  FromUtf8(p.key).toHtmlEscaped() + QStringLiteral("</code></small>"),
                              FromUtf8(p.value), FromUtf8(p.unit)});
    // The count is filled into the summary literal alone, before the table is joined on, so a
    // percent sign in a cell cannot be mistaken for a placeholder.
    page += heading(5) + QStringLiteral("<details>\n<summary>Les %1 param\u00e8tres du calcul</summary>\n")
                             .arg(parameters.size()) +
            Table({QStringLiteral("Param\u00e8tre"), QStringLiteral("Valeur"), QStringLiteral("Unit\u00e9")},
                  parameters, "parameters", 0) +
            QStringLiteral("</details>\n");
    // Cells arrive as finished text. Table does not compare a row with the headers, so each row
    // must bring start hour, power and outside temperature in that order.
    std::vector<QStringList> schedule;
    for (const std::vector<std::string>& row : input.schedule) {
        QStringList cells;
        for (const std::string& cell : row)
            cells << FromUtf8(cell);
        schedule.push_back(cells);
    }
    page += heading(6) + QStringLiteral("<details>\n<summary>Les %1 lignes du programme</summary>\n").arg(schedule.size()) +
            Table({QStringLiteral("\u00c0 partir de (h)"), QStringLiteral("Puissance (W/m)"),
                   QStringLiteral("Temp\u00e9rature ext\u00e9rieure (\u00b0C)")},
                  schedule, "schedule") +
            QStringLiteral("</details>\n");
    page += QStringLiteral("</body>\n</html>\n");
    // UTF-8 matches the charset declared in kHead.
    const QByteArray bytes = page.toUtf8();
    html.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

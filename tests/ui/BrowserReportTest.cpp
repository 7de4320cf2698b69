// The report as a browser shows it: headless Chromium loads a report the batch tool wrote, takes
// a screenshot, and logs what its console says. The page must lay out whole, its figure and both
// charts must draw, and the console must stay silent (a blocked request, a script, a parse
// error would all speak there). A page made to fail shows that the console is heard.
#include "ColorTableFixture.h"
#include "ui/TemperatureMap.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_set>

namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 4000;

struct CBrowserRun {
    bool finished = false;
    QImage screenshot;
    QStringList console; // the lines of console messages
    QString output;
};

CBrowserRun LoadInChromium(const QString& chromium, const QString& page, const QTemporaryDir& dir) {
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QFile::remove(shot);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // As root Chromium runs only without its sandbox; the profile stays in the test's folder.
    process.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--hide-scrollbars"),
                             QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                             QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"),
                             QStringLiteral("--window-size=%1,%2").arg(kWidth).arg(kHeight),
                             QStringLiteral("--screenshot=") + shot, QUrl::fromLocalFile(page).toString()});
    CBrowserRun run;
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
        process.kill();
    process.waitForFinished(5000);
    run.output = QString::fromUtf8(process.readAll());
    for (const QString& line : run.output.split('\n'))
        if (line.contains(QLatin1String(":CONSOLE")))
            run.console << line;
    run.screenshot.load(shot);
    return run;
}

// Whether two colours are within `tolerance` on each component.
bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The pixel at (x, y) of an RGB32 image, without pixel()'s checks: the screenshot has 4.4 million.
QRgb At(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] | 0xFF000000u;
}

// The rows of the image that hold a pixel near `colour`.
std::vector<int> RowsWith(const QImage& image, QRgb colour) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Near(At(image, x, y), colour, 12)) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Runs of rows with gaps of at most `gap` rows, as [first, last] pairs.
std::vector<std::pair<int, int>> Bands(const std::vector<int>& rows, int gap) {
    std::vector<std::pair<int, int>> bands;
    for (const int y : rows) {
        if (bands.empty() || y - bands.back().second > gap)
            bands.push_back({y, y});
        bands.back().second = y;
    }
    return bands;
}

} // namespace

TEST(BrowserReport, ChromiumShowsTheWholeReportWithoutAConsoleMessage) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.html"));
    QProcess batch;
    batch.start(QStringLiteral(TEPIDOR_BATCH_PATH),
                {QStringLiteral(TEPIDOR_EXAMPLES_DIR "/hiver-semaine.txt"), QStringLiteral("--log"),
                 dir.filePath(QStringLiteral("run.log")), QStringLiteral("--max-cycles"), QStringLiteral("6"),
                 QStringLiteral("--quiet"), QStringLiteral("--report"), report});
    ASSERT_TRUE(batch.waitForFinished(60000));
    ASSERT_EQ(batch.exitCode(), 1) << batch.readAllStandardError().toStdString();

    const CBrowserRun run = LoadInChromium(chromium, report, dir);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_TRUE(run.console.isEmpty()) << run.console.join('\n').toStdString();
    ASSERT_FALSE(run.screenshot.isNull()) << run.output.toStdString();
    ASSERT_EQ(run.screenshot.size(), QSize(kWidth, kHeight));
    const QImage shot = run.screenshot.convertToFormat(QImage::Format_RGB32);

    // The page's extent: everything drawn lies well inside the window, and it is long enough to
    // hold the figure, both charts and the tables.
    int bottom = -1, right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (At(shot, x, y) != qRgb(255, 255, 255)) {
                bottom = y;
                right = std::max(right, x);
            }
    EXPECT_GT(bottom, 2000);
    EXPECT_LT(bottom, kHeight - 50) << "the page is cut off";
    EXPECT_LT(right, kWidth - 8) << "the page is wider than the window";

    // The figure: colours of the colour table over a large area.
    std::unordered_set<QRgb> table;
    for (int c = 0; c < kColorCount; ++c)
        table.insert(Table().At(c));
    long long fieldPixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            fieldPixels += table.count(At(shot, x, y));
    EXPECT_GT(fieldPixels, 200000);

    // The charts: each of the two is a band of rows where both series' colours are drawn.
    const std::vector<std::pair<int, int>> warm = Bands(RowsWith(shot, qRgb(0xC0, 0x39, 0x2B)), 150);
    const std::vector<std::pair<int, int>> source = Bands(RowsWith(shot, qRgb(0x1F, 0x5F, 0xAD)), 150);
    int charts = 0;
    for (const auto& a : warm)
        for (const auto& b : source)
            charts += a.first <= b.second && b.first <= a.second;
    EXPECT_EQ(charts, 2);
}

TEST(BrowserReport, AFaultyPageIsHeardOnTheConsole) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath(QStringLiteral("faulty.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
               "content=\"default-src 'none'\"/></head><body><img src=\"missing.png\"/></body></html>");
    file.close();
    const CBrowserRun run = LoadInChromium(chromium, page, dir);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.console.isEmpty()) << run.output.toStdString();
}

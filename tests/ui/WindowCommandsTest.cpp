// Commands a person asked for beyond the specified ones: the run from the keyboard, the report
// and the printed figure from the window.
#include "ShellFixture.h"
#include "ViewFixture.h"

#include "ui/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTest>

namespace {

std::string Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

TEST_F(ShellTest, F5StartsAndStopsTheRunAsTheToolbarButtonDoes) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    Frame().activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(Frame().View().IsRunning());
    QTest::keyClick(&Frame(), Qt::Key_F5);
    EXPECT_FALSE(Frame().View().IsRunning());
    EXPECT_TRUE(Frame().Action(ID_CALC_RUN)->isChecked());
    QTest::keyClick(&Frame(), Qt::Key_F5);
    EXPECT_TRUE(Frame().View().IsRunning());
    EXPECT_FALSE(Frame().Action(ID_CALC_RUN)->isChecked());
}

// The report of the run as it stands: one page with the figure, the charts and the tables,
// written whole beside the name chosen and never over an input.
TEST_F(CViewTest, ReportExportWritesThePageAndRefusesAnInput) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    view.Observe();
    PrepareQuickConvergence(view);
    view.OnCalcRun();
    ASSERT_TRUE(WaitUntil([&] { return !view.IsRunning() && !view.WorkerAlive(); }));
    const std::string report = PathOf("rapport");
    prompts.QueueSave(report);
    view.OnFileExportReport();
    const std::string html = Read(report + ".html");
    EXPECT_NE(html.find("<html"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos) << "the figure and the charts inline";
    EXPECT_NE(html.find("Converg"), std::string::npos);
    ASSERT_FALSE(view.m_status.empty());
    EXPECT_EQ(view.m_status.back(), QString::fromStdString("Rapport enregistré : " + report + ".html"));

    // Onto a folder: refused with the reason, the folder untouched.
    const QString folder = QString::fromStdString(PathOf("dossier.html"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const size_t messages = prompts.Messages().size();
    prompts.QueueSave(folder.toStdString());
    view.OnFileExportReport();
    ASSERT_EQ(prompts.Messages().size(), messages + 1);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The figure through the print dialog (here a PDF printer the test sets); a cancelled dialog
// prints nothing.
TEST_F(CViewTest, PrintFigureDrawsTheFigureOnThePrinterChosen) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    const QString pdf = QString::fromStdString(PathOf("figure.pdf"));
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted);
        view.SetPrinterChooser([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return accepted;
        });
        view.OnFilePrintFigure();
        EXPECT_EQ(QFile::exists(pdf), accepted);
    }
    const std::string bytes = Read(pdf.toStdString());
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    // The four text lines alone make a page of a few kilobytes; the figure's map is far more.
    EXPECT_GT(bytes.size(), 20000u);
}

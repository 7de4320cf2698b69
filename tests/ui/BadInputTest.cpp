// The window on every kind of bad schedule: the messages the person sees, in order, whether a
// run starts and what the status bar says; then the same file loaded during a run, which goes on.
#include "ShellFixture.h"

#include "files/BadInputCases.h"
#include "ui/Resources.h"

namespace {

const std::string kStructure = "Erreur dans la structure des données";
const QString kNoEndRow = QStringLiteral("(999, 999)");
const QString kNoneChosen = QStringLiteral("aucun programme de chauffe choisi");

std::vector<std::string> MessagesOf(const CBadInput& c, const std::string& path) {
    switch (c.verdict) {
    case CBadVerdict::NoFile:
        return {kStructure};
    case CBadVerdict::Structure:
        return {StructureMessage(c)};
    case CBadVerdict::CannotOpen:
        return {"Impossible d'ouvrir le fichier de données" + path, kStructure};
    case CBadVerdict::NoCycleEnd:
    case CBadVerdict::Accepted:
        return {};
    }
    return {};
}

std::vector<std::string> Since(const std::vector<std::string>& all, size_t first) {
    return std::vector<std::string>(all.begin() + std::ptrdiff_t(first), all.end());
}

TEST_F(ShellTest, EveryKindOfBadScheduleInput) {
    CTempDir files;
    const std::string good = WriteFile("bon.txt", QByteArray::fromStdString(kGoodRows)).toStdString();
    for (const CBadInput& c : BadInputs()) {
        SCOPED_TRACE(c.name);
        bool usable = true;
        const std::string path = MakeBadInput(c, files, usable);
        if (!usable) {
            std::printf("skipped \"%s\": permissions do not stop this user\n", c.name);
            continue;
        }
        const bool accepted = c.verdict == CBadVerdict::Accepted;

        // At start-up.
        const size_t before = m_prompts.Messages().size();
        ASSERT_TRUE(Start({}, path));
        EXPECT_EQ(Since(m_prompts.Messages(), before), MessagesOf(c, path));
        EXPECT_EQ(Frame().View().IsRunning(), accepted);
        const QString status = Frame().PaneText(0);
        // A cancelled dialog is told as such, not as a file without an end row.
        const QString reason = c.verdict == CBadVerdict::NoFile ? kNoneChosen : kNoEndRow;
        EXPECT_EQ(status.contains(reason), !accepted) << status.toStdString();

        // During a run of a good schedule, the same file: the same messages, the run goes on
        // and keeps its rows. A cancelled dialog reads the good file again.
        m_prompts.Answer({good});
        Frame().Action(ID_LOAD_SCHEDULE)->trigger();
        if (!Frame().View().IsRunning())
            Frame().Action(ID_CALC_RUN)->trigger();
        ASSERT_TRUE(Frame().View().IsRunning());
        const size_t rows = Frame().View().Model().ScheduleTimes().size(); // only this thread appends
        const size_t during = m_prompts.Messages().size();
        m_prompts.Answer({path});
        Frame().Action(ID_LOAD_SCHEDULE)->trigger();
        EXPECT_EQ(Since(m_prompts.Messages(), during),
                  c.verdict == CBadVerdict::NoFile ? std::vector<std::string>{} : MessagesOf(c, path));
        EXPECT_TRUE(Frame().View().IsRunning());
        EXPECT_GE(Frame().View().Model().ScheduleTimes().size(), rows);
        m_app->MainFrame()->close();
        m_app.reset();
    }
}

} // namespace

// The document as a study: what Save writes, what Open applies, and what a study with a fault
// leaves alone.
#include "ShellFixture.h"

#include "ui/Resources.h"

namespace {

int ScheduleQuestions(const CShellPrompts& prompts) {
    int count = 0;
    for (const auto& question : prompts.Questions())
        count += IsScheduleQuestion(question) ? 1 : 0;
    return count;
}

class StudyDocumentTest : public ShellTest {
  protected:
    CSoilParameters Parameters() { return Frame().View().Model().Parameters(); }
    // The dialog's answer, as the person would give it.
    void ApplyFromDialog(const CSoilParameters& parameters) {
        Frame().View().SetParametersEditor([parameters](CSoilParameters& edited) {
            edited = parameters;
            return true;
        });
        Frame().Action(ID_CALC_HYPOCAUST)->trigger();
    }
};

TEST_F(StudyDocumentTest, SavedStudyReopensWithItsParametersAndSchedule) {
    const QString schedule = LongSchedule();
    ASSERT_TRUE(Start({}, schedule.toStdString()));
    CSoilParameters clay;
    clay.conductivity = 1.2f;
    clay.density = 1800.0f;
    clay.columns = 60;
    clay.sourcePoints = 6; // the most that fit on 60 columns
    ApplyFromDialog(clay);
    ASSERT_EQ(Parameters(), clay);
    const QString study = Path("argile.toml");
    m_saveNames = {study};
    Frame().Action(ID_FILE_SAVE)->trigger();
    ASSERT_TRUE(IsStudyFile(study));

    // New starts from the defaults.
    m_prompts.Answer({schedule.toStdString()});
    Frame().Action(ID_FILE_NEW)->trigger();
    EXPECT_EQ(Parameters(), CSoilParameters{});

    // From the recent list, the study comes back whole, its schedule without a question.
    const int questions = ScheduleQuestions(m_prompts);
    Frame().Action(ID_FILE_MRU_FILE1)->trigger();
    EXPECT_EQ(ScheduleQuestions(m_prompts), questions);
    EXPECT_EQ(Parameters(), clay);
    EXPECT_EQ(Frame().View().Model().SchedulePath(), schedule.toStdString());
    EXPECT_TRUE(Frame().View().IsRunning());
    EXPECT_EQ(Caption(Frame()).toStdString(), "argile.toml - Tepidor");

    // Any other file opens as a document with the default study.
    const QString notes = WriteFile("notes.txt", "quelque chose\n");
    m_prompts.Answer({notes.toStdString(), schedule.toStdString()});
    Frame().Action(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(ScheduleQuestions(m_prompts), questions + 1);
    EXPECT_EQ(Parameters(), CSoilParameters{});
    EXPECT_EQ(Caption(Frame()).toStdString(), "notes.txt - Tepidor");
}

// A study that cannot be run is refused whole: the message names the file and the line or the
// rule, and the document, the parameters and the run stay as they were.
TEST_F(StudyDocumentTest, StudyWithAFaultIsRefusedAndChangesNothing) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"broken.toml", "[soil]\nconductivity = = 1\n", ", ligne 2 : syntaxe TOML incorrecte"},
        {"unknown.toml", "[soil]\nporosity = 0.3\n", ", ligne 2 : clé inconnue « soil.porosity »"},
        {"columns.toml", "[domain]\ncolumns = 60.5\n",
         ", ligne 2 : domain.columns (Nombre de colonnes) = 60.5"},
        {"unstable.toml", "[run]\ntime_step = 20000\n", "\nrun.time_step (Pas de temps) = 20000 : le schéma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(c.name, c.text);
        const size_t messages = m_prompts.Messages().size();
        const int questions = ScheduleQuestions(m_prompts);
        m_prompts.Answer({path.toStdString()});
        Frame().Action(ID_FILE_OPEN)->trigger();
        ASSERT_EQ(m_prompts.Messages().size(), messages + 1);
        const std::string message = m_prompts.Messages().back();
        EXPECT_EQ(message.rfind("Impossible d'ouvrir le document " + path.toStdString() + c.message, 0), 0u)
            << message;
        EXPECT_EQ(ScheduleQuestions(m_prompts), questions);
        EXPECT_EQ(Parameters(), CSoilParameters{});
        EXPECT_TRUE(Frame().View().IsRunning());
        EXPECT_EQ(Caption(Frame()).toStdString(), "Tepido - Tepidor");
        EXPECT_TRUE(m_app->RecentFiles().isEmpty());
    }
}

// Save replaces a study in place, but never a file of something else that took its place.
TEST_F(StudyDocumentTest, SaveReplacesAStudyButAsksBeforeOverwritingAnythingElse) {
    ASSERT_TRUE(Start());
    const QString study = Path("etude.toml");
    m_saveNames = {study};
    Frame().Action(ID_FILE_SAVE)->trigger();
    ASSERT_TRUE(IsStudyFile(study));
    ApplyFromDialog([] {
        CSoilParameters warm;
        warm.groundTemperature = 16.0f;
        return warm;
    }());
    Frame().Action(ID_FILE_SAVE)->trigger();
    EXPECT_EQ(m_suggestedNames.size(), 1u);
    CStudy read;
    std::string error;
    ASSERT_EQ(ReadStudyFile(study.toStdString(), read, error), CStudyRead::Study) << error;
    EXPECT_EQ(read.parameters.groundTemperature, 16.0f);

    WriteFile("etude.toml", "0,1500,-3\n24,999,999\n");
    Frame().Action(ID_FILE_SAVE)->trigger();
    EXPECT_EQ(m_suggestedNames.size(), 2u);
    EXPECT_FALSE(IsStudyFile(study));
}

} // namespace

// Parameters changed in the dialog make the document modified: the caption's mark, and the
// question before New, Open or closing, whose Annuler keeps the document, the study and the
// window; Enregistrer saves it first, Ne pas enregistrer lets the changes go.
TEST_F(StudyDocumentTest, AChangedStudyIsAskedAboutBeforeItGoes) {
    using CAnswer = CTepidorApp::CSaveChanges;
    const QString schedule = LongSchedule();
    const QString notes = WriteFile("notes.txt", "quelque chose\n");
    struct Case {
        const char* name;
        int command; // 0: the window is closed
        CAnswer answer;
    };
    const Case cases[] = {
        {"New, kept", ID_FILE_NEW, CAnswer::Cancel},    {"New, let go", ID_FILE_NEW, CAnswer::Discard},
        {"New, saved", ID_FILE_NEW, CAnswer::Save},     {"Open, kept", ID_FILE_OPEN, CAnswer::Cancel},
        {"Open, let go", ID_FILE_OPEN, CAnswer::Discard}, {"close, kept", 0, CAnswer::Cancel},
        {"close, let go", 0, CAnswer::Discard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start({}, schedule.toStdString()));
        EXPECT_EQ(Caption(Frame()).toStdString(), "Tepido - Tepidor");
        CSoilParameters changed;
        changed.conductivity = 0.4f;
        ApplyFromDialog(changed);
        EXPECT_TRUE(Frame().isWindowModified());
        EXPECT_EQ(Caption(Frame()).toStdString(), "Tepido* - Tepidor");

        m_saveChangesAsked.clear();
        m_saveChangesAnswer = c.answer;
        const QString study = Path("modifiee.toml");
        QFile::remove(study);
        m_saveNames = {study};
        if (c.command == ID_FILE_OPEN)
            m_prompts.Answer({notes.toStdString()});
        m_prompts.Answer({schedule.toStdString()});
        bool closed = false;
        if (c.command != 0)
            Frame().Action(c.command)->trigger();
        else
            closed = Frame().close();
        EXPECT_EQ(m_saveChangesAsked, std::vector<QString>{QStringLiteral("Tepido")});
        if (c.answer == CAnswer::Cancel) {
            EXPECT_FALSE(closed);
            EXPECT_EQ(Parameters(), changed);
            EXPECT_EQ(m_app->Document().Study().parameters, changed);
            EXPECT_EQ(Caption(Frame()).toStdString(), "Tepido* - Tepidor");
        } else if (c.command != 0) {
            EXPECT_EQ(Parameters(), CSoilParameters{});
            EXPECT_FALSE(Frame().isWindowModified());
        } else {
            EXPECT_TRUE(closed);
        }
        if (c.answer == CAnswer::Save) {
            CStudy saved;
            std::string error;
            ASSERT_EQ(ReadStudyFile(study.toStdString(), saved, error), CStudyRead::Study) << error;
            EXPECT_EQ(saved.parameters, changed);
        } else {
            EXPECT_FALSE(QFile::exists(study));
        }
        // Nothing left to ask about at the end.
        m_saveChangesAnswer = CAnswer::Discard;
        Frame().close();
        m_app.reset();
        QFile::remove(m_settingsFile);
    }
}

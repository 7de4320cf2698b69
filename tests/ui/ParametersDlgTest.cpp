// The parameters dialog: its fields, the checks beside them, the defaults; and the view's
// command that applies what it gives.
#include "ViewFixture.h"

#include "files/StudyFile.h"
#include "ui/ParametersDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Checks the parameters dialog first by itself, typing into fields and reading back the problem
// labels, the OK button and Parameters(), then through the view's OnCalcHypocaust. Several of the
// dialog tests walk ParameterKeys(), so they follow that table of keys and not a list of their
// own. The view tests either put a lambda in the dialog's place with SetParametersEditor or work
// the real modal dialog from a timer. OnCalcRun starts a run when none is going and stops the one
// that is, which is why the view tests end with a call to it.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Builds one dialog and looks up each key's widgets by name: the value, the group title, the
// label, the unit and the hidden problem text. The last check reads every value back.
TEST(ParametersDlg, EveryKeyWithItsLabelUnitAndGroupAtItsValue) {
    CSoilParameters parameters;
    // Values set away from the defaults, so that a dialog ignoring its argument would fail here:
    // the default conductivity, for one, reads 0,33.
    parameters.conductivity = 1.2f;
    parameters.columns = 60;
    parameters.sourcePoints = 6; // the most that fit on 60 columns
    CParametersDlg dialog(parameters);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Paramètres de l'hypocauste"));
    // Maps the part of a key before the dot to the title of its group. A key from a table not
    // listed here makes at() throw below, which fails the test.
    const std::map<std::string, QString> titles = {{"domain", "Domaine"},       {"soil", "Sol"},
                                                   {"hypocaust", "Hypocauste"}, {"floor", "Plancher"},
                                                   {"ground", "Sol profond"},   {"run", "Calcul"},
                                                   {"mesh", "Maillage"}};
    for (const CParameterKey& key : ParameterKeys()) {
        SCOPED_TRACE(key.key);
        QWidget* field = dialog.Field(key.key);
        // A key with a fixed set of words has a combo box and no line edit, so Field() has to give
        // null for it.
        if (key.type == CParameterType::Choice) {
            ASSERT_EQ(field, nullptr);
            QComboBox* choice = dialog.Choice(key.key);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->currentText(), QString::fromUtf8(ParameterWord(parameters, key).french));
            // From here on `field` is whichever widget holds the value, so the buddy check below
            // serves both kinds.
            field = choice;
        } else {
            ASSERT_NE(field, nullptr);
            // FormatParameterValue writes a decimal point and the field shows a comma: 1.2 is
            // expected as "1,2".
            EXPECT_EQ(dialog.Field(key.key)->text(),
                      Text(FormatParameterValue(parameters, key)).replace(QLatin1Char('.'), QLatin1Char(',')));
        }
        // "domain.columns" gives "domain", which has to lead to the group titled "Domaine".
        const std::string table = std::string(key.key).substr(0, std::string(key.key).find('.'));
        ASSERT_NE(dialog.Group(key.key), nullptr);
        EXPECT_EQ(dialog.Group(key.key)->title(), titles.at(table));
        // The label is the field's buddy; the unit sits in the same group.
        bool labelled = false;
        // A key with an empty unit counts as shown from the start, since no label has to carry it.
        bool unitShown = *key.unit == '\0';
        for (QLabel* label : dialog.Group(key.key)->findChildren<QLabel*>()) {
            // A group holds the labels of several keys, so the two flags gather over the loop: one
            // matching label is enough.
            labelled |= label->buddy() == field && label->text() == QString::fromUtf8(key.label);
            unitShown |= label->text() == QString::fromUtf8(key.unit);
        }
        EXPECT_TRUE(labelled);
        EXPECT_TRUE(unitShown);
        EXPECT_TRUE(dialog.Problem(key.key)->isHidden());
    }
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // The values have passed through text and back, and must compare equal with no tolerance.
    EXPECT_EQ(dialog.Parameters(), parameters);
}

// One field edited: the refusal appears beside the field at fault (which may be another
// field, for a rule between two values), and OK is disabled until the field is put right.
struct EditCase {
    const char* name;
    const char* key;
    const char* text;
    // Differs from `key` when a rule ties two values together and the refusal lands on the one
    // that was not edited.
    const char* faultKey;
    // Only a fragment of the refusal, looked for with contains(), so the rest of the sentence may
    // change freely.
    const char* message;
};
// GoogleTest finds this by overload and prints the case's name in its reports instead of the bytes
// of the struct.
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

// Each row breaks one rule from the default parameters. GridTooLarge sits one past the upper
// bound, 4097 against 4096. WallsCrossed moves the first wall to 11 and expects the refusal at
// wall_x2, the field that was left alone.
const EditCase kEditCases[] = {
    {"FractionForAnInteger", "domain.columns", "1.5", "domain.columns", "un nombre entier est attendu"},
    {"NotANumber", "soil.conductivity", "argile", "soil.conductivity", "« argile » n'est pas un nombre"},
    {"Empty", "soil.density", "", "soil.density", "n'est pas un nombre"},
    {"ZeroConductivity", "soil.conductivity", "0", "soil.conductivity", "supérieure à 0"},
    {"GridTooLarge", "domain.rows", "4097", "domain.rows", "entre 8 et 4096"},
    {"WallAgainstTheSide", "hypocaust.wall_x1", "0.1", "hypocaust.wall_x1", "deux colonnes"},
    {"WallsCrossed", "hypocaust.wall_x1", "11", "hypocaust.wall_x2", "à droite du premier"},
    {"SourceBelowTheGrid", "hypocaust.source_depth", "9.95", "hypocaust.source_depth", "à l'intérieur"},
    {"UnstableTimeStep", "run.time_step", "20000", "run.time_step", "le plus grand pas stable"},
    {"NotFinite", "floor.room_temperature", "inf", "floor.room_temperature", "nombre fini"},
};

class ParametersDlgEdit : public ::testing::TestWithParam<EditCase> {};

// Goes through one case in both directions: the edit must raise a single refusal and disable OK,
// and undoing it must clear both.
TEST_P(ParametersDlgEdit, RefusalBesideTheFieldAndOkDisabled) {
    const EditCase& c = GetParam();
    CParametersDlg dialog{CSoilParameters{}};
    // Keeps the field's own text, so that putting it back restores exactly what the dialog wrote.
    const QString before = dialog.Field(c.key)->text();
    dialog.Field(c.key)->setText(QString::fromUtf8(c.text));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    for (const CParameterKey& key : ParameterKeys()) {
        const bool atFault = std::string(key.key) == c.faultKey;
        // Looks at every key, not just the faulty one: a refusal shown beside a second field fails
        // too.
        EXPECT_EQ(dialog.Problem(key.key)->isHidden(), !atFault) << key.key;
        if (atFault) {
            EXPECT_TRUE(dialog.Problem(key.key)->text().contains(QString::fromUtf8(c.message)))
                << dialog.Problem(key.key)->text().toStdString();
        }
    }
    dialog.Field(c.key)->setText(before);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.Problem(c.faultKey)->isHidden());
    EXPECT_EQ(dialog.Parameters(), CSoilParameters{});
}

// GoogleTest builds test names from this, so the names in the table must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ParametersDlgEdit, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Soil layers have no field: the dialog keeps them through an edit, and their refusal shows
// beside the soil's values.
TEST(ParametersDlg, LayersKeptAndTheirRefusalShown) {
    CSoilParameters layered;
    // Layers are accepted under this scheme; the second half of the test shows them refused under
    // the other.
    layered.scheme = int(CScheme::Conservative);
    layered.layers = {{0.5f, 1.2f, 1800.0f, 900.0f}, {0.0f, 2.0f, 2000.0f, 1000.0f}};
    CParametersDlg dialog{layered};
    // Edits a field that has nothing to do with layers, so that the parameters are taken from the
    // fields again and could lose them.
    dialog.Field("floor.h")->setText(QStringLiteral("2"));
    ASSERT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.Parameters().layers, layered.layers);

    // The same layers under the scheme that has no use for them: the dialog must open already
    // refused, before any edit.
    layered.scheme = int(CScheme::Original);
    CParametersDlg refused{layered};
    EXPECT_FALSE(refused.OkButton()->isEnabled());
    EXPECT_FALSE(refused.Problem("soil.conductivity")->isHidden());
    EXPECT_TRUE(refused.Problem("soil.conductivity")->text().contains(QStringLiteral("les couches ne servent")))
        << refused.Problem("soil.conductivity")->text().toStdString();
}

// The fields read as the rest of the window writes numbers, with a decimal comma, and take a
// point as well.
TEST(ParametersDlg, DecimalCommaAndTheDefaultsButton) {
    CSoilParameters clay;
    clay.conductivity = 1.2f;
    clay.sourcePoints = 6; // fits the 60 columns set below
    CParametersDlg dialog(clay);
    EXPECT_EQ(dialog.Field("soil.conductivity")->text(), QStringLiteral("1,2"));
    dialog.Field("soil.density")->setText(QStringLiteral("1800.5"));
    EXPECT_EQ(dialog.Parameters().density, 1800.5f);
    // Blanks inside a number are refused, while those around it, as in " 60 " below, are accepted.
    dialog.Field("soil.density")->setText(QStringLiteral("1 800"));
    EXPECT_FALSE(dialog.OkButton()->isEnabled()) << "a blank inside a number is refused";
    dialog.Field("soil.density")->setText(QStringLiteral("1800,5"));
    dialog.Field("domain.columns")->setText(QStringLiteral(" 60 "));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    CSoilParameters expected = clay;
    expected.density = 1800.5f;
    expected.columns = 60;
    EXPECT_EQ(dialog.Parameters(), expected);

    // Leaves a field that cannot be read, so the button has to clear a refusal as well as reset
    // the values.
    dialog.Field("run.time_step")->setText(QStringLiteral("x"));
    dialog.DefaultsButton()->click();
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.Parameters(), CSoilParameters{});
    EXPECT_EQ(dialog.Field("soil.conductivity")->text(), QStringLiteral("0,33"));
    for (const CParameterKey& key : ParameterKeys())
        if (dialog.Field(key.key) != nullptr) {
            EXPECT_FALSE(dialog.Field(key.key)->text().contains(QLatin1Char('.'))) << key.key;
        }
}

// Answers the question before applying with the test's choice.
class CAnsweringPrompts : public CScriptedPrompts {
  public:
    PromptAnswer m_answer = PromptAnswer::Ok;
    PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) override {
        // Lets the base class record the message first, so that Count() and Messages() still see
        // it. Only an OK/Cancel question gets the test's choice.
        CScriptedPrompts::ShowMessage(text, buttons);
        return buttons == PromptButtons::OkCancel ? m_answer : PromptAnswer::Ok;
    }
};

// Two lines, the "?" held to its word by a no-break space: a box never wraps it alone.
const std::string kAskFirst = "Un calcul est en cours.\nL'arrêter et recommencer avec ces paramètres\u00a0?";

class CParametersViewTest : public CViewTest {
  protected:
    // A bottom cell the run never changes, marked so that a fresh initialisation shows.
    void MarkField(CTestView& view) { view.Model().SetCell(75, 0, 99.0f); }
    // Reads 99 while the mark stands and 14 once the model has been initialised again.
    float Marked(CTestView& view) { return view.Model().Snapshot().CellAt(75, 0); }
};

// With no run going, the command must apply the parameters without a question, reset the field and
// start a run.
TEST_F(CParametersViewTest, OkAppliesWithAFreshInitialisationAndANewRun) {
    CAnsweringPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    MarkField(view);
    CSoilParameters clay;
    clay.conductivity = 1.2f;
    // Takes the dialog's place: it gets the current parameters, changes them and returns true, as
    // OK would.
    view.SetParametersEditor([&](CSoilParameters& parameters) {
        EXPECT_EQ(parameters, CSoilParameters{}) << "the dialog opens on the model's parameters";
        parameters = clay;
        return true;
    });
    view.OnCalcHypocaust();
    EXPECT_TRUE(prompts.Messages().empty()) << "no run was going: nothing to ask";
    EXPECT_EQ(view.Model().Parameters(), clay);
    EXPECT_EQ(Marked(view), 14.0f);
    EXPECT_TRUE(view.IsRunning());
    view.OnCalcRun();
}

TEST_F(CParametersViewTest, DuringARunAsksFirstAndADeclineChangesNothing) {
    CAnsweringPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    CSoilParameters clay;
    clay.conductivity = 1.2f;
    // The comma operator stores the new parameters and then yields true, the value that stands for
    // OK.
    view.SetParametersEditor([&](CSoilParameters& parameters) { return parameters = clay, true; });
    // Cancel has to come first: once OK has applied the clay, the model no longer holds the
    // defaults the Cancel pass expects.
    for (PromptAnswer answer : {PromptAnswer::Cancel, PromptAnswer::Ok}) {
        MarkField(view);
        view.OnCalcRun();
        ASSERT_TRUE(view.IsRunning());
        prompts.m_answer = answer;
        view.OnCalcHypocaust();
        // The count runs on across both passes: 1 after the declined question, 2 after the
        // accepted one.
        EXPECT_EQ(prompts.Count(kAskFirst), answer == PromptAnswer::Cancel ? 1 : 2);
        // True for either answer: after Cancel the old run goes on, after OK a new one has begun.
        EXPECT_TRUE(view.IsRunning());
        const bool applied = answer == PromptAnswer::Ok;
        EXPECT_EQ(view.Model().Parameters(), applied ? clay : CSoilParameters{});
        EXPECT_EQ(Marked(view), applied ? 14.0f : 99.0f);
        view.OnCalcRun();
        // The worker must be gone before the next pass marks the model and starts another run.
        ASSERT_TRUE(WaitUntil([&] { return !view.WorkerAlive(); }));
    }
}

// The real dialog, shown modally by the command: a field changed and OK pressed.
TEST_F(CParametersViewTest, TheMenuCommandShowsTheDialog) {
    CAnsweringPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    bool sawDialog = false;
    // OnCalcHypocaust does not return while the dialog is up, so the clicks must come from a timer
    // that fires inside the dialog's event loop.
    QTimer driver;
    QElapsedTimer watchdog;
    watchdog.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<CParametersDlg*>(modal)) {
            sawDialog = true;
            dialog->Field("soil.conductivity")->setText(QStringLiteral("1,2"));
            dialog->OkButton()->click();
        } else if (watchdog.elapsed() > 20000 && modal != nullptr) {
            // After 20 s, closes a modal window that is not the expected dialog, so that the test
            // fails instead of hanging.
            modal->close();
        }
    });
    driver.start(20);
    view.OnCalcHypocaust();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(view.Model().Parameters().conductivity, 1.2f);
    EXPECT_TRUE(view.IsRunning());
    view.OnCalcRun();
}

// During a run, the real dialog: Annuler on the question keeps the dialog up with the values
// typed, and a second OK, agreed to, applies them.
TEST_F(CParametersViewTest, DecliningToStopTheRunKeepsTheDialogAndItsValues) {
    CAnsweringPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    view.OnCalcRun();
    ASSERT_TRUE(view.IsRunning());
    bool keptOpen = false;
    QString kept;
    QTimer driver;
    QElapsedTimer watchdog;
    watchdog.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<CParametersDlg*>(modal)) {
            dialog->Field("soil.conductivity")->setText(QStringLiteral("0,4"));
            // The answer is set before each click because click() runs the whole OK handling,
            // question included, before it returns. The state read between the two clicks is
            // therefore that after the refusal.
            prompts.m_answer = PromptAnswer::Cancel;
            dialog->OkButton()->click();
            keptOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
            kept = dialog->Field("soil.conductivity")->text();
            prompts.m_answer = PromptAnswer::Ok;
            dialog->OkButton()->click();
        } else if (watchdog.elapsed() > 20000 && modal != nullptr) {
            modal->close();
        }
    });
    driver.start(20);
    view.OnCalcHypocaust();
    driver.stop();
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(kept, QStringLiteral("0,4"));
    // One question for each press of OK: the refusal is not remembered as an answer to the second.
    EXPECT_EQ(prompts.Count(kAskFirst), 2);
    EXPECT_EQ(view.Model().Parameters().conductivity, 0.4f);
    EXPECT_TRUE(view.IsRunning());
    view.OnCalcRun();
}

} // namespace

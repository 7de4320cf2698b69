#include "ui/ParametersDlg.h"

#include "files/StudyFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The study file's tables, their titles, and the column of the dialog each one sits in: two
// columns of about nine fields each.
struct CGroupPlace {
    const char* table;
    const char* title;
    int column;
};
const CGroupPlace kGroups[] = {
    {"domain", "Domaine", 0},       {"soil", "Sol", 0},           {"floor", "Plancher", 0},
    {"mesh", "Maillage", 0},        {"hypocaust", "Hypocauste", 1}, {"ground", "Sol profond", 1},
    {"run", "Calcul", 1},
};

std::string TableOf(const CParameterKey& key) {
    const std::string name = key.key;
    return name.substr(0, name.find('.'));
}

// "soil.conductivity (Conductivité thermique) = 0 : la valeur doit être supérieure à 0" without
// what the field's own label says already.
QString Rule(const std::string& message) {
    const size_t rule = message.find(" : ");
    return QString::fromStdString(rule == std::string::npos ? message : message.substr(rule + 3));
}

} // namespace

CParametersDlg::CParametersDlg(const CSoilParameters& parameters, QWidget* parent)
    : QDialog(parent), m_initial(parameters), m_parameters(parameters) {
    setWindowTitle(QStringLiteral("Paramètres de l'hypocauste"));
    setModal(true);

    // Fields and units of one width, so that they line up within a group; a refusal takes the
    // whole width of its group, under its field (a box layout gives a wrapped text its height).
    const int fieldWidth = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12;
    int unitWidth = 0;
    for (const CParameterKey& key : ParameterKeys())
        unitWidth = std::max(unitWidth, fontMetrics().horizontalAdvance(QString::fromUtf8(key.unit)));
    // Two columns of groups, each group as tall as its fields.
    QVBoxLayout* columns[2] = {new QVBoxLayout, new QVBoxLayout};
    for (const CGroupPlace& place : kGroups) {
        auto* box = new QGroupBox(QString::fromUtf8(place.title), this);
        auto* rows = new QVBoxLayout(box);
        for (const CParameterKey& key : ParameterKeys()) {
            if (TableOf(key) != place.table)
                continue;
            auto* label = new QLabel(QString::fromUtf8(key.label), box);
            QLineEdit* field = nullptr;
            QComboBox* choice = nullptr;
            QWidget* input;
            if (key.type == CParameterType::Choice) {
                input = choice = new QComboBox(box);
                for (const CParameterWord& word : key.words)
                    choice->addItem(QString::fromUtf8(word.french), QString::fromUtf8(word.word));
                connect(choice, &QComboBox::currentIndexChanged, this, &CParametersDlg::Validate);
            } else {
                input = field = new QLineEdit(box);
                connect(field, &QLineEdit::textChanged, this, &CParametersDlg::Validate);
            }
            input->setObjectName(QString::fromUtf8(key.key));
            input->setFixedWidth(fieldWidth);
            label->setBuddy(input);
            auto* unit = new QLabel(QString::fromUtf8(key.unit), box);
            unit->setFixedWidth(unitWidth);
            auto* line = new QHBoxLayout;
            line->addWidget(label, 1);
            line->addWidget(input);
            line->addWidget(unit);
            rows->addLayout(line);
            auto* problem = new QLabel(box);
            problem->setWordWrap(true);
            problem->setStyleSheet(QStringLiteral("color: #b00000"));
            problem->hide();
            rows->addWidget(problem);
            m_rows[key.key] = {field, choice, problem, box};
        }
        columns[place.column]->addWidget(box);
    }
    auto* groups = new QHBoxLayout;
    for (QVBoxLayout* column : columns) {
        column->addStretch(1);
        groups->addLayout(column);
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_defaults = m_buttons->addButton(QStringLiteral("Valeurs par défaut"), QDialogButtonBox::ResetRole);
    connect(m_defaults, &QPushButton::clicked, this, [this] { SetFields(CSoilParameters{}); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(m_buttons);
    // The dialog takes the height its refusals need, and gives it back when they go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetFields(parameters);
}

void CParametersDlg::accept() {
    if (m_confirm && !m_confirm())
        return;
    QDialog::accept();
}

QLineEdit* CParametersDlg::Field(const std::string& key) const {
    const auto found = m_rows.find(key);
    return found == m_rows.end() ? nullptr : found->second.field;
}

QComboBox* CParametersDlg::Choice(const std::string& key) const {
    const auto found = m_rows.find(key);
    return found == m_rows.end() ? nullptr : found->second.choice;
}

QLabel* CParametersDlg::Problem(const std::string& key) const {
    const auto found = m_rows.find(key);
    return found == m_rows.end() ? nullptr : found->second.problem;
}

QGroupBox* CParametersDlg::Group(const std::string& key) const {
    const auto found = m_rows.find(key);
    return found == m_rows.end() ? nullptr : found->second.group;
}

QPushButton* CParametersDlg::OkButton() const {
    return m_buttons->button(QDialogButtonBox::Ok);
}

void CParametersDlg::SetFields(const CSoilParameters& parameters) {
    for (const CParameterKey& key : ParameterKeys()) {
        const CRow& row = m_rows.at(key.key);
        if (row.choice != nullptr) {
            const QSignalBlocker quiet(row.choice);
            row.choice->setCurrentIndex(row.choice->findData(QString::fromUtf8(ParameterWord(parameters, key).word)));
            continue;
        }
        const QSignalBlocker quiet(row.field); // one check for all the fields, below
        // Written as the window writes every number, with a decimal comma.
        QString text = QString::fromStdString(FormatParameterValue(parameters, key));
        if (key.type == CParameterType::Real)
            text.replace(QLatin1Char('.'), QLatin1Char(','));
        row.field->setText(text);
    }
    Validate();
}

void CParametersDlg::Validate() {
    CSoilParameters read = m_initial;
    std::map<std::string, QString> problems;
    for (const CParameterKey& key : ParameterKeys()) {
        const CRow& row = m_rows.at(key.key);
        // A French decimal comma reads as the study file's point.
        const QString text = row.choice != nullptr
                                 ? row.choice->currentData().toString()
                                 : row.field->text().replace(QLatin1Char(','), QLatin1Char('.'));
        std::string error;
        if (!ApplyParameterSetting(read, std::string(key.key) + "=" + text.toStdString(), error))
            problems[key.key] = Rule(error);
    }
    // The rules between values mean something only once every value is read.
    if (problems.empty())
        for (const CParameterProblem& problem : CheckParameters(read)) {
            QString& shown = problems[problem.key];
            shown += (shown.isEmpty() ? QString() : QStringLiteral("\n")) + Rule(problem.message);
        }
    // The layers have no field of their own: their refusals show beside the soil's values.
    if (auto layers = problems.extract("soil.layers"); !layers.empty()) {
        QString& shown = problems["soil.conductivity"];
        shown += (shown.isEmpty() ? QString() : QStringLiteral("\n")) + layers.mapped();
    }
    m_parameters = read;
    for (const auto& [key, row] : m_rows) {
        const auto found = problems.find(key);
        row.problem->setText(found == problems.end() ? QString() : found->second);
        row.problem->setVisible(found != problems.end());
        (row.field != nullptr ? static_cast<QWidget*>(row.field) : row.choice)->setToolTip(row.problem->text());
    }
    OkButton()->setEnabled(problems.empty());
}

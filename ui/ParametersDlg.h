#pragma once
// "Paramètres de l'hypocauste": every parameter of the study with its French label and unit,
// grouped as the study file's tables, built from ParameterKeys(). Each field is read as the
// batch tool's --set reads a value (a decimal comma is taken for a point), and the checks
// before a run are made at every change: a refusal is shown under the field at fault and OK
// stays disabled while there is one.

#include "model/SoilParameters.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CParametersDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CParametersDlg(const CSoilParameters& parameters, QWidget* parent = nullptr);

    // The values of the fields; those of a field that cannot be read stay the initial ones.
    const CSoilParameters& Parameters() const { return m_parameters; }
    // The field of a key ("soil.conductivity"), the refusal shown under it (hidden when there
    // is none), and the group box it sits in. A choice key ("run.scheme") has a list of its
    // French words instead of a field.
    QLineEdit* Field(const std::string& key) const;
    QComboBox* Choice(const std::string& key) const;
    QLabel* Problem(const std::string& key) const;
    QGroupBox* Group(const std::string& key) const;
    QPushButton* OkButton() const;
    QPushButton* DefaultsButton() const { return m_defaults; }

    // Puts these values into the fields.
    void SetFields(const CSoilParameters& parameters);
    // Asked when OK is pressed; false keeps the dialog open with its values (a run that the
    // person chose not to stop, for instance).
    using Confirmation = std::function<bool()>;
    void SetConfirmation(Confirmation confirm) { m_confirm = std::move(confirm); }
    void accept() override;

  private:
    struct CRow {
        QLineEdit* field; // nullptr for a choice
        QComboBox* choice; // nullptr but for a choice
        QLabel* problem;
        QGroupBox* group;
    };
    // Reads every field and runs the checks; shows each refusal beside its field.
    void Validate();

    std::map<std::string, CRow> m_rows;
    CSoilParameters m_initial;
    CSoilParameters m_parameters;
    QDialogButtonBox* m_buttons;
    QPushButton* m_defaults;
    Confirmation m_confirm;
};

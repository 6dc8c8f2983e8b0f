#pragma once
// A backend's preference tab that names its tool's program: one line with
// a Browse button, stored in the backend record's `program` field.

#include "shell/ks_scm_factory.h"

#include "foundation/ks_dialog.h"

#include <QString>

#include <optional>

class KsApp;
class QLineEdit;
class QPushButton;

class KsScmProgramTab : public KsTabBase, public KsScmPreferencesTab {
    Q_OBJECT
public:
    // `program` lives in a record that outlives the tab; `shown_default` is
    // what the field shows while the record names no program.
    KsScmProgramTab(KsApp *app, const QString &tab_name, const QString &row_label, std::optional<QString> &program,
                    const QString &shown_default);

    QLineEdit *program_edit;
    QPushButton *browse_button;

    KsTabBase *tabPage() override { return this; }
    // An empty field removes the program; any other text is kept as typed.
    void savePreferences() override;
    void pickProgram();

private:
    std::optional<QString> &m_program;
};

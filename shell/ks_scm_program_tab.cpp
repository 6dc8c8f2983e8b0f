/*
 * A one-line tab page that edits a backend record's optional program through a reference, touching
 * the record only when saved.
 */
#include "shell/ks_scm_program_tab.h"

#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

KsScmProgramTab::KsScmProgramTab(KsApp *app_, const QString &tab_name, const QString &row_label,
                                 std::optional<QString> &program, const QString &shown_default)
    : KsTabBase(app_, tab_name),
      program_edit(new QLineEdit()),
      browse_button(new QPushButton(T_("Browse..."))),
      m_program(program) {
    // The default is shown as ordinary text, so an untouched field is stored as an explicit
    // program on saving; only clearing it leaves the record without one.
    program_edit->setText(QDir::toNativeSeparators(m_program.value_or(shown_default)));
    addRow(row_label, program_edit, browse_button);
    connect(browse_button, &QPushButton::clicked, this, &KsScmProgramTab::pickProgram);
}

void KsScmProgramTab::pickProgram() {
    if (const std::optional<QString> chosen = pickExecutable(this, QDir::fromNativeSeparators(program_edit->text())))
        program_edit->setText(QDir::toNativeSeparators(*chosen));
}

void KsScmProgramTab::savePreferences() {
    const QString text = program_edit->text();
    if (text.isEmpty())
        m_program.reset();
    else
        m_program = QDir::fromNativeSeparators(text);
}

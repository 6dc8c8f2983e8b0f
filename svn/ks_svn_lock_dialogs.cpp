/*
 * Lays out the two dialogs, each with a read-only file list and a force checkbox, the lock dialog
 * with a message field as well. The constructors only place widgets in grid_layout; the file list
 * is left empty here, for the code that opens the dialog to fill.
 */
#include "svn/ks_svn_lock_dialogs.h"

#include "foundation/ks_translate.h"

#include <QDialogButtonBox>
#include <QLabel>

namespace {

QLabel *heading(const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text));
    // This is a copy of the label's font, so it has to be set back for the label to turn bold.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

KsLockFileDialog::KsLockFileDialog(KsApp *, QWidget *parent) : KsDialog(parent) {
    setWindowTitle(T_("Lock files"));
    file_list = new QPlainTextEdit;
    file_list->setReadOnly(true);
    file_list->setMinimumWidth(ksEmWidth(this, 60));
    message = new QPlainTextEdit;
    force = new QCheckBox(T_("force files to be locked"));
    // The last two numbers are the rows and columns spanned: headings, text fields and buttons
    // take both columns, while the force label and its checkbox share row 4.
    grid_layout->addWidget(heading("Files to Lock"), 0, 0, 1, 2);
    grid_layout->addWidget(file_list, 1, 0, 1, 2);
    grid_layout->addWidget(heading("Lock Message"), 2, 0, 1, 2);
    grid_layout->addWidget(message, 3, 0, 1, 2);
    grid_layout->addWidget(new QLabel(T_("Force")), 4, 0);
    grid_layout->addWidget(force, 4, 1);
    grid_layout->addWidget(buttons, 5, 0, 1, 2);
}

KsUnlockFileDialog::KsUnlockFileDialog(KsApp *, QWidget *parent) : KsDialog(parent) {
    setWindowTitle(T_("UnLock files"));
    file_list = new QPlainTextEdit;
    file_list->setReadOnly(true);
    file_list->setMinimumWidth(ksEmWidth(this, 60));
    force = new QCheckBox(T_("force files to be unlocked"));
    grid_layout->addWidget(heading("Files to Unlock"), 0, 0, 1, 2);
    grid_layout->addWidget(file_list, 1, 0, 1, 2);
    grid_layout->addWidget(new QLabel(T_("Force")), 2, 0);
    grid_layout->addWidget(force, 2, 1);
    grid_layout->addWidget(buttons, 3, 0, 1, 2);
}

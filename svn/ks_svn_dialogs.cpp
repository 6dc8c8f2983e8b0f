/*
 * Builds the dialogs that collect options before a folder is added or reverted, or files are
 * locked or unlocked. Each constructor keeps pointers to its input widgets, and the getters read
 * the user's choices from them afterwards. The folder dialogs stack labelled rows and finish with
 * the buttons, while the lock dialogs place everything in the grid by hand.
 */
#include "svn/ks_svn_dialogs.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_translate.h"

#include <QFontMetrics>
#include <QDialogButtonBox>
#include <QLabel>

namespace {

// Gives a width in pixels that scales with the widget's font: 60 ems at 10 pixels per M make 600.
int emWidth(const QWidget *widget, int ems) { return ems * QFontMetrics(widget->font()).horizontalAdvance(u'M'); }

QLabel *heading(const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Rows are added in the order of all_depths, so a row number is also an index into that vector.
// Without the Empty entry, Files is row 0, Immediates 1 and Infinity 2.
KsSvnDepthWidget::KsSvnDepthWidget(QWidget *parent, bool include_empty, KsSvnDepth default_depth) : QComboBox(parent) {
    setEditable(false);
    if (include_empty)
        all_depths.emplace_back(KsSvnDepth::Empty, T_("Empty - only the FOLDER"));
    all_depths.emplace_back(KsSvnDepth::Files, T_("Files - the folder and its files"));
    all_depths.emplace_back(KsSvnDepth::Immediates, T_("Immediates - the folder and its immediate file and folders"));
    all_depths.emplace_back(KsSvnDepth::Infinity, T_("Infinity - the folder and all files and folders within it"));
    // Stays at -1 when no offered depth matches, for example Empty asked for with include_empty
    // false.
    int current = -1;
    for (size_t i = 0; i < all_depths.size(); ++i) {
        addItem(all_depths[i].second);
        if (all_depths[i].first == default_depth)
            current = int(i);
    }
    if (current < 0)
        throw KsAssertionError(QStringLiteral("KsSvnDepthWidget: the default depth is not offered"));
    // Needed because a combo box selects its first row once items are added, whatever the default
    // is.
    setCurrentIndex(current);
}

// Holds only while rows and all_depths match; with no row selected, the index -1 becomes a huge
// size_t and at() throws.
KsSvnDepth KsSvnDepthWidget::getDepth() const { return all_depths.at(size_t(currentIndex())).first; }

KsAddFolderDialog::KsAddFolderDialog(KsApp *, QWidget *parent, const QString &folder_name) : KsDialog(parent) {
    setWindowTitle(T_("Add Folder"));
    depth = new KsSvnDepthWidget(nullptr, true, KsSvnDepth::Empty);
    force = new QCheckBox(T_("force files to be added"));
    addRow(T_("Folder"), folder_name);
    addRow(T_("Depth"), depth);
    addRow(T_("Force"), force);
    addButtons();
}

KsRevertFolderDialog::KsRevertFolderDialog(KsApp *, QWidget *parent, const QString &folder) : KsDialog(parent) {
    setWindowTitle(T_("Revert Folder"));
    // Empty is not offered here, and the choice starts at the whole tree.
    depth = new KsSvnDepthWidget(nullptr, false, KsSvnDepth::Infinity);
    addRow(T_("Folder"), folder);
    addRow(T_("Depth"), depth);
    addButtons();
}

KsLockFileDialog::KsLockFileDialog(KsApp *, QWidget *parent) : KsDialog(parent) {
    setWindowTitle(T_("Lock files"));
    file_list = new QPlainTextEdit;
    file_list->setReadOnly(true);
    file_list->setMinimumWidth(emWidth(this, 60));
    message = new QPlainTextEdit;
    force = new QCheckBox(T_("force files to be locked"));
    // The four numbers are row, column, row span and column span, so headings and editors fill
    // both columns and only the Force row is split.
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
    file_list->setMinimumWidth(emWidth(this, 60));
    force = new QCheckBox(T_("force files to be unlocked"));
    grid_layout->addWidget(heading("Files to Unlock"), 0, 0, 1, 2);
    grid_layout->addWidget(file_list, 1, 0, 1, 2);
    grid_layout->addWidget(new QLabel(T_("Force")), 2, 0);
    grid_layout->addWidget(force, 2, 1);
    // With no message editor the buttons sit in row 3; a row added above means moving them down.
    grid_layout->addWidget(buttons, 3, 0, 1, 2);
}

/*
 * Provides the depth chooser and the two folder dialogs built on it. The chooser fills all_depths
 * and its rows in step, so the selected row leads straight back to a depth, and each dialog picks
 * which depths are offered and which one is preselected.
 */
#include "svn/ks_svn_folder_dialogs.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_translate.h"

KsSvnDepthWidget::KsSvnDepthWidget(QWidget *parent, bool include_empty, KsSvnDepth default_depth) : QComboBox(parent) {
    setEditable(false);
    if (include_empty)
        all_depths.emplace_back(KsSvnDepth::Empty, T_("Empty - only the FOLDER"));
    all_depths.emplace_back(KsSvnDepth::Files, T_("Files - the folder and its files"));
    all_depths.emplace_back(KsSvnDepth::Immediates, T_("Immediates - the folder and its immediate file and folders"));
    all_depths.emplace_back(KsSvnDepth::Infinity, T_("Infinity - the folder and all files and folders within it"));
    // Marks the default as not found yet; with all four depths offered and Empty as default, it
    // ends as 0.
    int current = -1;
    for (size_t i = 0; i < all_depths.size(); ++i) {
        addItem(all_depths[i].second);
        if (all_depths[i].first == default_depth)
            current = int(i);
    }
    if (current < 0)
        throw KsAssertionError(QStringLiteral("KsSvnDepthWidget: the default depth is not offered"));
    setCurrentIndex(current);
}

KsSvnDepth KsSvnDepthWidget::getDepth() const { return all_depths.at(size_t(currentIndex())).first; }

KsAddFolderDialog::KsAddFolderDialog(KsApp *, QWidget *parent, const QString &folder_name) : KsDialog(parent) {
    setWindowTitle(T_("Add Folder"));
    // Starting at Empty means only the folder itself is chosen unless the user picks a deeper
    // level.
    depth = new KsSvnDepthWidget(nullptr, true, KsSvnDepth::Empty);
    force = new QCheckBox(T_("force files to be added"));
    addRow(T_("Folder"), folder_name);
    addRow(T_("Depth"), depth);
    addRow(T_("Force"), force);
    addButtons();
}

KsRevertFolderDialog::KsRevertFolderDialog(KsApp *, QWidget *parent, const QString &folder) : KsDialog(parent) {
    setWindowTitle(T_("Revert Folder"));
    // Three depths are offered, and Infinity, row 2, is preselected.
    depth = new KsSvnDepthWidget(nullptr, false, KsSvnDepth::Infinity);
    addRow(T_("Folder"), folder);
    addRow(T_("Depth"), depth);
    addButtons();
}

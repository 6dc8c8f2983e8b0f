/*
 * Fills a shared table of callbacks through which other code can open the Subversion windows
 * without including their classes. The info and properties callbacks run a modal dialog and return
 * when it closes, while the commit and log history entries hand over a window maker.
 */
#include "svn/ks_svn_register_windows.h"

#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_info_dialog.h"
#include "svn/ks_svn_log_history_view.h"
#include "svn/ks_svn_properties_dialogs.h"
#include "svn/ks_svn_window_makers.h"

#include "foundation/ks_dialog.h"

// A local static is built on the first call, so the table is usable whatever the order of
// start-up.
KsSvnWindows &ksSvnWindows() {
    static KsSvnWindows windows;
    return windows;
}

void ksSvnRegisterWindows() {
    KsSvnWindows &windows = ksSvnWindows();
    windows.info_dialog = [](KsScmApp *app, QWidget *parent, const QString &path, const QString &absolute_path,
                             const KsSvnInfo &info) {
        InfoDialog dialog(app, parent, path, absolute_path, info);
        ksRunModal(dialog);
    };
    windows.properties_dialog = [](KsScmApp *app, QWidget *parent, const QString &path,
                                   const QMap<QString, QByteArray> &properties,
                                   bool folder) -> std::optional<std::vector<KsSvnPropertyChange>> {
        std::unique_ptr<PropertiesDialogBase> dialog;
        if (folder)
            dialog = std::make_unique<FolderPropertiesDialog>(app, parent, path, properties);
        else
            dialog = std::make_unique<FilePropertiesDialog>(app, parent, path, properties);
        // Cancel gives no value, whereas OK with nothing edited gives an empty list; callers can
        // tell them apart.
        if (ksRunModal(*dialog) != QDialog::Accepted)
            return std::nullopt;
        std::vector<KsSvnPropertyChange> changes;
        // The dialog object is still alive after closing, so its controls can be read here. Values
        // go back to UTF-8, the encoding the rows were decoded from.
        for (const auto &[present, name, value] : dialog->getModifiedProperties())
            changes.emplace_back(present, name, value.toUtf8());
        return changes;
    };
    windows.commit_window = [](KsScmApp *app, std::shared_ptr<SvnProject> project) -> KsSvnCommitWindow * {
        return new KsSvnCommitDialog(app, std::move(project));
    };
    windows.log_history_view = ksNewSvnLogHistoryView;
}

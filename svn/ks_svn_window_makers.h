#pragma once
// The windows of the Subversion actions that are built on their own: the
// information window, the properties dialogs, the commit window and the
// log-history window. Each is made through one function below; until a
// window is part of the build its function is empty and the entries that
// open it stay disabled.

#include "svn/ks_svn_client.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_log_history_diff.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class KsMainWindow;
class QWidget;
class SvnProject;

// (present, name, value) of a property changed in a properties dialog.
using KsSvnPropertyChange = std::tuple<bool, QString, QByteArray>;

// The commit window as the actions drive it; a singleton while it is open.
class KsSvnCommitWindow : public KsScmSingleton {
public:
    std::shared_ptr<SvnProject> svn_project;
    // Set by the actions: OK pressed; the window closed (by any way).
    std::function<void()> commitAccepted;
    std::function<void()> commitClosed;

    virtual QString getMessage() const = 0;
    virtual QStringList getAllCommitIncludedFiles() const = 0;
    virtual const std::set<QString> &allIncludedFiles() const = 0;
    virtual void addCommitIncludedFile(const QString &path) = 0;
    virtual void removeCommitIncludedFile(const QString &path) = 0;
    virtual void showWindow() = 0;
    virtual void raiseWindow() = 0;
    virtual void closeWindow() = 0;
    // OK is off while the commit runs; a refused commit leaves the window
    // open with its message and choices, and shows why.
    virtual void setCommitRunning(bool running) = 0;
    virtual void showFeedback(const QString &text) = 0;
};

// The log-history window as the actions drive it and as its Diff reads it.
// The window is also the host of its actions (KsScmHostWindow), whose
// focusIsIn() gives "commits" or "changes".
class KsSvnLogHistoryWindow : public virtual KsScmLogHistoryHost {
public:
    virtual ~KsSvnLogHistoryWindow() = default;
    virtual KsMainWindow *window() = 0;
    virtual void showCommitLogForFile(std::shared_ptr<SvnProject> project, const QString &filename,
                                      std::vector<KsSvnLogEntry> entries) = 0;

    // The project and the project-relative path whose history is shown;
    // null and empty until showCommitLogForFile.
    virtual std::shared_ptr<SvnProject> historySvnProject() const = 0;
    virtual QString historyFilename() const = 0;
    // Of the commit table (newest first): the row's revision number.
    virtual long revForRow(int row) const = 0;
    // The changed-path entry of a row of the changed-paths table; its path
    // is a repository path beginning with "/".
    virtual KsSvnChangedPath changesNode(int row) const = 0;
    QString changedFileAction(int row) const override { return QString(changesNode(row).action); }
};

struct KsSvnWindows {
    // Shows the information of one path, modally.
    std::function<void(KsScmApp *app, QWidget *parent, const QString &path, const QString &absolute_path,
                       const KsSvnInfo &info)>
        info_dialog;
    // Runs a properties dialog modally; the changes on OK, none on Cancel.
    std::function<std::optional<std::vector<KsSvnPropertyChange>>(
        KsScmApp *app, QWidget *parent, const QString &path, const QMap<QString, QByteArray> &properties, bool folder)>
        properties_dialog;
    // A new commit window for the project, not yet shown.
    std::function<KsSvnCommitWindow *(KsScmApp *app, std::shared_ptr<SvnProject> project)> commit_window;
    // A new log-history window, not yet shown.
    std::function<KsSvnLogHistoryWindow *(KsScmApp *app, const QString &title)> log_history_view;
};
KsSvnWindows &ksSvnWindows();

#pragma once
// How the Mercurial actions make the backend's own windows: the commit
// window, the status window, the log-history window and the annotate
// window. Each function makes one new window.

#include "hg/ks_hg_log.h"
#include "hg/ks_hg_project.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_backend_windows.h"

#include "foundation/ks_task.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KsMainWindow;

// The commit window: a singleton of the application and a top-level window.
class KsHgCommitWindow : public KsScmSingleton {
public:
    virtual QWidget *window() = 0;
    virtual std::shared_ptr<HgProject> getHgProject() const = 0;
    // The message without surrounding white space.
    virtual QString getMessage() const = 0;
    // Says in the window why the last OK committed nothing; empty: nothing
    // to say.
    virtual void showRefusal(const QString &text) = 0;
};

using KsHgCommitWindowHooks = KsScmCommitWindowHooks;

// A new commit window for the project, not yet shown.
KsHgCommitWindow *ksHgMakeCommitDialog(KsScmApp *app, std::shared_ptr<HgProject> project, KsHgCommitWindowHooks hooks);

using KsHgReportFiles = std::vector<std::pair<QString, QString>>;
// A new status window, filled and shown.
QWidget *ksHgShowStatusView(KsScmApp *app, const QString &title, std::vector<KsHgLogBasic> &outgoing,
                            std::vector<KsHgLogBasic> &incoming, const KsHgReportFiles &modified,
                            const KsHgReportFiles &untracked);

// The choices of the history options dialog.
struct KsHgLogHistoryRequest {
    std::optional<int> limit;
    std::optional<double> since;
    std::optional<double> until;
};
using KsHgLogHistoryWindow = KsScmLogHistoryLoader<HgProject, KsHgLogHistoryRequest>;

// A new log-history window titled title, not yet shown, that is also a
// KsHgLogHistoryWindow.
KsMainWindow *ksHgMakeLogHistoryView(KsScmApp *app, const QString &title);

// A new annotate window with the lines and their commits, shown.
void ksHgShowAnnotation(KsScmApp *app, const QString &title, const std::vector<AnnotateNode> &nodes,
                        const std::map<QString, std::shared_ptr<const KsHgLogBasic>> &logs);

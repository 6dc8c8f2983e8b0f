#pragma once
// What a backend's actions hand its own windows, the same for every backend:
// the history options chosen, the log-history window's two loads, and the
// commit window's two reports.

#include "foundation/ks_task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KsLogHistoryOptions;
class KsScmCommitWindow;

// What the history options dialog chose, kept to load the history again.
struct KsScmLogHistoryChoice {
    std::optional<QString> tag;
    std::optional<int> limit;
    std::optional<double> since;
    std::optional<double> until;
    static KsScmLogHistoryChoice fromDialog(const KsLogHistoryOptions &options);
};

// The log-history window as the actions drive it.
template <typename Project, typename Request>
class KsScmLogHistoryLoader {
public:
    virtual ~KsScmLogHistoryLoader() = default;
    // Load on the worker, then show the window.
    virtual KsTask<void> showCommitLogForRepository_Bg(std::shared_ptr<Project> project, Request options) = 0;
    virtual KsTask<void> showCommitLogForFile_Bg(std::shared_ptr<Project> project, QString filename,
                                                 Request options) = 0;
};

// What the commit window reports: OK pressed (the commit is for the actions
// to make), and the window closed.
struct KsScmCommitWindowHooks {
    std::function<void()> commit_accepted;
    std::function<void()> commit_closed;
};

// Connects the hooks that are set to the window's signals.
void ksScmConnectCommitHooks(KsScmCommitWindow *window, const KsScmCommitWindowHooks &hooks);

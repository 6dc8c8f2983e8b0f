#pragma once
// The interactive rebases the log-history window offers over its commit
// rows (row 0 is HEAD, the newest): which selections allow one, and the
// commands, message and dialog texts of reword, squash and drop.

#include "git/ks_git_commit_log_node.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One rebase as the window confirms and runs it.
struct KsGitRebasePlan {
    QString dialog_title;
    // Newest first, as the table lists them; cmdRebase gets them reversed.
    std::vector<QStringList> commands;
    // The proposed new message (reword, squash), none for drop.
    std::optional<QString> message;
    // The rebase starts from this commit's first parent.
    QString commit_id;
    // The info header logged when the rebase starts.
    QString header;
    int row_to_select = 0;

    // Oldest first: git's todo order.
    std::vector<QStringList> todoCommands() const { return {commands.rbegin(), commands.rend()}; }
};

// What the rebase enablers look at.
struct KsGitRebaseState {
    bool has_project = false;
    // A project history keeps its options; a file history has none.
    bool has_reload_options = false;
    bool has_until = false;
    std::vector<int> selections;          // ascending
    std::vector<bool> selected_unpushed;  // per selection
};

bool ksGitIsRebasePossible(const KsGitRebaseState &state);
// At least two rows, each the previous one plus one.
bool ksGitAreSelectionsConsecutive(const std::vector<int> &selections);
bool ksGitEnablerRebaseReword(const KsGitRebaseState &state);
bool ksGitEnablerRebaseSquash(const KsGitRebaseState &state);
bool ksGitEnablerRebaseDrop(const KsGitRebaseState &state);

// The plans; none when the selection does not allow the rebase (rows out of
// range, squash of rows that are not consecutive).
std::optional<KsGitRebasePlan> ksGitRebaseRewordPlan(const std::vector<GitCommitLogNodePtr> &rows,
                                                     const std::vector<int> &selections);
std::optional<KsGitRebasePlan> ksGitRebaseSquashPlan(const std::vector<GitCommitLogNodePtr> &rows,
                                                     const std::vector<int> &selections);
std::optional<KsGitRebasePlan> ksGitRebaseDropPlan(const std::vector<GitCommitLogNodePtr> &rows,
                                                   const std::vector<int> &selections);

// The squash message: the full messages from oldest to newest, one empty
// line between them.
QString ksGitSquashMessage(const QStringList &messages_oldest_first);

#pragma once
// The interactive rebase of a git project: the todo list and commit message
// are prepared here and handed to git through the callback server, which
// calls the handlers below when git runs the callback program as its
// sequence editor and editor.

#include "git/ks_git_callback_server.h"

#include "foundation/ks_cancel.h"

#include <QString>
#include <QStringList>

#include <exception>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class KsDebugOption;

// What a rebase returns: git's exit code and its two outputs as lines.
struct KsGitRebaseResult {
    int exit_code = 0;
    QStringList output_lines;
    QStringList error_lines;
    // Set when the rebase was cancelled: what it did was undone as after a
    // failure, and error_lines say what was kept.
    std::exception_ptr cancelled;
};

// The todo text: each command's words joined by blanks, one command a line.
QString ksGitRebaseTodoText(const std::vector<QStringList> &all_rebase_commands);
// The sequence editor: replaces the todo file by the prepared text.
KsGitEditorHandler ksGitRebaseSequenceHandler(QString todo_text, const KsDebugOption *debug);
// The editor: writes the new message, or answers 1 when there is none.
KsGitEditorHandler ksGitRebaseEditorHandler(std::optional<QString> new_commit_message, const KsDebugOption *debug);

class KsGitRunner;

// After a rebase that stopped (a conflict, a failure, a cancel): aborts it
// once nothing made meanwhile can be lost (that work is stashed first, or
// the rebase is left stopped); lines says what was done. Before the abort
// moves anything the log says where the work is, and the abort is the
// recovery step of token meanwhile. True when aborted.
bool ksGitAbortStoppedRebase(const KsGitRunner &runner, const KsCancelTokenPtr &token, QStringList &lines);
// The paths git has not merged, sorted.
QStringList ksGitUnmergedPaths(const KsGitRunner &runner);

// Marks the working copy at root as being rebased for as long as it lives:
// meanwhile every entry that changes that working tree or its index is off,
// and its handler refuses.
class KsGitRebaseMark {
public:
    explicit KsGitRebaseMark(const QString &root);
    ~KsGitRebaseMark();
    KsGitRebaseMark(const KsGitRebaseMark &) = delete;
    KsGitRebaseMark &operator=(const KsGitRebaseMark &) = delete;

private:
    QString m_root;
};
bool ksGitRebaseRunning(const QString &root);

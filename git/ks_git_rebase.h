#pragma once
// The interactive rebase of a git project: the todo list and commit message
// are prepared here and handed to git through the callback server, which
// calls the handlers below when git runs the callback program as its
// sequence editor and editor.

#include <QString>
#include <QStringList>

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
};

// Called on the callback server's thread with the file git wants edited;
// answers (code, value): 0 edited, 1 not.
using KsGitEditorHandler = std::function<std::pair<int, QString>(const QString &filename)>;

// Where a rebase registers its handlers (null removes them). Filled when the
// callback server starts; while either is empty no rebase is run, since git
// would then start an editor of its own.
struct KsGitRebaseHandlerSlots {
    std::function<void(KsGitEditorHandler)> set_sequence_handler;
    std::function<void(KsGitEditorHandler)> set_editor_handler;
    bool ready() const { return set_sequence_handler && set_editor_handler; }
};
KsGitRebaseHandlerSlots &ksGitRebaseHandlerSlots();

// The todo text: each command's words joined by blanks, one command a line.
QString ksGitRebaseTodoText(const std::vector<QStringList> &all_rebase_commands);
// The sequence editor: replaces the todo file by the prepared text.
KsGitEditorHandler ksGitRebaseSequenceHandler(QString todo_text, const KsDebugOption *debug);
// The editor: writes the new message, or answers 1 when there is none.
KsGitEditorHandler ksGitRebaseEditorHandler(std::optional<QString> new_commit_message, const KsDebugOption *debug);

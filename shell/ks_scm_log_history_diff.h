#pragma once
// What the Diff entry of a log-history window works on, the same for every
// backend: with the focus in the commit table one or two selected commits;
// with the focus in the changed files the selected file of the commit on
// show, when that commit changed it in place (action "M").

#include <QString>

#include <functional>
#include <vector>

enum class KsScmLogHistoryDiff { None, Commits, ChangedFile };

struct KsScmLogHistorySelection {
    QString focus;                                // "commits" or "changes"
    std::vector<int> commits;                     // ascending rows of the commit table
    std::vector<int> files;                       // rows of the changed-files table
    std::function<QString(int row)> file_action;  // action letter of a changed-files row
};

// What every log-history window offers its backend's actions; a backend's
// own interface adds its project and its rows' records.
class KsScmLogHistoryHost {
public:
    virtual ~KsScmLogHistoryHost() = default;
    // Ascending; row 0 is the newest commit.
    virtual std::vector<int> currentCommitSelections() const = 0;
    virtual std::vector<int> currentFileSelection() const = 0;
    // A commit row's date as the table shows it.
    virtual QString dateStringForRow(int row) const = 0;
    // The action letter of a changed-files row ("M" for a change in place).
    virtual QString changedFileAction(int row) const = 0;
};

// The host's selections with the focus it is in.
KsScmLogHistorySelection ksScmLogHistorySelectionOf(const KsScmLogHistoryHost &host, const QString &focus);

KsScmLogHistoryDiff ksScmLogHistoryDiffTarget(const KsScmLogHistorySelection &selection);

// Runs diff_commits or diff_file as the selection says; nothing otherwise.
void ksScmLogHistoryDiffDispatch(const KsScmLogHistorySelection &selection, const std::function<void()> &diff_commits,
                                 const std::function<void()> &diff_file);

#include "git/ks_git_log_history_rebase.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <algorithm>

namespace {

// Git acts on the word and the id; the headline is for the reader.
QStringList command(const QString &word, const GitCommitLogNode &node) {
    return {word, node.commitIdString(), node.commitMessageHeadline()};
}

// Once the order is known, the two ends bound the rest: with 5 rows {2, 4} passes, {2, 5} does
// not.
bool inRange(const std::vector<GitCommitLogNodePtr> &rows, const std::vector<int> &selections) {
    return !selections.empty() && std::is_sorted(selections.begin(), selections.end()) && selections.front() >= 0 &&
           selections.back() < int(rows.size());
}

}  // namespace

// With an until limit the newest commits may be missing from the rows, and so from the commands.
bool ksGitIsRebasePossible(const KsGitRebaseState &state) {
    if (!state.has_project || !state.has_reload_options || state.has_until)
        return false;
    // An empty selection passes this test, so the enablers check the count themselves.
    return std::all_of(state.selected_unpushed.begin(), state.selected_unpushed.end(), [](bool b) { return b; });
}

bool ksGitAreSelectionsConsecutive(const std::vector<int> &selections) {
    if (selections.size() < 2)
        return false;
    for (size_t i = 1; i < selections.size(); ++i)
        if (selections[i] != selections[i - 1] + 1)
            return false;
    return true;
}

bool ksGitEnablerRebaseReword(const KsGitRebaseState &state) {
    return ksGitIsRebasePossible(state) && state.selections.size() == 1;
}

bool ksGitEnablerRebaseSquash(const KsGitRebaseState &state) {
    return ksGitIsRebasePossible(state) && ksGitAreSelectionsConsecutive(state.selections);
}

bool ksGitEnablerRebaseDrop(const KsGitRebaseState &state) {
    return ksGitIsRebasePossible(state) && !state.selections.empty();
}

QString ksGitSquashMessage(const QStringList &messages_oldest_first) {
    QStringList parts;
    for (QString text : messages_oldest_first) {
        // Ending each text in exactly one newline lets the join add one empty line: "a\n\n" and
        // "b" give "a\n\nb\n".
        while (text.endsWith(u'\n'))
            text.chop(1);
        parts.append(text + u'\n');
    }
    return parts.join(u'\n');
}

std::optional<KsGitRebasePlan> ksGitRebaseRewordPlan(const std::vector<GitCommitLogNodePtr> &rows,
                                                     const std::vector<int> &selections) {
    if (selections.size() != 1 || !inRange(rows, selections))
        return std::nullopt;
    const int r = selections.front();
    KsGitRebasePlan plan;
    plan.dialog_title = T_("Rebase Reword commit message");
    for (int row = 0; row < r; ++row)
        plan.commands.push_back(command(QStringLiteral("pick"), *rows[size_t(row)]));
    plan.commands.push_back(command(QStringLiteral("reword"), *rows[size_t(r)]));
    plan.message = rows[size_t(r)]->commitMessage();
    plan.commit_id = rows[size_t(r)]->commitIdString();
    plan.header = ksFormat(T_("Rebase Reword commit %s"), plan.commit_id);
    plan.row_to_select = r;
    return plan;
}

std::optional<KsGitRebasePlan> ksGitRebaseSquashPlan(const std::vector<GitCommitLogNodePtr> &rows,
                                                     const std::vector<int> &selections) {
    if (!ksGitAreSelectionsConsecutive(selections) || !inRange(rows, selections))
        return std::nullopt;
    const int f = selections.front();
    const int l = selections.back();
    KsGitRebasePlan plan;
    plan.dialog_title = T_("Rebase Squash commits");
    for (int row = 0; row < f; ++row)
        plan.commands.push_back(command(QStringLiteral("pick"), *rows[size_t(row)]));
    for (int row = f; row < l; ++row)
        plan.commands.push_back(command(QStringLiteral("squash"), *rows[size_t(row)]));
    plan.commands.push_back(command(QStringLiteral("pick"), *rows[size_t(l)]));
    QStringList messages;
    for (int row = l; row >= f; --row)
        messages.append(rows[size_t(row)]->commitMessage());
    plan.message = ksGitSquashMessage(messages);
    plan.commit_id = rows[size_t(l)]->commitIdString();
    plan.header = ksFormat(T_("Rebase Squash from commit %s"), plan.commit_id);
    // The combined commit takes the place of the newest selected row.
    plan.row_to_select = f;
    return plan;
}

std::optional<KsGitRebasePlan> ksGitRebaseDropPlan(const std::vector<GitCommitLogNodePtr> &rows,
                                                   const std::vector<int> &selections) {
    if (!inRange(rows, selections))
        return std::nullopt;
    const int l = selections.back();
    KsGitRebasePlan plan;
    plan.dialog_title = T_("Rebase Drop commits");
    // Gaps are allowed: {1, 3} gives pick, drop, pick, drop.
    for (int row = 0; row <= l; ++row) {
        const bool selected = std::binary_search(selections.begin(), selections.end(), row);
        plan.commands.push_back(
            command(selected ? QStringLiteral("drop") : QStringLiteral("pick"), *rows[size_t(row)]));
    }
    plan.commit_id = rows[size_t(l)]->commitIdString();
    plan.header = ksFormat(T_("Rebase Drop from commit %s"), plan.commit_id);
    plan.row_to_select = selections.front();
    return plan;
}

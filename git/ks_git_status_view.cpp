/*
 * Shows unpushed commits, staged files and untracked files in three read-only text fields. The
 * constructor builds the fields empty, and setStatus replaces the text of all three, so nothing of
 * an earlier call remains. The file lists are taken by value because they are sorted here before
 * they are shown, while the commits keep the caller's order.
 */
#include "git/ks_git_status_view.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

KsGitStatusView::KsGitStatusView(KsScmApp *app_, const QString &title) : app(app_) {
    setWindowTitle(title);
    if (app)
        setWindowIcon(app->getAppQIcon());
    auto *layout = new QVBoxLayout(this);
    auto field = [layout](const QString &label) {
        auto *edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        layout->addWidget(new QLabel(label));
        layout->addWidget(edit);
        return edit;
    };
    unpushed = field(T_("Unpushed commits"));
    staged = field(T_("Staged Files"));
    untracked = field(T_("Untracked Files"));
    // Without an app the fallback of 8 and 16 makes the window 800 by 800.
    const auto [em, ex] = app ? app->defaultFontEmEx(u'm') : std::pair<int, int>{8, 16};
    resize(100 * em, 50 * ex);
}

void KsGitStatusView::setStatus(const std::vector<KsGitCommit> &all_unpushed_commits,
                                std::vector<std::tuple<QString, QString, std::optional<QString>>> all_staged_files,
                                std::vector<std::pair<QString, QString>> all_untracked_files) {
    QStringList lines;
    // Just the first line of a message is shown: "Fix crash\n\nDetails" with the id abc1 becomes
    // "Fix crash" id abc1.
    for (const KsGitCommit &commit : all_unpushed_commits)
        lines.append(u'"' + commit.message.section(u'\n', 0, 0) + QStringLiteral("\" id ") + commit.id);
    unpushed->setPlainText(lines.join(u'\n'));

    // No second path sorts before any second path.
    std::sort(all_staged_files.begin(), all_staged_files.end());
    lines.clear();
    for (const auto &[kind, path, second] : all_staged_files) {
        if (second)
            lines.append(
                ksFormat("%s: %s -> %s", kind, QDir::toNativeSeparators(path), QDir::toNativeSeparators(*second)));
        else
            lines.append(ksFormat("%s: %s", kind, QDir::toNativeSeparators(path)));
    }
    staged->setPlainText(lines.join(u'\n'));

    // Pairs compare by kind first and then by path, so files of one kind stand together.
    std::sort(all_untracked_files.begin(), all_untracked_files.end());
    lines.clear();
    for (const auto &[kind, path] : all_untracked_files)
        lines.append(ksFormat("%s: %s", kind, QDir::toNativeSeparators(path)));
    untracked->setPlainText(lines.join(u'\n'));
}

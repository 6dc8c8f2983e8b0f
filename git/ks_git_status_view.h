#pragma once
// The status window: the project's unpushed commits, staged files, and
// unstaged and untracked files, as plain text at the moment it was filled.

#include "git/ks_git_project.h"

#include "foundation/ks_tracked_modeless.h"

#include <QString>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class KsScmApp;
class QPlainTextEdit;

class KsGitStatusView : public KsTrackedModelessQWidget {
    Q_OBJECT
public:
    KsGitStatusView(KsScmApp *app, const QString &title);
    KsScmApp *app;
    QPlainTextEdit *unpushed;
    QPlainTextEdit *staged;
    QPlainTextEdit *untracked;

    void setStatus(const std::vector<KsGitCommit> &all_unpushed_commits,
                   std::vector<std::tuple<QString, QString, std::optional<QString>>> all_staged_files,
                   std::vector<std::pair<QString, QString>> all_untracked_files);
};

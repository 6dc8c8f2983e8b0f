#pragma once
// The two stash dialogs: the message of a new stash, and the choice of the
// stash to pop from the project's list.

#include "git/ks_git_project.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_table_view_base.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QVBoxLayout;

class KsGitStashSave : public KsDialog {
    Q_OBJECT
public:
    KsGitStashSave(KsApp *app, QWidget *parent, const QString &default_message);
    KsApp *app;
    KsLineEdit *message;
    // None when the message is empty: the stash then has none.
    std::optional<QString> getMessage() const;
};

class KsGitStashPick : public QDialog {
    Q_OBJECT
public:
    KsGitStashPick(KsApp *app, QWidget *main_window, const std::vector<KsGitStashInfo> &all_stashes);
    KsApp *app;
    std::optional<QString> stash_id;
    QDialogButtonBox *buttons;
    QPushButton *ok_button;
    ks_table_base::KsTableView *stashes_table;
    QVBoxLayout *vert_layout;

    void setStashId(const std::optional<QString> &id);
    const std::optional<QString> &getStashId() const { return stash_id; }
    void selectionChanged(const KsGitStashInfo &stash_info);

    // Through the modal runner.
    int exec() override;
};

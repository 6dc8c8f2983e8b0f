#pragma once
// The small dialogs the folder and lock operations show before they act: a
// depth chooser, Add Folder, Revert Folder, Lock and Unlock.

#include "svn/ks_svn_client.h"

#include "foundation/ks_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class KsApp;

class KsSvnDepthWidget : public QComboBox {
    Q_OBJECT
public:
    // A default that is not offered is a broken rule (KsAssertionError).
    explicit KsSvnDepthWidget(QWidget *parent = nullptr, bool include_empty = true,
                              KsSvnDepth default_depth = KsSvnDepth::Empty);
    std::vector<std::pair<KsSvnDepth, QString>> all_depths;
    KsSvnDepth getDepth() const;
};

class KsAddFolderDialog : public KsDialog {
    Q_OBJECT
public:
    KsAddFolderDialog(KsApp *app, QWidget *parent, const QString &folder_name);
    KsSvnDepthWidget *depth;
    QCheckBox *force;
    KsSvnDepth getDepth() const { return depth->getDepth(); }
    bool getForce() const { return force->isChecked(); }
};

class KsRevertFolderDialog : public KsDialog {
    Q_OBJECT
public:
    KsRevertFolderDialog(KsApp *app, QWidget *parent, const QString &folder);
    KsSvnDepthWidget *depth;
    KsSvnDepth getDepth() const { return depth->getDepth(); }
};

class KsLockFileDialog : public KsDialog {
    Q_OBJECT
public:
    KsLockFileDialog(KsApp *app, QWidget *parent);
    // Read-only: the operation acts on the paths it passed in.
    QPlainTextEdit *file_list;
    QPlainTextEdit *message;
    QCheckBox *force;
    void setAllFilenames(const QStringList &paths) { file_list->setPlainText(paths.join(u'\n')); }
    QString getMessage() const { return message->toPlainText(); }
    bool getForce() const { return force->isChecked(); }
};

class KsUnlockFileDialog : public KsDialog {
    Q_OBJECT
public:
    KsUnlockFileDialog(KsApp *app, QWidget *parent);
    QPlainTextEdit *file_list;
    QCheckBox *force;
    void setAllFilenames(const QStringList &paths) { file_list->setPlainText(paths.join(u'\n')); }
    bool getForce() const { return force->isChecked(); }
};

#pragma once
// The dialogs the folder operations show before they act: Add Folder and
// Revert Folder, with their depth chooser.

#include "svn/ks_svn_client.h"

#include "foundation/ks_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QString>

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

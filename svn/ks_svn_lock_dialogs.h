#pragma once
// The dialogs the lock operations show before they act: Lock and Unlock.

#include "foundation/ks_dialog.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class KsApp;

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

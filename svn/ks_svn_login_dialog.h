#pragma once
// The dialog that answers the Subversion library's login question, and the
// prompt that runs it.

#include "svn/ks_svn_client.h"

#include "foundation/ks_common_dialogs.h"

#include <QCheckBox>
#include <QPointer>
#include <QString>

class KsApp;

class KsSvnGetLoginDialog : public KsLoginDialog {
    Q_OBJECT
public:
    // last_refused: the server refused the last answer; the dialog says so.
    KsSvnGetLoginDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username, bool may_save,
                        bool last_refused = false);

    // Only when the library may save the answer.
    QCheckBox *save_credentials = nullptr;

    bool getSaveCredentials() const { return save_credentials && save_credentials->isChecked(); }

protected:
    void completeInit() override;
};

// The login prompt: the dialog, modally; (false, "", "", false) when it is
// cancelled; the save flag only from a box that was offered.
KsSvnLoginAnswer ksSvnLoginByDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username,
                                    bool may_save, bool last_refused = false);

#pragma once
// The dialog that asks for a Mercurial login, and the answer to Mercurial's
// user-name and password prompts that joins it with the credential cache.

#include "foundation/ks_common_dialogs.h"

#include <QString>

class HgCredentialCache;
class KsApp;

class KsHgGetLoginDialog : public KsLoginDialog {
    Q_OBJECT
public:
    // The URL and realm come from the server: shown as plain text only.
    KsHgGetLoginDialog(KsApp *app, QWidget *parent, const QString &url, const QString &realm);

    void completeInit() override;
};

inline const QString hg_username_prompt = QStringLiteral("user:");
inline const QString hg_password_prompt = QStringLiteral("password:");

// The reply to one prompt, on the GUI thread: from the cache, or from the
// login dialog, whose OK fills the cache; an unknown prompt gives the empty
// reply, Cancel none.
std::optional<QString> ksHgAnswerCredentialsPrompt(KsApp *app, QWidget *parent, HgCredentialCache &cache,
                                                   const QString &url, const QString &realm, const QString &prompt);

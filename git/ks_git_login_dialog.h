#pragma once
// The dialog in which the user answers git's request for the user name and
// password of a remote URL.

#include "foundation/ks_common_dialogs.h"

#include <QString>

#include <optional>

class KsApp;
class QLabel;

class KsGitCredentialsDialog : public KsLoginDialog {
    Q_OBJECT
public:
    KsGitCredentialsDialog(KsApp *app, QWidget *parent);

    KsApp *app;
    QLabel *url;

    // A given user name is shown read-only and the password is asked for.
    void setFields(const QString &url_text, const std::optional<QString> &user_name = std::nullopt);
};

#pragma once
// The dialog that answers the Subversion library's server certificate
// question, and the prompt that runs it.

#include "svn/ks_svn_client.h"

#include "foundation/ks_dialog.h"

#include <QCheckBox>

class KsSvnSslServerTrustDialog : public KsDialog {
    Q_OBJECT
public:
    KsSvnSslServerTrustDialog(QWidget *parent, const KsSvnTrustInfo &trust_info);

    QCheckBox *save_trust;
    bool getSaveTrust() const { return save_trust->isChecked(); }
};

// The certificate prompt: accepted, every reported failure is accepted.
KsSvnTrustAnswer ksSvnTrustByDialog(QWidget *parent, const KsSvnTrustInfo &trust_info);

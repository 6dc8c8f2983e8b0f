#pragma once
// The read-only report of what a push would send, what a pull would bring,
// and the working copy's changed and untracked files.

#include "hg/ks_hg_log.h"

#include "foundation/ks_tracked_modeless.h"

#include <QString>

#include <utility>
#include <vector>

class KsScmApp;
class QPlainTextEdit;

class KsHgStatusView : public KsTrackedModelessQWidget {
    Q_OBJECT
public:
    KsHgStatusView(KsScmApp *app, const QString &title);

    // The two commit lists are reversed in place.
    void setStatus(std::vector<KsHgLogBasic> &outgoing, std::vector<KsHgLogBasic> &incoming,
                   std::vector<std::pair<QString, QString>> modified,
                   std::vector<std::pair<QString, QString>> untracked);

    QPlainTextEdit *outgoing_text;
    QPlainTextEdit *incoming_text;
    QPlainTextEdit *modified_text;
    QPlainTextEdit *untracked_text;
};

#pragma once
// The commit-history options dialog, started from the log_history record.

#include "shell/ks_scm_preferences.h"
#include "textviews/ks_log_history_options_dialog.h"

class KsScmApp;

KsLogHistoryDefaults ksLogHistoryDefaults(const ks_scm_preferences::LogHistory &record);

class KsScmLogHistoryOptions : public KsLogHistoryOptions {
    Q_OBJECT
public:
    // all_tags empty: no tag choice.
    KsScmLogHistoryOptions(KsScmApp *app, const QStringList &all_tags, QWidget *parent = nullptr);
};

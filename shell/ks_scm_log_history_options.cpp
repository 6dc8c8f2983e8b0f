/*
 * Starts the shared history options dialog with the values the application's preferences hold. The
 * record is carried over field by field into the dialog's defaults, which the base class takes at
 * construction.
 */
#include "shell/ks_scm_log_history_options.h"

#include "shell/ks_scm_app.h"

namespace {

// Without an application, its preferences or a log-history record, the dialog starts from a
// default-constructed KsLogHistoryDefaults.
KsLogHistoryDefaults defaultsOf(const KsScmApp *app) {
    if (app && app->prefs) {
        if (const auto record = ks_scm_preferences::logHistory(*app->prefs))
            return ksLogHistoryDefaults(*record);
    }
    return {};
}

}  // namespace

// A limit or interval is copied even when its use_ flag is off.
KsLogHistoryDefaults ksLogHistoryDefaults(const ks_scm_preferences::LogHistory &record) {
    KsLogHistoryDefaults defaults;
    defaults.default_limit = record.default_limit;
    defaults.use_default_limit = record.use_default_limit;
    defaults.use_default_since_tag = record.use_default_since_tag;
    defaults.default_until_days_interval = record.default_until_days_interval;
    defaults.use_default_until_days_interval = record.use_default_until_days_interval;
    defaults.default_since_days_interval = record.default_since_days_interval;
    defaults.use_default_since_days_interval = record.use_default_since_days_interval;
    return defaults;
}

KsScmLogHistoryOptions::KsScmLogHistoryOptions(KsScmApp *app, const QStringList &all_tags, QWidget *parent)
    : KsLogHistoryOptions(app, defaultsOf(app), all_tags, parent) {}

#pragma once
// The SCM shell's own preference records, the hook through which every
// backend adds its records to the same scheme, and the preferences manager
// that the SCM application makes.
//
// A backend adds its records to the scheme through its factory's
// setupPreferences; one whose only preference is its tool's program derives
// its record from KsScmProgramRecord (shell/ks_scm_program_preferences.h):
//
//     class GitPreferences : public KsScmProgramRecord {
//     public:
//         using KsScmProgramRecord::KsScmProgramRecord;
//     };
//     void setupPreferences(SchemeNode &scheme_root) {
//         ksScmAddProgramRecord<GitPreferences>(scheme_root, u"git"_s);
//     }
//
// and reads it as prefs->child<GitPreferences>(u"git"_s)->program.

#include "foundation/ks_preferences.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KsScmApp;
class KsTabBase;

namespace ks_scm_preferences {

// The element projects_defaults.
class General : public PreferencesNode {
public:
    std::optional<QString> new_projects_folder;
    bool force_dark_mode = false;
    KS_PREF_NODE(General)
};

// The element log_history: the defaults of the commit-history options.
class LogHistory : public PreferencesNode {
public:
    int default_limit = 20;
    bool use_default_limit = false;
    bool use_default_since_tag = false;
    int default_until_days_interval = 0;
    bool use_default_until_days_interval = false;
    int default_since_days_interval = 7;
    bool use_default_since_days_interval = false;
    KS_PREF_NODE(LogHistory)
};

// A backend's setupPreferences: called once, before the file is read, with
// the common root; adds the backend's elements to it with <<. A later
// element of a name already in the root replaces the earlier one.
using SetupPreferences = std::function<void(const SchemeNodePtr &scheme_nodes)>;
// A backend's getAllPreferenceTabs: new tabs for the preferences dialog.
using GetAllPreferenceTabs = std::function<QList<KsTabBase *>(KsScmApp *app)>;

// The tabs of every maker, in maker order, then sorted by name (by character
// code), tabs of equal names in the order collected.
template <class Tab, class App>
QList<Tab *> ksCollectPreferenceTabs(const std::vector<std::function<QList<Tab *>(App *)>> &makers, App *app) {
    QList<Tab *> tabs;
    for (const auto &make : makers)
        tabs += make(app);
    std::stable_sort(tabs.begin(), tabs.end(), [](const Tab *a, const Tab *b) { return a->name() < b->name(); });
    return tabs;
}

// The common scheme with the shell's records and every backend's.
SchemeNodePtr ksScmSchemeNodes(const std::vector<SetupPreferences> &all_setup_preferences);

class PreferencesManager : public ::PreferencesManager {
public:
    PreferencesManager(KsScmApp *app, ThreadSafeLogFacade &log, QString filename,
                       const std::vector<SetupPreferences> &all_setup_preferences,
                       std::vector<GetAllPreferenceTabs> all_get_all_preference_tabs);

    KsScmApp *app;
    std::vector<GetAllPreferenceTabs> all_get_all_preference_tabs;

    // New tabs at each call; where it is called KsTabBase must be complete.
    template <class Tab = KsTabBase>
    QList<Tab *> getAllPreferenceTabs() const {
        return ksCollectPreferenceTabs<Tab, KsScmApp>(all_get_all_preference_tabs, app);
    }
};

// The shell's records in the root.
std::shared_ptr<General> projectsDefaults(const Preferences &prefs);
std::shared_ptr<LogHistory> logHistory(const Preferences &prefs);

}  // namespace ks_scm_preferences

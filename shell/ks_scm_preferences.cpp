/*
 * Maps the members of two preference structs to attribute names, each with a converter, and places
 * the structs as named nodes in the scheme that the manager hands to its base class. The accessors
 * at the end fetch those nodes by the same names, so a node renamed in the scheme must be renamed
 * there too.
 */
#include "shell/ks_scm_preferences.h"

using namespace Qt::Literals::StringLiterals;

namespace ks_scm_preferences {

// The table is a function-local static, built on the first call and then shared by reference. A
// member without an entry here is not part of the mapping.
const KsPrefFields &General::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"new_projects_folder"_s, &General::new_projects_folder, ksPathConverter()),
        ksAttr(u"force_dark_mode"_s, &General::force_dark_mode, ksBoolConverter()),
    });
    return fields;
}

// The three numbers have use_ flags stored as attributes of their own, so switching one off does
// not require giving up its number.
const KsPrefFields &LogHistory::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"default_limit"_s, &LogHistory::default_limit, ksIntConverter()),
        ksAttr(u"use_default_limit"_s, &LogHistory::use_default_limit, ksBoolConverter()),
        ksAttr(u"use_default_since_tag"_s, &LogHistory::use_default_since_tag, ksBoolConverter()),
        ksAttr(u"default_until_days_interval"_s, &LogHistory::default_until_days_interval, ksIntConverter()),
        ksAttr(u"use_default_until_days_interval"_s, &LogHistory::use_default_until_days_interval, ksBoolConverter()),
        ksAttr(u"default_since_days_interval"_s, &LogHistory::default_since_days_interval, ksIntConverter()),
        ksAttr(u"use_default_since_days_interval"_s, &LogHistory::use_default_since_days_interval, ksBoolConverter()),
    });
    return fields;
}

SchemeNodePtr ksScmSchemeNodes(const std::vector<SetupPreferences> &all_setup_preferences) {
    SchemeNodePtr scheme_nodes = ksCommonSchemeNodes();
    scheme_nodes << SchemeNode::make(ksFactory<LogHistory>(), u"log_history"_s)
                 << SchemeNode::make(ksFactory<General>(), u"projects_defaults"_s);
    // Runs last and in vector order, so a setup finds the common nodes, the two above and those of
    // earlier setups in place.
    for (const auto &setup : all_setup_preferences)
        setup(scheme_nodes);
    return scheme_nodes;
}

// The setups run while the base class's arguments are built, before app is set.
PreferencesManager::PreferencesManager(KsScmApp *app_, ThreadSafeLogFacade &log, QString filename,
                                       const std::vector<SetupPreferences> &all_setup_preferences,
                                       std::vector<GetAllPreferenceTabs> all_get_all_preference_tabs_)
    : ::PreferencesManager(log, std::move(filename), Scheme{ksScmSchemeNodes(all_setup_preferences)}),
      app(app_),
      all_get_all_preference_tabs(std::move(all_get_all_preference_tabs_)) {}

std::shared_ptr<General> projectsDefaults(const Preferences &prefs) {
    return prefs.child<General>(u"projects_defaults"_s);
}

std::shared_ptr<LogHistory> logHistory(const Preferences &prefs) { return prefs.child<LogHistory>(u"log_history"_s); }

}  // namespace ks_scm_preferences

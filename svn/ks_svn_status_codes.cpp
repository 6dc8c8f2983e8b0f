/*
 * Translates Subversion's status and notification values into the short codes and words that users
 * read. Two constant tables hold the knowledge: one maps a status to its letter, the other maps a
 * notify action to a name, an optional letter and optional words. The lookups below read the
 * second table in both directions, by number and by name, while svnStatusFormat combines letters
 * from the first with flags into one compact code. The tables are built on first use and not
 * changed afterwards.
 */
#include "svn/ks_svn_status_codes.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

// Only for the values of the notify actions.
#include <svn_wc.h>

#include <cstring>

// Statuses that need no mark map to a blank rather than being left out; svnStatusFormat compares
// with that blank to decide where a placeholder goes. Incomplete and Missing share the exclamation
// mark, so a letter cannot be turned back into one status.
const std::map<KsSvnWcStatus, QChar> &wc_status_kind_map() {
    static const std::map<KsSvnWcStatus, QChar> map{
        {KsSvnWcStatus::Added, u'A'},    {KsSvnWcStatus::Conflicted, u'C'},  {KsSvnWcStatus::Deleted, u'D'},
        {KsSvnWcStatus::External, u'X'}, {KsSvnWcStatus::Ignored, u'I'},     {KsSvnWcStatus::Incomplete, u'!'},
        {KsSvnWcStatus::Missing, u'!'},  {KsSvnWcStatus::Merged, u'G'},      {KsSvnWcStatus::Modified, u'M'},
        {KsSvnWcStatus::None, u' '},     {KsSvnWcStatus::Normal, u' '},      {KsSvnWcStatus::Obstructed, u'~'},
        {KsSvnWcStatus::Replaced, u'R'}, {KsSvnWcStatus::Unversioned, u' '},
    };
    return map;
}

// Every action of the 1.14 library. A replaced item and a broken lock are
// changes that an update brought, so they count as updates; the failures
// added in 1.9 and later are skips like the older ones, so that an update
// report never hides them. Of the other actions of the newer libraries,
// those that tell the user something are logged in words; the ones that
// only bracket the library's own steps (the conflict resolver starting and
// done, a search for details) are not logged.
const std::map<int, KsSvnNotifyType> &wc_notify_type_map() {
    // An entry with a letter is reported by the letter, one with words by their translation, and
    // one with neither yields no text. The letter names the group of the operation, not the item's
    // status: svn_wc_notify_delete gives A and svn_wc_notify_update_delete gives U, while the
    // property actions have their own A, M and D. Words are only marked with U_ here and
    // translated at lookup, because the table is built once. Names must stay unique, since
    // wcNotifyActionValue returns the first match.
    static const std::map<int, KsSvnNotifyType> map{
        {svn_wc_notify_add, {"add", QChar(u'A')}},
        {svn_wc_notify_copy, {"copy", QChar(u'A')}},
        {svn_wc_notify_delete, {"delete", QChar(u'A')}},
        {svn_wc_notify_restore, {"restore", QChar(u'A')}},
        {svn_wc_notify_revert, {"revert", QChar(u'A')}},
        {svn_wc_notify_failed_revert, {"failed_revert", QChar(u'A')}},
        {svn_wc_notify_resolved, {"resolved", QChar(u'A')}},
        {svn_wc_notify_skip, {"skip", QChar(u'?')}},
        {svn_wc_notify_update_delete, {"update_delete", QChar(u'U')}},
        {svn_wc_notify_update_add, {"update_add", QChar(u'U')}},
        {svn_wc_notify_update_update, {"update_update", QChar(u'U')}},
        {svn_wc_notify_update_completed, {"update_completed", std::nullopt}},
        {svn_wc_notify_update_external, {"update_external", QChar(u'U')}},
        {svn_wc_notify_status_completed, {"status_completed", std::nullopt}},
        {svn_wc_notify_status_external, {"status_external", std::nullopt}},
        {svn_wc_notify_commit_modified, {"commit_modified", QChar(u'C')}},
        {svn_wc_notify_commit_added, {"commit_added", QChar(u'C')}},
        {svn_wc_notify_commit_deleted, {"commit_deleted", QChar(u'C')}},
        {svn_wc_notify_commit_replaced, {"commit_replaced", QChar(u'C')}},
        {svn_wc_notify_commit_postfix_txdelta, {"commit_postfix_txdelta", std::nullopt}},
        {svn_wc_notify_blame_revision, {"annotate_revision", QChar(u'A')}},
        {svn_wc_notify_locked, {"locked", std::nullopt}},
        {svn_wc_notify_unlocked, {"unlocked", std::nullopt}},
        {svn_wc_notify_failed_lock, {"failed_lock", std::nullopt}},
        {svn_wc_notify_failed_unlock, {"failed_unlock", std::nullopt}},
        {svn_wc_notify_exists, {"exists", std::nullopt, U_("Exists")}},
        {svn_wc_notify_changelist_set, {"changelist_set", std::nullopt, U_("Changelist set")}},
        {svn_wc_notify_changelist_clear, {"changelist_clear", std::nullopt, U_("Changelist cleared")}},
        {svn_wc_notify_changelist_moved, {"changelist_moved", std::nullopt, U_("Changelist moved")}},
        {svn_wc_notify_merge_begin, {"merge_begin", std::nullopt}},
        {svn_wc_notify_foreign_merge_begin, {"foreign_merge_begin", std::nullopt}},
        {svn_wc_notify_update_replace, {"update_replace", QChar(u'U')}},
        {svn_wc_notify_property_added, {"property_added", QChar(u'A')}},
        {svn_wc_notify_property_modified, {"property_modified", QChar(u'M')}},
        {svn_wc_notify_property_deleted, {"property_deleted", QChar(u'D')}},
        {svn_wc_notify_property_deleted_nonexistent, {"property_deleted_nonexistent", std::nullopt}},
        {svn_wc_notify_revprop_set, {"revprop_set", std::nullopt}},
        {svn_wc_notify_revprop_deleted, {"revprop_deleted", std::nullopt}},
        {svn_wc_notify_merge_completed, {"merge_completed", std::nullopt}},
        {svn_wc_notify_tree_conflict, {"tree_conflict", std::nullopt}},
        {svn_wc_notify_failed_external, {"failed_external", std::nullopt}},
        {svn_wc_notify_update_started, {"update_started", std::nullopt}},
        {svn_wc_notify_update_skip_obstruction, {"update_skip_obstruction", std::nullopt}},
        {svn_wc_notify_update_skip_working_only, {"update_skip_working_only", std::nullopt}},
        {svn_wc_notify_update_skip_access_denied, {"update_skip_access_denied", QChar(u'?')}},
        {svn_wc_notify_update_external_removed, {"update_external_removed", std::nullopt}},
        {svn_wc_notify_update_shadowed_add, {"update_shadowed_add", std::nullopt}},
        {svn_wc_notify_update_shadowed_update, {"update_shadowed_update", std::nullopt}},
        {svn_wc_notify_update_shadowed_delete, {"update_shadowed_delete", std::nullopt}},
        {svn_wc_notify_merge_record_info, {"merge_record_info", std::nullopt}},
        {svn_wc_notify_upgraded_path, {"upgraded_path", std::nullopt}},
        {svn_wc_notify_merge_record_info_begin, {"merge_record_info_begin", std::nullopt}},
        {svn_wc_notify_merge_elide_info, {"merge_elide_info", std::nullopt}},
        {svn_wc_notify_patch, {"patch", std::nullopt}},
        {svn_wc_notify_patch_applied_hunk, {"patch_applied_hunk", std::nullopt}},
        {svn_wc_notify_patch_rejected_hunk, {"patch_rejected_hunk", std::nullopt}},
        {svn_wc_notify_patch_hunk_already_applied, {"patch_hunk_already_applied", std::nullopt}},
        {svn_wc_notify_commit_copied, {"commit_copied", std::nullopt}},
        {svn_wc_notify_commit_copied_replaced, {"commit_copied_replaced", std::nullopt}},
        {svn_wc_notify_url_redirect, {"url_redirect", std::nullopt}},
        {svn_wc_notify_path_nonexistent, {"path_nonexistent", std::nullopt}},
        {svn_wc_notify_exclude, {"exclude", std::nullopt}},
        {svn_wc_notify_failed_conflict, {"failed_conflict", QChar(u'?')}},
        {svn_wc_notify_failed_missing, {"failed_missing", QChar(u'?')}},
        {svn_wc_notify_failed_out_of_date, {"failed_out_of_date", QChar(u'?')}},
        {svn_wc_notify_failed_no_parent, {"failed_no_parent", QChar(u'?')}},
        {svn_wc_notify_failed_locked, {"failed_locked", QChar(u'?')}},
        {svn_wc_notify_failed_forbidden_by_server, {"failed_forbidden_by_server", QChar(u'?')}},
        {svn_wc_notify_skip_conflicted, {"skip_conflicted", QChar(u'?')}},
        {svn_wc_notify_update_broken_lock, {"update_broken_lock", QChar(u'U')}},
        {svn_wc_notify_failed_obstruction, {"failed_obstruction", QChar(u'?')}},
        {svn_wc_notify_conflict_resolver_starting, {"conflict_resolver_starting", std::nullopt}},
        {svn_wc_notify_conflict_resolver_done, {"conflict_resolver_done", std::nullopt}},
        {svn_wc_notify_left_local_modifications, {"left_local_modifications", std::nullopt, U_("Left local modifications")}},
        {svn_wc_notify_foreign_copy_begin, {"foreign_copy_begin", std::nullopt}},
        {svn_wc_notify_move_broken, {"move_broken", std::nullopt, U_("Move broken")}},
        {svn_wc_notify_cleanup_external, {"cleanup_external", std::nullopt, U_("Cleaned up external")}},
        {svn_wc_notify_failed_requires_target, {"failed_requires_target", QChar(u'?')}},
        {svn_wc_notify_info_external, {"info_external", std::nullopt}},
        {svn_wc_notify_commit_finalizing, {"commit_finalizing", std::nullopt}},
        {svn_wc_notify_resolved_text, {"resolved_text", std::nullopt, U_("Resolved text conflict")}},
        {svn_wc_notify_resolved_prop, {"resolved_prop", std::nullopt, U_("Resolved property conflict")}},
        {svn_wc_notify_resolved_tree, {"resolved_tree", std::nullopt, U_("Resolved tree conflict")}},
        {svn_wc_notify_begin_search_tree_conflict_details,
         {"begin_search_tree_conflict_details", std::nullopt}},
        {svn_wc_notify_tree_conflict_details_progress, {"tree_conflict_details_progress", std::nullopt}},
        {svn_wc_notify_end_search_tree_conflict_details, {"end_search_tree_conflict_details", std::nullopt}},
    };
    return map;
}

// Gives the text to report for an action, or no value when there is nothing to say. For example
// svn_wc_notify_add gives "A", svn_wc_notify_exists gives the translated "Exists", and
// svn_wc_notify_update_completed gives no value.
std::optional<QString> wcNotifyTypeLookup(int action) {
    const auto &map = wc_notify_type_map();
    auto it = map.find(action);
    // An action missing from the table, as a newer library might send, is still reported, under a
    // name that contains its number. Returning no value here would make it disappear silently.
    if (it == map.end())
        return wcNotifyActionName(action);
    // The letter is tried before the words, so words added to an entry that has a letter would not
    // be shown.
    if (it->second.type)
        return QString(*it->second.type);
    if (it->second.words)
        return T_(it->second.words);
    return std::nullopt;
}

// Gives the table's untranslated name whether or not the action is reported. A number outside the
// table, say 9999, becomes <wc_notify_action.9999>, so the result is not empty for unknown input.
QString wcNotifyActionName(int action) {
    const auto &map = wc_notify_type_map();
    auto it = map.find(action);
    if (it == map.end())
        return ksFormat("<wc_notify_action.%d>", action);
    return QString::fromLatin1(it->second.name);
}

// The reverse of wcNotifyActionName, by a scan over the table. The name must not be null and must
// match the table's spelling exactly, which is not always the enumerator's: "annotate_revision"
// finds svn_wc_notify_blame_revision, but "blame_revision" gives -1. Zero could not mark failure,
// being the value of svn_wc_notify_add.
int wcNotifyActionValue(const char *name) {
    for (const auto &[value, type] : wc_notify_type_map())
        if (std::strcmp(type.name, name) == 0)
            return value;
    return -1;
}

// Builds up to six columns: item, properties, L for is_locked, + for copied, S for switched and K
// for a lock. An item with changed text alone gives "M", and an added, copied one without property
// changes gives "A_ +". A null state gives an empty string.
QString svnStatusFormat(const KsSvnStatusEntry *state) {
    if (!state)
        return {};
    const auto &map = wc_status_kind_map();
    // A status without an entry in the table is shown as blank, the same as an unchanged one.
    auto letter = [&map](KsSvnWcStatus kind) {
        auto it = map.find(kind);
        return it == map.end() ? QChar(u' ') : it->second;
    };
    // An item may count as modified because of its properties alone, so the text status is asked
    // instead. With normal text and modified properties this column is blank and the next one is
    // M.
    QChar node =
        state->node_status == KsSvnWcStatus::Modified ? letter(state->text_status) : letter(state->node_status);
    QChar prop = letter(state->prop_status);
    // Without the underscore, trimming would reduce a change in properties alone to "M", which
    // reads as a change in the text; with it the code is "_M".
    if (node == u' ' && prop != u' ')
        node = u'_';
    // Fills the empty property column when a + or S follows, so that an added copy reads "A_ +"
    // and not "A  +". It comes after the test above, which must see the real property letter and
    // not this placeholder.
    if ((state->is_copied || state->is_switched) && prop == u' ')
        prop = u'_';
    QString code;
    code += node;
    code += prop;
    code += state->is_locked ? u'L' : u' ';
    code += state->is_copied ? u'+' : u' ';
    code += state->is_switched ? u'S' : u' ';
    code += state->lock ? u'K' : u' ';
    // Blanks are cut at both ends but kept between marks. An unchanged item without flags gives an
    // empty string, and one that has just a lock gives "K", so a mark's position in the result
    // does not tell its column.
    return code.trimmed();
}

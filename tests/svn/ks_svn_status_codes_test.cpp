// The status code of the Status column and the notify-type table.
#include "svn/ks_svn_status_codes.h"

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

namespace {

using W = KsSvnWcStatus;

// The three statuses and four flags are copied one by one into an entry, and code is the exact
// text expected for it. what names the row in failure output and, through the generator below, in
// the test's own name.
struct StatusCase {
    const char *what;
    W node, text, prop;
    bool locked, copied, switched, repos_lock;
    const char *code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.what; }

class SvnStatusFormat : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SvnStatusFormat, Code) {
    const StatusCase &c = GetParam();
    KsSvnStatusEntry e;
    e.node_status = c.node;
    e.text_status = c.text;
    e.prop_status = c.prop;
    e.is_locked = c.locked;
    e.is_copied = c.copied;
    e.is_switched = c.switched;
    // An empty lock is enough: the "lock held" row differs from "unchanged" in this assignment
    // alone, so the presence of a lock, not its contents, gives "K".
    if (c.repos_lock)
        e.lock = KsSvnLock{};
    EXPECT_EQ(svnStatusFormat(&e).toStdString(), c.code) << c.what;
}

// Node status alone does not settle the first letter. A Modified node with Normal text gives "_M",
// the underscore holding the place of the absent text change, while an Added node with Normal text
// still gives "A". Flags follow further right with blanks before them, as in "A_ +" and "_  S",
// yet a lock with nothing before it is a bare "K" or "L". Unversioned shows nothing, where ignored
// shows "I".
INSTANTIATE_TEST_SUITE_P(
    Cases, SvnStatusFormat,
    ::testing::Values(
        StatusCase{"unchanged", W::Normal, W::Normal, W::None, false, false, false, false, ""},
        StatusCase{"text modified", W::Modified, W::Modified, W::None, false, false, false, false, "M"},
        StatusCase{"text and props", W::Modified, W::Modified, W::Modified, false, false, false, false, "MM"},
        StatusCase{"props only", W::Modified, W::Normal, W::Modified, false, false, false, false, "_M"},
        StatusCase{"unversioned", W::Unversioned, W::Unversioned, W::None, false, false, false, false, ""},
        StatusCase{"ignored", W::Ignored, W::Ignored, W::None, false, false, false, false, "I"},
        StatusCase{"missing", W::Missing, W::Missing, W::None, false, false, false, false, "!"},
        StatusCase{"incomplete", W::Incomplete, W::Incomplete, W::None, false, false, false, false, "!"},
        StatusCase{"deleted", W::Deleted, W::Deleted, W::None, false, false, false, false, "D"},
        StatusCase{"added with history", W::Added, W::Normal, W::None, false, true, false, false, "A_ +"},
        StatusCase{"switched folder", W::Normal, W::Normal, W::None, false, false, true, false, "_  S"},
        StatusCase{"lock held", W::Normal, W::Normal, W::None, false, false, false, true, "K"},
        StatusCase{"admin area locked", W::Normal, W::Normal, W::None, true, false, false, false, "L"},
        StatusCase{"conflicted", W::Conflicted, W::Conflicted, W::None, false, false, false, false, "C"},
        StatusCase{"obstructed", W::Obstructed, W::Obstructed, W::None, false, false, false, false, "~"},
        StatusCase{"replaced", W::Replaced, W::Normal, W::None, false, false, false, false, "R"},
        StatusCase{"external", W::External, W::None, W::None, false, false, false, false, "X"}),
    [](const auto &info) { return ks_test::caseName(info.param.what); });

// A null entry is valid input and gives an empty text.
TEST(SvnStatusFormatNoEntry, IsEmpty) { EXPECT_EQ(svnStatusFormat(nullptr), QString()); }

struct NotifyCase {
    const char *action;
    const char *type;  // nullptr: none
};

// Each row goes from name to number, back to the name, and then to its type, which is a letter,
// words for the log, or nothing.
TEST(SvnNotifyTypes, TableRows) {
    const NotifyCase cases[] = {
        {"update_update", "U"},
        {"update_add", "U"},
        {"update_delete", "U"},
        {"update_external", "U"},
        // A replaced item and a broken lock are changes an update brought.
        {"update_replace", "U"},
        {"update_broken_lock", "U"},
        {"commit_finalizing", nullptr},
        {"update_completed", nullptr},
        {"status_completed", nullptr},
        {"skip", "?"},
        {"failed_conflict", "?"},
        {"failed_out_of_date", "?"},
        // Failures of the newer library are skips too.
        {"failed_obstruction", "?"},
        {"failed_requires_target", "?"},
        {"add", "A"},
        {"delete", "A"},
        {"revert", "A"},
        {"resolved", "A"},
        {"annotate_revision", "A"},
        {"commit_added", "C"},
        {"property_deleted", "D"},
        {"property_modified", "M"},
        {"locked", nullptr},
        // Actions of the newer library outside the table of letters are
        // logged in words, or not at all when they only bracket the
        // library's own steps: never under the library's name.
        {"conflict_resolver_starting", nullptr},
        {"conflict_resolver_done", nullptr},
        {"resolved_text", "Resolved text conflict"},
        {"resolved_tree", "Resolved tree conflict"},
        {"changelist_set", "Changelist set"},
        {"exists", "Exists"},
        {"left_local_modifications", "Left local modifications"},
        {"tree_conflict_details_progress", nullptr},
    };
    for (const NotifyCase &c : cases) {
        const int value = wcNotifyActionValue(c.action);
        ASSERT_GE(value, 0) << c.action;
        // The way back catches a name that was mapped to another action's number.
        EXPECT_EQ(wcNotifyActionName(value).toStdString(), c.action);
        auto type = wcNotifyTypeLookup(value);
        // value_or turns a missing type into a readable mismatch, where reading an empty optional
        // would be an error of its own.
        if (c.type)
            EXPECT_EQ(type.value_or(QStringLiteral("<none>")).toStdString(), c.type) << c.action;
        else
            EXPECT_FALSE(type.has_value()) << c.action;
    }
}

TEST(SvnNotifyTypes, EveryActionOfTheLibraryIsListed) {
    // The library's actions are numbered from 0 without gaps.
    const auto &map = wc_notify_type_map();
    // The lines below dereference the first and last element, which an empty map does not have.
    ASSERT_FALSE(map.empty());
    EXPECT_EQ(map.begin()->first, 0);
    // Keys are distinct and start at 0, so the size equals the last key plus one only when no
    // number is left out: 86 entries must end at key 85.
    EXPECT_EQ(int(map.size()), map.rbegin()->first + 1);
    EXPECT_GE(map.size(), size_t(86));
}

// A number outside the table still gets a text that contains the number. An empty optional would
// mean that the action is not logged, and a new action would go unnoticed.
TEST(SvnNotifyTypes, UnknownActionIsNamed) {
    auto type = wcNotifyTypeLookup(1000);
    ASSERT_TRUE(type.has_value());
    EXPECT_FALSE(type->isEmpty());
    EXPECT_TRUE(type->contains(QStringLiteral("1000")));
}

}  // namespace

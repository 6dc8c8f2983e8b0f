/*
 * Checks the commit log options dialog by building it from a defaults record and a list of tags,
 * acting on its widgets as a user would, and reading back the widgets or the getters. A table
 * drives the first test, which pairs each starting record and choice with the expected answers.
 * The later tests cover start values, enabling, number limits, the order of the two days, local
 * time and the buttons. Dialogs are built afresh inside the tests, so the shared state is the
 * application object and the TZ environment variable.
 */
#include "textviews/ks_log_history_options_dialog.h"

#include "foundation/ks_app.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The local zone comes from TZ; the tests run in UTC unless they say.
class ScopedZone {
public:
    // The old value is copied into m_old before the body overwrites TZ. Whether TZ existed is kept
    // apart, because qgetenv returns an empty array both for an unset variable and for an empty
    // one.
    explicit ScopedZone(const char *zone) : m_had_old(std::getenv("TZ") != nullptr), m_old(qgetenv("TZ")) {
        setenv("TZ", zone, 1);
    }
    // A TZ that was not set before is removed again rather than set to an empty value, so later
    // tests see the environment as it was.
    ~ScopedZone() {
        if (m_had_old)
            setenv("TZ", m_old.constData(), 1);
        else
            unsetenv("TZ");
    }

private:
    bool m_had_old;
    QByteArray m_old;
};

// The day is taken in UTC while the dialog works in local days, so the two agree only as long as
// the local zone is UTC.
QDate today() { return QDateTime::currentDateTimeUtc().date(); }

// POSIX seconds of the start of the day that many days before today (UTC).
std::optional<double> startOfDaysAgo(std::optional<int> days) {
    // An empty expectation stays empty, so a table row can say that the getter must give no
    // answer.
    if (!days)
        return std::nullopt;
    // A negative count reaches into the future: -1 gives the start of tomorrow, which is the end
    // of today.
    return double(today().addDays(-*days).startOfDay(QTimeZone::utc()).toSecsSinceEpoch());
}

const QStringList three_tags{u"v3.0"_s, u"v2.0"_s, u"v1.0"_s};

// Only the switches are turned on. The amounts keep the record's own defaults, which the table
// below expects to be 20 commits, since 7 days ago and until today.
KsLogHistoryDefaults allOn() {
    KsLogHistoryDefaults d;
    d.use_default_limit = true;
    d.use_default_since_tag = true;
    d.use_default_since_days_interval = true;
    d.use_default_until_days_interval = true;
    return d;
}

enum class Radio { all, tag, only };

// The tag button is null when the dialog was built without tags, so it is tested before use. If no
// button is checked, the expectation records a failure and the function still returns a value.
Radio selected(const KsLogHistoryOptions &dialog) {
    if (dialog.radio_show_all->isChecked())
        return Radio::all;
    if (dialog.radio_show_tag && dialog.radio_show_tag->isChecked())
        return Radio::tag;
    EXPECT_TRUE(dialog.radio_show_only->isChecked());
    return Radio::only;
}

}  // namespace

// What the getters answer for the record's defaults and the user's choices.
TEST(KsLogHistoryOptions, AnswersForDefaultsAndChoices) {
    struct Case {
        const char *name;
        // A function rather than a record, so that each row can build its record with a few
        // changed fields.
        std::function<KsLogHistoryDefaults()> defaults;
        QStringList tags;
        // Runs after the dialog is built and before the getters are read.
        std::function<void(KsLogHistoryOptions &)> choose;
        Radio radio;
        // In this and the following fields an empty optional means that the getter must answer
        // nothing.
        std::optional<QString> tag;
        std::optional<int> limit;
        std::optional<int> since_days_ago;
        std::optional<int> until_days_ago;  // the until day; its end is answered
    };
    const auto none = [](KsLogHistoryOptions &) {};
    // Turns a change into a function that makes a default record and applies the change to it. The
    // change is captured by copy because the returned function outlives this call.
    const auto with = [](std::function<void(KsLogHistoryDefaults &)> change) {
        return [change] {
            KsLogHistoryDefaults d;
            change(d);
            return d;
        };
    };
    // The last five values of a row are the selected button, tag, limit, since and until.
    const Case cases[] = {
        {"defaults", [] { return KsLogHistoryDefaults{}; }, {}, none, Radio::all, {}, {}, {}, {}},
        {"defaults with tags", [] { return KsLogHistoryDefaults{}; }, three_tags, none, Radio::all, {}, {}, {}, {}},
        {"limit preselected", with([](auto &d) { d.use_default_limit = true; }), {}, none, Radio::only, {}, 20, {}, {}},
        {"limit of the record",
         with([](auto &d) {
             d.use_default_limit = true;
             d.default_limit = 500;
         }),
         {},
         none,
         Radio::only,
         {},
         500,
         {},
         {}},
        {"since preselected",
         with([](auto &d) { d.use_default_since_days_interval = true; }),
         {},
         none,
         Radio::only,
         {},
         {},
         7,
         {}},
        {"until preselected",
         with([](auto &d) { d.use_default_until_days_interval = true; }),
         {},
         none,
         Radio::only,
         {},
         {},
         {},
         0},
        {"range of the record",
         with([](auto &d) {
             // Since is expected at the start of the day 30 days ago, and until at the end of the
             // day 10 days ago, which is the start of the day 9 days ago.
             d.use_default_since_days_interval = true;
             d.default_since_days_interval = 30;
             d.use_default_until_days_interval = true;
             d.default_until_days_interval = 10;
         }),
         {},
         none,
         Radio::only,
         {},
         {},
         30,
         10},
        // Tag mode: the other answers are none even with their boxes ticked.
        {"tag preselected", allOn, three_tags, none, Radio::tag, u"v3.0"_s, {}, {}, {}},
        {"another tag",
         allOn,
         three_tags,
         [](auto &d) { d.tag_choice->setCurrentIndex(2); },
         Radio::tag,
         u"v1.0"_s,
         {},
         {},
         {}},
        // Without tags the tag preference cannot be honoured.
        {"tag preference without tags", allOn, {}, none, Radio::only, {}, 20, 7, 0},
        {"tag preference alone without tags",
         with([](auto &d) { d.use_default_since_tag = true; }),
         {},
         none,
         Radio::all,
         {},
         {},
         {},
         {}},
        {"from tag to show only",
         allOn,
         three_tags,
         [](auto &d) { d.radio_show_only->setChecked(true); },
         Radio::only,
         {},
         20,
         7,
         0},
        // "Show All Commits" ignores the ticked boxes.
        {"show all over ticked boxes",
         allOn,
         {},
         [](auto &d) { d.radio_show_all->setChecked(true); },
         Radio::all,
         {},
         {},
         {},
         {}},
        {"limit ticked under show all",
         [] { return KsLogHistoryDefaults{}; },
         {},
         [](auto &d) {
             // A failed ASSERT leaves only this lambda, so the getters would still be checked for
             // the row. The box can be ticked under "Show All Commits" because the boxes start
             // enabled.
             ASSERT_TRUE(d.use_limit->isEnabled());
             d.use_limit->setChecked(true);
         },
         Radio::all,
         {},
         {},
         {},
         {}},
        {"user picks show only and ticks",
         [] { return KsLogHistoryDefaults{}; },
         {},
         [](auto &d) {
             // Since stays unticked, so it must give no answer even though its calendar holds a
             // day.
             d.radio_show_only->setChecked(true);
             d.use_limit->setChecked(true);
             d.limit->setValue(3);
             d.use_until->setChecked(true);
         },
         Radio::only,
         {},
         3,
         {},
         0},
        {"boxes cleared under show only",
         allOn,
         {},
         [](auto &d) {
             // With no tags this record starts on "Show only:" with all three boxes ticked.
             // Clearing them must empty the answers but leave the button selected.
             d.use_limit->setChecked(false);
             d.use_since->setChecked(false);
             d.use_until->setChecked(false);
         },
         Radio::only,
         {},
         {},
         {},
         {}},
    };
    // Each row gets its own dialog, so no choice carries over to the next, and the trace names the
    // row in a failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KsLogHistoryOptions dialog(ksApp(), c.defaults(), c.tags);
        c.choose(dialog);
        EXPECT_EQ(selected(dialog), c.radio);
        EXPECT_EQ(dialog.getTag(), c.tag);
        EXPECT_EQ(dialog.getLimit(), c.limit);
        // Exact comparison of doubles works here because both sides are whole seconds.
        EXPECT_EQ(dialog.getSince(), startOfDaysAgo(c.since_days_ago));
        // The end of the until day: the start of the day after.
        EXPECT_EQ(dialog.getUntil(), c.until_days_ago ? startOfDaysAgo(*c.until_days_ago - 1) : std::nullopt);
    }
}

TEST(KsLogHistoryOptions, InitialStateOfTheDefaults) {
    KsLogHistoryOptions dialog(ksApp(), {}, {});
    EXPECT_EQ(dialog.windowTitle(), u"Commit Log History Options - Scm Kestrum"_s);
    // Without tags the tag button and its list are not created, so code using them must test for
    // null.
    EXPECT_EQ(dialog.radio_show_tag, nullptr);
    EXPECT_EQ(dialog.tag_choice, nullptr);
    EXPECT_EQ(dialog.limit->value(), 20);
    EXPECT_EQ(dialog.limit->suffix(), u" Commits"_s);
    EXPECT_FALSE(dialog.limit->isEnabled());
    EXPECT_EQ(dialog.until->selectedDate(), today());
    // Both calendars hold a day even while disabled: since starts 7 days back and until starts
    // today.
    EXPECT_EQ(dialog.since->selectedDate(), today().addDays(-7));
    EXPECT_FALSE(dialog.until->isEnabled());
    EXPECT_FALSE(dialog.since->isEnabled());
    // The boxes start enabled whichever choice is selected.
    EXPECT_TRUE(dialog.use_limit->isEnabled());
    EXPECT_TRUE(dialog.use_since->isEnabled());
    EXPECT_TRUE(dialog.use_until->isEnabled());
    for (QCalendarWidget *calendar : {dialog.since, dialog.until}) {
        EXPECT_EQ(calendar->minimumDate(), QDate(1990, 1, 1));
        EXPECT_EQ(calendar->maximumDate(), today());
        EXPECT_EQ(calendar->horizontalHeaderFormat(), QCalendarWidget::SingleLetterDayNames);
        EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        EXPECT_TRUE(calendar->isGridVisible());
        EXPECT_TRUE(calendar->isDateEditEnabled());
    }

    // The tag button is selected here, yet limit, since and until are enabled: at the start they
    // follow their ticked boxes, not the selected button.
    KsLogHistoryOptions tagged(ksApp(), allOn(), three_tags);
    ASSERT_TRUE(tagged.tag_choice);
    EXPECT_TRUE(tagged.tag_choice->isEnabled());
    EXPECT_EQ(tagged.tag_choice->count(), 3);
    EXPECT_TRUE(tagged.limit->isEnabled());
    EXPECT_TRUE(tagged.since->isEnabled());
    EXPECT_TRUE(tagged.until->isEnabled());

    // A record's days outside the range land on its nearer end.
    KsLogHistoryDefaults odd = allOn();
    // -5 would be five days after today, so until stops at today. 100000 days is over 270 years,
    // so since stops at the first day of 1990. A limit of 0 rises to the minimum of 1.
    odd.default_until_days_interval = -5;
    odd.default_since_days_interval = 100000;
    odd.default_limit = 0;
    KsLogHistoryOptions clamped(ksApp(), odd, {});
    EXPECT_EQ(clamped.until->selectedDate(), today());
    EXPECT_EQ(clamped.since->selectedDate(), QDate(1990, 1, 1));
    EXPECT_EQ(clamped.limit->value(), 1);
}

TEST(KsLogHistoryOptions, ControlsFollowTheirSwitches) {
    KsLogHistoryOptions dialog(ksApp(), {}, three_tags);
    // Tags are given but the tag preference is off, so the list exists and is disabled until its
    // button is chosen.
    EXPECT_FALSE(dialog.tag_choice->isEnabled());
    dialog.radio_show_tag->setChecked(true);
    EXPECT_TRUE(dialog.tag_choice->isEnabled());
    dialog.radio_show_only->setChecked(true);
    EXPECT_FALSE(dialog.tag_choice->isEnabled());
    EXPECT_TRUE(dialog.use_limit->isEnabled());

    // There are two levels of switches: the selected button enables the boxes, and each box
    // enables its own control. Until is left unticked to show that the boxes act separately.
    dialog.use_limit->setChecked(true);
    dialog.use_since->setChecked(true);
    EXPECT_TRUE(dialog.limit->isEnabled());
    EXPECT_TRUE(dialog.since->isEnabled());
    EXPECT_FALSE(dialog.until->isEnabled());

    // Leaving "Show only:" disables the boxes; their controls keep their state.
    dialog.radio_show_all->setChecked(true);
    EXPECT_FALSE(dialog.use_limit->isEnabled());
    EXPECT_FALSE(dialog.use_since->isEnabled());
    EXPECT_FALSE(dialog.use_until->isEnabled());
    EXPECT_TRUE(dialog.use_limit->isChecked());
    EXPECT_TRUE(dialog.limit->isEnabled());
    dialog.radio_show_only->setChecked(true);
    EXPECT_TRUE(dialog.use_until->isEnabled());
    dialog.use_limit->setChecked(false);
    EXPECT_FALSE(dialog.limit->isEnabled());
}

TEST(KsLogHistoryOptions, LimitRange) {
    KsLogHistoryOptions dialog(ksApp(), {}, {});
    EXPECT_EQ(dialog.limit->minimum(), 1);
    EXPECT_EQ(dialog.limit->maximum(), 1000000);
    dialog.limit->setValue(1000000);
    EXPECT_EQ(dialog.limit->value(), 1000000);
    // Values outside the range are clamped, not refused: 1000001 becomes 1000000 and 0 becomes 1.
    dialog.limit->setValue(1000001);
    EXPECT_EQ(dialog.limit->value(), 1000000);
    dialog.limit->setValue(0);
    EXPECT_EQ(dialog.limit->value(), 1);
}

// The rule is that since lies at least one day before until. The picked day is kept and the other
// one moves next to it, unless that would leave the allowed range.
TEST(KsLogHistoryOptions, SinceStaysBeforeUntil) {
    const QDate t = today();
    struct Case {
        const char *name;
        // The days in place before the pick. Each row starts from a pair that already keeps the
        // rule.
        QDate since_before, until_before;
        bool pick_since;  // else the until day is picked
        QDate picked;
        QDate since_after, until_after;
    };
    // For example, picking since 2 days ago with until 3 days ago pushes until to 1 day ago.
    // Picking today leaves no later day for until, so since itself goes back to yesterday.
    const Case cases[] = {
        {"since before until is kept", t.addDays(-9), t.addDays(-3), true, t.addDays(-5), t.addDays(-5), t.addDays(-3)},
        {"since on until moves until", t.addDays(-9), t.addDays(-3), true, t.addDays(-3), t.addDays(-3), t.addDays(-2)},
        {"since after until moves until", t.addDays(-9), t.addDays(-3), true, t.addDays(-2), t.addDays(-2),
         t.addDays(-1)},
        // Until cannot pass today, so since moves back.
        {"since today", t.addDays(-9), t, true, t, t.addDays(-1), t},
        {"until on since moves since", t.addDays(-9), t.addDays(-3), false, t.addDays(-9), t.addDays(-10),
         t.addDays(-9)},
        {"until before since moves since", t.addDays(-9), t.addDays(-3), false, t.addDays(-20), t.addDays(-21),
         t.addDays(-20)},
        {"until after since is kept", t.addDays(-9), t.addDays(-3), false, t, t.addDays(-9), t},
        // Since cannot pass the first day, so until moves on.
        {"until on the first day", QDate(1990, 1, 5), QDate(1990, 1, 9), false, QDate(1990, 1, 1), QDate(1990, 1, 1),
         QDate(1990, 1, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KsLogHistoryOptions dialog(ksApp(), {}, {});
        {
            // Set up without the rules running.
            const QSignalBlocker block_since(dialog.since);
            // Both blockers end with this scope. The pick below must come after it, since with
            // signals still blocked the rule would not run and the other day would stay put.
            const QSignalBlocker block_until(dialog.until);
            dialog.since->setSelectedDate(c.since_before);
            dialog.until->setSelectedDate(c.until_before);
        }
        (c.pick_since ? dialog.since : dialog.until)->setSelectedDate(c.picked);
        EXPECT_EQ(dialog.since->selectedDate(), c.since_after);
        EXPECT_EQ(dialog.until->selectedDate(), c.until_after);
    }
}

TEST(KsLogHistoryOptions, DaysAreLocalAndUntilTakesTheWholeDay) {
    // Declared before the dialog, so the zone is in force when the dialog is built and is restored
    // only after the dialog is gone.
    ScopedZone berlin("Europe/Berlin");
    KsLogHistoryDefaults d;
    d.use_default_since_days_interval = true;
    d.use_default_until_days_interval = true;
    KsLogHistoryOptions dialog(ksApp(), d, {});
    dialog.since->setSelectedDate(QDate(2023, 3, 20));
    // The day clocks went forward: 23 hours long.
    dialog.until->setSelectedDate(QDate(2023, 3, 26));
    // Local midnight 2023-03-20 00:00 CET and 2023-03-27 00:00 CEST.
    EXPECT_EQ(dialog.getSince(), 1679266800.0);
    // The two results are 167 hours apart, one less than seven full days, so adding a fixed 24
    // hours to the until day would miss the right end.
    EXPECT_EQ(dialog.getUntil(), 1679868000.0);
    // Since the 25th has 24 hours and the 26th has 23, the span is 47 hours, or 169200 seconds.
    dialog.since->setSelectedDate(QDate(2023, 3, 25));
    EXPECT_EQ(*dialog.getUntil() - *dialog.getSince(), (24.0 + 23.0) * 3600.0);
}

TEST(KsLogHistoryOptions, OkAcceptsCancelRejects) {
    KsLogHistoryOptions dialog(ksApp(), {}, {});
    // The dialog is never shown; click() runs the connected slots at once, so the result can be
    // read on the next line.
    dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

/*
 * Follows one progress object and its label through start, counting, end and a new start.
 */
#include "shell/ks_scm_progress.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(KsScmProgress, FormatsCountsAndPercent) {
    QLabel label(QStringLiteral("stale"));
    KsScmProgress progress(&label);
    EXPECT_EQ(label.text(), QString());
    progress.incEventCount();  // before any start: nothing shown
    EXPECT_EQ(label.text(), QString());

    progress.start(QStringLiteral("%(count)d"));
    EXPECT_EQ(label.text(), QStringLiteral("0"));
    progress.incEventCount();
    progress.incEventCount();
    EXPECT_EQ(label.text(), QStringLiteral("2"));

    // Starting again sets the event count back to zero. One event of three is 33.3 percent, shown
    // cut to 33.
    progress.start(QStringLiteral("%(count)s of %(total)d commits loaded. %(percent)d%%"), 3);
    progress.incEventCount();
    EXPECT_EQ(label.text(), QStringLiteral("1 of 3 commits loaded. 33%"));
    progress.incInConflictCount();
    EXPECT_EQ(progress.getInConflictCount(), 1);

    // Ending clears the text but keeps the template, total and count, so the next event shows 2 of
    // 3, with 66.7 percent cut to 66.
    progress.end();
    EXPECT_EQ(label.text(), QString());
    EXPECT_EQ(progress.getEventCount(), 1);
    progress.incEventCount();
    EXPECT_EQ(label.text(), QStringLiteral("2 of 3 commits loaded. 66%"));

    progress.start(QStringLiteral("Updating"));
    progress.incEventCount();
    EXPECT_EQ(label.text(), QStringLiteral("Updating"));
}

#include "foundation/ks_child_groups.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// A program that returns from main while groups are still ended: the set of
// groups must still be there. Freed memory is overwritten, so that a use of
// the destroyed set fails at once instead of now and then.
TEST(KsChildGroups, OutliveTheProgramsStatics) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(KS_CHILD_GROUPS_PROBE), QStringList());
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString said = QString::fromUtf8(probe.readAll());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(said, QStringLiteral("both ended\n"));
}

} // namespace

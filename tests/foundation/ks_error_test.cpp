#include "foundation/ks_error.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The debug information of a program with its libraries is tens of MB: a
// traceback is symbolised all the same, and what was read to do it is not
// kept by this process.
TEST(KsStackSymbols, ATracebackIsSymbolisedWithoutKeepingTheDebugInformation) {
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    const QStringList stack = ksCurrentStack();
    const long after = residentKiB();
    EXPECT_TRUE(stack.join(u'\n').contains(QStringLiteral("testing::Test::Run()"))) << stack.join(u'\n').toStdString();
    EXPECT_TRUE(stack.join(u'\n').contains(QStringLiteral("ks_test_run.cpp\", line "))) << stack.join(u'\n').toStdString();
    EXPECT_LT(after - before, 16 * 1024) << "resident KiB before " << before << ", after " << after;
    // Asked again, the same entries come from what was kept of them.
    EXPECT_EQ(ksCurrentStack().mid(0, stack.size() - 1), stack.mid(0, stack.size() - 1));
}

}  // namespace

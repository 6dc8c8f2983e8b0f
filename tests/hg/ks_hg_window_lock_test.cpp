// The window's own Mercurial commands while another hg holds the
// repository's lock: a short wait, one line that says so, and no freeze.
#include "tests/hg/ks_hg_window_fixture.h"

#include "tests/support/ks_test_util.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

namespace {

using ks_test::ksWaitFor;

// A second hg that commits and holds the lock in its pretxncommit hook until
// the test lets it go, or a minute has passed: a window that waits for the
// lock fails the test instead of hanging it.
class LockHolder {
public:
    LockHolder(const KsHgFixture &fx, const QString &repo) : m_release(fx.root() + QStringLiteral("/release")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HGPLAIN"), QStringLiteral("1"));
        const auto extra = fx.environment();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(repo);
        m_process.start(ksHgProgram(), {QStringLiteral("--config"),
                                        QStringLiteral("hooks.pretxncommit=i=0; while [ ! -e '") + m_release +
                                            QStringLiteral("' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done"),
                                        QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("held"),
                                        QStringLiteral("a.txt")});
    }
    ~LockHolder() {
        release();
        m_process.waitForFinished(30000);
    }
    void release() {
        QFile f(m_release);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.close();
    }
    QProcess &process() { return m_process; }

private:
    QString m_release;
    QProcess m_process;
};

// hg's lock files are symbolic links to "host:pid", dangling on purpose.
bool lockExists(const QString &repo) {
    const QFileInfo wlock(repo + QStringLiteral("/.hg/wlock"));
    return wlock.isSymLink() || wlock.exists();
}

class HgWindowLocked : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        repo = hgfx.newRepo();
        hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
        hgfx.commitAll(repo, QStringLiteral("base"));
        hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
        hgfx.write(repo, QStringLiteral("u.txt"), "untracked\n");
        hgfx.write(repo, QStringLiteral("v.txt"), "untracked\n");
        addHg(QStringLiteral("hgp"), repo);
        open();
        select(QStringLiteral("hgp"));
    }
    QString status() const { return hgfx.hgText(repo, {QStringLiteral("status")}); }

    QString repo;
};

TEST_F(HgWindowLocked, AddWhileAnotherHgHoldsTheLockSaysBusyAndFreezesNothing) {
    LockHolder holder(hgfx, repo);
    ASSERT_TRUE(ksWaitFor([&] { return lockExists(repo); }, 30000))
        << holder.process().readAllStandardError().toStdString();
    selectRows({QStringLiteral("u.txt"), QStringLiteral("v.txt")});
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Add"));
    // Said once for the two files, as an error without a failure report.
    const QString busy = QStringLiteral("hgp is busy: another operation holds its lock");
    int said = 0;
    for (const auto &[level, message] : logged->records) {
        said += message == busy;
        EXPECT_FALSE(message.contains(QStringLiteral("Traceback"))) << message.toStdString();
    }
    EXPECT_EQ(said, 1) << logText();
    EXPECT_TRUE(status().contains(QStringLiteral("? u.txt")));

    // Once the lock is free, the same connection adds.
    holder.release();
    ASSERT_TRUE(holder.process().waitForFinished(30000));
    ASSERT_TRUE(ksWaitFor([&] { return !lockExists(repo); }, 30000));
    selectRows({QStringLiteral("u.txt")});
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Add"));
    EXPECT_TRUE(status().contains(QStringLiteral("A u.txt"))) << status().toStdString();
}

}  // namespace

// A configuration that names a FIFO nobody writes: the scan of a selected
// project, which no Cancel reaches, must not hold the worker, and every
// other project's work behind it.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_shown_state.h"
#include "tests/support/ks_fifo_writer.h"

#include "hg/ks_hg_status_view.h"

#include <QFile>
#include <QPointer>

#include <atomic>
#include <thread>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks_test::ksWaitFor;

class HgHeldStart : public HgWindowBase {
protected:
    void TearDown() override {
        HgWindowBase::TearDown();
        app->top_window = saved_top;
    }
    // A clone of a repository with a.txt, so that Status has a remote.
    QString cloneNamed(const QString &name) {
        const QString source = hgfx.root() + u'/' + name + QStringLiteral("-source");
        if (!QFileInfo::exists(source)) {
            hgfx.newRepo(name + QStringLiteral("-source"));
            hgfx.write(source, QStringLiteral("a.txt"), "one\n");
            hgfx.commitAll(source, QStringLiteral("base"));
        }
        const QString repo = hgfx.root() + u'/' + name;
        hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, repo});
        return repo;
    }
    void selectNow(const QString &name) {
        const QModelIndex index = rowOf(name);
        ASSERT_TRUE(index.isValid());
        window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(index));
    }
    bool statusShown(const QString &name) const {
        for (KsHgStatusView *view : ks_test::trackedWindows<KsHgStatusView>())
            if (view->isVisible() && view->windowTitle() == QStringLiteral("Status for ") + name)
                return true;
        return false;
    }
    int linesWith(const QString &words) const {
        int count = 0;
        for (const auto &record : logged->records)
            count += record.second.contains(words) ? 1 : 0;
        return count;
    }

    QPointer<QWidget> saved_top;
};

TEST_F(HgHeldStart, AScanThatAFifoHoldsEndsAndTheOtherProjectsAreServed) {
    const QString held = cloneNamed(QStringLiteral("held"));
    const QString other = cloneNamed(QStringLiteral("other"));
    const QByteArray fifo = QFile::encodeName(hgfx.root() + QStringLiteral("/held.fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    addHg(QStringLiteral("held"), held);
    addHg(QStringLiteral("other"), other);
    open();
    // The status window opens from the top window.
    saved_top = app->top_window;
    app->top_window = window;
    select(QStringLiteral("other"));
    QFile hgrc(held + QStringLiteral("/.hg/hgrc"));
    ASSERT_TRUE(hgrc.open(QIODevice::Append));
    hgrc.write("%include " + fifo + "\n");
    hgrc.close();

    // The click scans, and hg waits on the FIFO; the other project's work
    // comes behind it.
    selectNow(QStringLiteral("held"));
    selectNow(QStringLiteral("other"));
    ASSERT_TRUE(ksWaitFor([&] { return tableShows() == QStringLiteral("other:."); })) << logText();
    QAction *status = menuEntry(QStringLiteral("&Hg Information"), QStringLiteral("Status"));
    ASSERT_TRUE(ksWaitFor([&] { return status && status->isEnabled(); }));
    // The entry is taken once the window has settled on the other project.
    idle();
    window->setFocusIsIn(QStringLiteral("tree"));
    status->trigger();
    EXPECT_TRUE(ksWaitFor([&] { return statusShown(QStringLiteral("other")); })) << logText();
    // One line says which file held it and what to do.
    const QString said = QStringLiteral("The scan of held failed: hg was stopped after");
    EXPECT_TRUE(ksWaitFor([&] { return linesWith(said) == 1; })) << logText();
    for (const auto &record : logged->records)
        if (record.second.contains(said)) {
            EXPECT_TRUE(record.second.contains(QFile::decodeName(fifo))) << record.second.toStdString();
            EXPECT_TRUE(record.second.contains(QStringLiteral("named pipe"))) << record.second.toStdString();
        }
    idle();

    // With a writer hg reads the pipe, and the project scans.
    const ks_test::KsFifoWriter writer(fifo, "[ui]\n");
    select(QStringLiteral("held"));
    EXPECT_TRUE(ksWaitFor([&] {
        return ks_test::shownFileRows(*window->table_view->table_model).contains(QStringLiteral("| a.txt"));
    })) << logText();
    idle();
    EXPECT_EQ(linesWith(said), 1) << logText();
    for (KsHgStatusView *view : ks_test::trackedWindows<KsHgStatusView>())
        view->close();
    idle();
}

}  // namespace

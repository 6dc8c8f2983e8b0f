// A Subversion Check in with its commit window open over a large working
// copy, offscreen, as the main window opens it: the longest time the GUI
// thread is blocked (the longest gap between two turns of its event loop)
// from OK until the window has closed and the rescan that follows the
// commit is shown, against a plain refresh of the same project, in the same
// run.
//
// usage: ks_bench_svn_check_in_window [RUNS]
// The svn scan benchmarks' working copy (20,000 files, 1% modified) is made
// in a temporary folder; each run checks in one of the modified files.

#include "bench/ks_bench_svn_repo.h"
#include "bench/ks_bench_window.h"

#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_factory.h"
#include "svn/ks_svn_register_windows.h"
#include "svn/ks_svn_ui_actions.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_preferences.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

KsSvnCommitDialog *commitDialog(KsScmApp *app) {
    if (!app->hasSingleton(SvnMainWindowActions::commit_key))
        return nullptr;
    return dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key));
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    const QStringList args = ks_bench::arguments(argc, argv);
    auto *app = ks_bench::headlessApp(argv[0]);
    const int runs = std::max(1, args.size() > 1 ? args[1].toInt() : 7);

    QTemporaryDir temp;
    const QString config = temp.path() + u"/config"_s;
    const QString wc = temp.path() + u"/wc"_s;
    std::printf("making the working copy in %s ...\n", qPrintable(wc));
    std::fflush(stdout);
    if (!ks_bench::writeSvnConfig(config) || !ks_bench::makeSvnWorkingCopy(wc, config))
        ks_bench::fail("making the working copy failed");

    // As the program's entry does: the check-in's window can be made.
    ksSvnRegisterWindows();
    auto factory = std::make_shared<KsSvnFactory>();
    factory->project_setup.config_dir = config;
    ks_bench::useProjects(app, {factory}, {std::make_shared<Project>(u"wc"_s, u"svn"_s, wc)});
    auto *window = ks_bench::openMainWindow(app);
    ks_bench::StallMonitor monitor;
    const auto settled = [&] { return BackgroundWork::callsInFlight() == 0; };
    ks_bench::settle(window, 5, settled);
    window->setFocusIsIn(u"tree"_s);
    window->updateActionEnabledStates();
    ks_bench::settle(window, 5, settled);
    QAction *checkin = ks_bench::menuEntry(window->menuBar(), u"&Svn Actions"_s, u"Checkin\u2026"_s);
    if (!checkin)
        ks_bench::fail("no Checkin entry");

    std::vector<double> check_ins, refreshes;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        monitor.start();
        ks_bench::refresh(window);
        ks_bench::settle(window, 5, settled);
        refreshes.push_back(monitor.stop());

        window->setFocusIsIn(u"tree"_s);
        window->updateActionEnabledStates();
        if (!checkin->isEnabled())
            ks_bench::fail("Checkin is off");
        checkin->trigger();
        ks_bench::settle(window, 5, [&] {
            const KsSvnCommitDialog *open = commitDialog(app);
            return open && !open->getAllCommitIncludedFiles().isEmpty() && settled();
        });
        QPointer<KsSvnCommitDialog> dialog = commitDialog(app);
        rows = dialog->table_view->table_model->rowCount();
        // One modified file each run: the others stay modified.
        const QStringList included = dialog->getAllCommitIncludedFiles();
        for (qsizetype i = 1; i < included.size(); ++i)
            dialog->removeCommitIncludedFile(included[i]);
        dialog->message->setPlainText(u"bench %1"_s.arg(run));
        ks_bench::settle(window, 5, settled);
        if (!dialog->ok_button->isEnabled())
            ks_bench::fail("OK is off");

        monitor.start();
        dialog->ok_button->click();
        ks_bench::settle(window, 5, [&] { return dialog.isNull() && !commitDialog(app) && settled(); });
        check_ins.push_back(monitor.stop());
    }
    std::printf("svn Check in with its window open over %d files (%d rows in its table), %d runs:\n",
                ks_bench::kScanTotal, rows, runs);
    ks_bench::reportTimes("OK to the window closed and the rescan shown:", check_ins);
    ks_bench::reportTimes("a plain refresh of the same project:", refreshes);
    std::printf("  goal: the check-in's longest block at most the refresh's\n");
    std::fflush(nullptr);
    home.remove();
    temp.remove();
    std::_Exit(0);
}

// A Mercurial commit refused by a precommit hook while the commit window is
// open over a working copy with many changed files, offscreen, as the main
// window opens it: the longest time the GUI thread is blocked (the longest
// gap between two turns of its event loop) from OK until the refusal is
// shown and the rescan that follows it has reached the window; and the
// GUI-thread time of the window's own table load alone, for comparison.
//
// usage: ks_bench_hg_commit_refused [FILES [RUNS]]
// A working copy of FILES (400) committed files in 20 folders is made in a
// temporary folder, every file then changed.

#include "bench/ks_bench_window.h"

#include "hg/ks_hg_commit_dialog.h"
#include "hg/ks_hg_factory.h"
#include "hg/ks_hg_ui_actions.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_preferences.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

// hg with the benchmark's configuration only.
QMap<QString, QString> hgEnvironment(const QString &hgrc) { return {{u"HGRCPATH"_s, hgrc}, {u"HGPLAIN"_s, u"1"_s}}; }

bool hg(const QString &repo, const QStringList &args, const QString &hgrc) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> extra = hgEnvironment(hgrc);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(repo);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(u"hg"_s, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString fileName(int n) {
    return QStringLiteral("d%1/file%2.txt").arg(n % 20, 2, 10, QChar(u'0')).arg(n, 4, 10, QChar(u'0'));
}

// FILES committed files, then every one changed; a hook that refuses every
// commit.
bool makeRepository(const QString &repo, const QString &hgrc, int files) {
    QDir().mkpath(repo);
    if (!ks_bench::writeFile(hgrc, "[ui]\nusername = bench <bench@example.com>\n") || !hg(repo, {u"init"_s}, hgrc))
        return false;
    for (int n = 0; n < files; ++n)
        if (!QDir(repo).mkpath(fileName(n).section(u'/', 0, 0)) ||
            !ks_bench::writeFile(repo + u'/' + fileName(n), "one\n"))
            return false;
    if (!hg(repo, {u"add"_s, u"-q"_s}, hgrc) || !hg(repo, {u"commit"_s, u"-q"_s, u"-m"_s, u"base"_s}, hgrc))
        return false;
    for (int n = 0; n < files; ++n)
        if (!ks_bench::writeFile(repo + u'/' + fileName(n), "one\ntwo\n"))
            return false;
    return ks_bench::writeFile(repo + u"/.hg/hgrc"_s, "[hooks]\nprecommit.fmt = echo \"not formatted\" >&2; exit 1\n");
}

KsHgCommitDialog *commitDialog(KsScmApp *app) {
    if (!app->hasSingleton(HgMainWindowActions::commit_key))
        return nullptr;
    return dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    const QStringList args = ks_bench::arguments(argc, argv);
    auto *app = ks_bench::headlessApp(argv[0]);
    const int files = std::max(1, args.size() > 1 ? args[1].toInt() : 400);
    const int runs = std::max(1, args.size() > 2 ? args[2].toInt() : 7);

    QTemporaryDir temp;
    const QString repo = temp.path() + u"/wc"_s;
    const QString hgrc = temp.path() + u"/hgrc"_s;
    if (!makeRepository(repo, hgrc, files))
        ks_bench::fail("making the working copy failed");

    auto factory = std::make_shared<KsHgFactory>();
    factory->project_environment = hgEnvironment(hgrc);
    ks_bench::useProjects(app, {factory}, {std::make_shared<Project>(u"wc"_s, u"hg"_s, repo)});
    auto *window = ks_bench::openMainWindow(app);
    KsHgCommitDialog *dialog = nullptr;
    ks_bench::StallMonitor monitor;
    // Until the windows have settled and the commit window shows the
    // project's files.
    const auto settle = [&] {
        ks_bench::settle(window, 5, [&] {
            KsHgCommitDialog *open = commitDialog(app);
            return (!open || open->table_view->table_model->rowCount() >= files) &&
                   BackgroundWork::callsInFlight() == 0;
        });
    };
    settle();
    window->setFocusIsIn(u"tree"_s);
    window->updateActionEnabledStates();
    settle();

    QAction *commit = ks_bench::menuEntry(window->menuBar(), u"&Hg Actions"_s, u"Commit\u2026"_s);
    if (!commit || !commit->isEnabled())
        ks_bench::fail("no enabled Commit entry");
    commit->trigger();
    settle();
    dialog = commitDialog(app);
    if (!dialog)
        ks_bench::fail("the commit window did not open");
    dialog->message->setPlainText(u"refused"_s);
    settle();

    std::vector<double> ends, loads;
    for (int run = 0; run < runs; ++run) {
        dialog->showRefusal(QString());
        settle();
        if (!dialog->ok_button->isEnabled())
            ks_bench::fail("OK is off");
        monitor.start();
        dialog->ok_button->click();
        ks_bench::settle(window, 5, [&] {
            return !dialog->feedback->text().isEmpty() && BackgroundWork::callsInFlight() == 0 &&
                   dialog->ok_button->isEnabled();
        });
        ends.push_back(monitor.stop());
        if (commitDialog(app) != dialog)
            ks_bench::fail("the commit was not refused");
        QElapsedTimer t;
        t.start();
        dialog->updateTableView();
        loads.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("a refused hg commit with its window open over %d changed files (%d rows shown), %d runs:\n", files,
                int(dialog->table_view->table_model->rowCount()), runs);
    ks_bench::reportTimes("OK to the refusal and its rescan shown, longest block:", ends);
    ks_bench::reportTimes("the window's table load alone (GUI thread):", loads);
    std::printf("  goal: as a git commit window's refresh, within 10 ms\n");
    std::fflush(nullptr);
    dialog->close();
    home.remove();
    temp.remove();
    std::_Exit(0);
}

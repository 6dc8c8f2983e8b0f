// What the look at a command server's configuration costs a command, with
// the user's configuration including FILES files: the same client looking
// before every command (as it did), only when a file may have changed (as
// it does), and never (the cost of the command alone). The three are taken
// in turns, ROUNDS rounds of COMMANDS commands each: the median time of a
// command, and the median over the rounds of its time against the command
// alone in the same round.
//
// usage: ks_bench_hg_config_look [FILES [ROUNDS [COMMANDS]]]

#include "bench/ks_bench_scan.h"

#include "hg/ks_hg_client.h"
#include "hg/ks_hg_config_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(nullptr);
    std::_Exit(1);
}

struct Mode {
    const char *name;
    KsHgConfigLook look;
    std::vector<double> us;
    std::vector<double> ratios;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = std::max(0, args.size() > 1 ? args[1].toInt() : 30);
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 31);
    const int commands = std::max(1, args.size() > 3 ? args[3].toInt() : 100);

    QTemporaryDir temp;
    const QString home = temp.path() + u"/home"_s;
    const QString repo = temp.path() + u"/repo"_s;
    QDir().mkpath(home + u"/conf"_s);
    QDir().mkpath(repo);
    QByteArray hgrc = "[ui]\nusername = bench <bench@example.com>\n";
    for (int n = 0; n < files; ++n) {
        const QString name = u"conf/file%1.rc"_s.arg(n, 2, 10, QChar(u'0'));
        hgrc += "%include " + name.toUtf8() + "\n";
        if (!ks_bench::writeFile(home + u'/' + name, "[extra]\nvalue" + QByteArray::number(n) + " = yes\n"))
            fail("cannot write the included files");
    }
    if (!ks_bench::writeFile(home + u"/.hgrc"_s, hgrc))
        fail("cannot write the configuration");
    QProcess init;
    init.start(u"hg"_s, {u"init"_s, repo});
    if (!init.waitForFinished(-1) || init.exitCode() != 0)
        fail("hg init failed");

    KsHgClient::Options options;
    options.repository = repo;
    options.extra_environ = {{u"HOME"_s, home}, {u"HGRCPATH"_s, home + u"/.hgrc"_s}};
    KsHgClient client(options);
    const QList<QByteArray> command{QByteArrayLiteral("root")};
    for (int n = 0; n < 20; ++n)
        client.runOrThrow(command);

    std::vector<Mode> modes{{"looking before every command (before)", KsHgConfigLook::every_command, {}, {}},
                            {"looking when a file may have changed (after)", KsHgConfigLook::on_change, {}, {}},
                            {"never looking (the command alone)", KsHgConfigLook::never, {}, {}}};
    const pid_t server = client.serverPid();
    // Each round in another order, and each mode's time against the
    // command alone of the same round: the machine's load drifts.
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < modes.size(); ++turn) {
            Mode &mode = modes[(turn + size_t(round)) % modes.size()];
            ksHgSetConfigLook(mode.look);
            QElapsedTimer timer;
            timer.start();
            for (int n = 0; n < commands; ++n)
                client.runOrThrow(command);
            mode.us.push_back(double(timer.nsecsElapsed()) / 1e3 / commands);
        }
        for (Mode &mode : modes)
            mode.ratios.push_back(mode.us.back() / modes.back().us.back());
    }
    if (client.serverPid() != server)
        fail("the server was started again: its configuration changed while it was measured");

    std::printf("hg %s with %d included configuration files, %d rounds of %d commands:\n",
                command.front().constData(), files, rounds, commands);
    for (const Mode &mode : modes)
        std::printf("  %-46s median %7.1f us a command, %.3fx the command alone (median of the rounds)\n",
                    mode.name, ks_bench::median(mode.us), ks_bench::median(mode.ratios));
    std::printf("  goal: the look when a file may have changed at most 1.05x\n");
    std::fflush(nullptr);
    return 0;
}

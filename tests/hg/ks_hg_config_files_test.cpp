// The configuration files a command server reads, found as hg finds them,
// each checked against hg's own account; and the stamp cache that spares
// reading a file that did not change.
#include "hg/ks_hg_config_files.h"

#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_test_print.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <future>
#include <map>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test its own home folder and a map of variables. place() hands that map to the code
// under test and hgSource() hands it to a real hg process, so both resolve names from the same
// settings. A test that needs other settings changes the map before calling either.
class HgConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        home = hgfx.root() + QStringLiteral("/user-home");
        QDir().mkpath(home + QStringLiteral("/conf"));
        // HGRCPATH replaces hg's usual search for system and user files. Without it the machine's
        // own configuration would appear in the lists and break the exact comparisons.
        variables = {{"HOME", QFile::encodeName(home)},
                     {"HGRCPATH", QFile::encodeName(home + QStringLiteral("/.hgrc"))},
                     {"KS_CONF", QFile::encodeName(home + QStringLiteral("/conf"))}};
    }
    KsHgConfigPlace place() const {
        KsHgConfigPlace p;
        // The lambda holds its own copy of the map, so later changes to the fixture don't reach a
        // place already made. A name not in the map gives nullopt rather than an empty value; the
        // $KS_NOT_SET case needs that difference.
        p.environment = [vars = variables](const QByteArray &name) -> std::optional<QByteArray> {
            const auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional<QByteArray>(it->second);
        };
        p.program = QByteArrayLiteral("/usr/bin/hg");
        return p;
    }
    QList<QByteArray> watched() const {
        QList<QByteArray> paths;
        // Each call takes a new look, so after a change it can itself read files and raise the
        // read counter.
        for (const KsHgConfigStamp &stamp : ksHgConfigStamps(place()))
            paths << stamp.path;
        return paths;
    }
    QByteArray at(const char *name) const { return QFile::encodeName(home) + '/' + name; }
    // Where hg itself says its user name came from.
    QString hgSource() const {
        QProcess hg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Laid over the system environment, so PATH stays and hg can be found.
        for (const auto &[name, value] : variables)
            env.insert(QString::fromUtf8(name), QFile::decodeName(value));
        env.insert(QStringLiteral("HGPLAIN"), QStringLiteral("1"));
        hg.setProcessEnvironment(env);
        hg.setWorkingDirectory(home);
        hg.start(QStringLiteral("hg"),
                 {QStringLiteral("config"), QStringLiteral("--source"), QStringLiteral("ui.username")});
        hg.waitForFinished(60000);
        // "file:line: value"
        const QString said = QString::fromUtf8(hg.readAllStandardOutput()).trimmed();
        // For "/r/extra.rc:2: Someone", the first section gives "/r/extra.rc:2" and the second
        // drops the line number, leaving "/r/extra.rc". No output gives an empty string, which
        // matches no expected path.
        return said.section(QStringLiteral(": "), 0, 0).section(u':', 0, -2);
    }

    KsHgFixture hgfx;
    QString home;
    std::map<QByteArray, QByteArray> variables;
};

TEST_F(HgConfigFiles, AnIncludeIsReadAsHgReadsIt) {
    const passwd *me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // "~user" is looked up in the password database, not in HOME, so that case expects the real
    // home folder instead of the fixture's.
    const QByteArray my_home = QByteArray(me->pw_dir);
    struct Case {
        const char *label;
        QByteArray line;                 // in the user's file
        std::optional<QByteArray> file;  // the file it names; none: no include
        // False for "~user", because asking hg would mean writing a file into the real home
        // folder, and for the lines that include nothing.
        bool ask_hg = true;              // whether hg is asked where it read the name
    };
    const std::vector<Case> cases = {
        {"$HOME", "%include $HOME/extra.rc", at("extra.rc")},
        {"${HOME}", "%include ${HOME}/extra.rc", at("extra.rc")},
        {"another variable", "%include $KS_CONF/extra.rc", at("conf/extra.rc")},
        {"an unknown variable stays as written", "%include $KS_NOT_SET/extra.rc", at("$KS_NOT_SET/extra.rc")},
        {"a tab", "%include\textra.rc", at("extra.rc")},
        {"blanks around", "%include \t  extra.rc \t ", at("extra.rc")},
        {"~/", "%include ~/extra.rc", at("extra.rc")},
        {"~user", "%include ~" + QByteArray(me->pw_name) + "/extra.rc", my_home + "/extra.rc", false},
        {"relative, with steps", "%include conf/../conf/./extra.rc", at("conf/extra.rc")},
        {"absolute", "%include " + at("conf/extra.rc"), at("conf/extra.rc")},
        {"a line of Windows", "%include extra.rc\r", at("extra.rc")},
        {"a blank before", " %include extra.rc", std::nullopt, false},
        {"no blank after", "%includeextra.rc", std::nullopt, false},
        {"a comment", "# %include extra.rc", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what an earlier case wrote, so the included file is missing when the look is
        // taken: its path must be listed all the same.
        for (const char *name : {"extra.rc", "conf/extra.rc", "$KS_NOT_SET/extra.rc"})
            QFile::remove(QFile::decodeName(at(name)));
        hgfx.write(home, QStringLiteral(".hgrc"), c.line + "\n");
        const QList<QByteArray> paths = watched();
        ASSERT_FALSE(paths.isEmpty());
        EXPECT_EQ(paths.first(), at(".hgrc"));
        if (!c.file) {
            EXPECT_EQ(paths.size(), 1) << paths.join(' ').toStdString();
            continue;
        }
        // value(1) gives an empty path when the list is too short, so a missed include fails here
        // instead of reading past the end.
        EXPECT_EQ(paths.value(1), *c.file) << paths.join(' ').toStdString();
        if (c.ask_hg) {
            const QFileInfo named(QFile::decodeName(*c.file));
            // No other file written here sets a username, so hg can name this file only if it
            // resolved the include to the same path.
            hgfx.write(named.path(), named.fileName(), "[ui]\nusername = Someone\n");
            EXPECT_EQ(hgSource(), QFile::decodeName(*c.file));
        }
    }
}

// Nested and folder includes come in hg's order, a file that includes
// itself once; and a file is read again only when it changed.
TEST_F(HgConfigFiles, AFileIsReadAgainOnlyWhenItChanged) {
    // Includes are followed depth first, each relative to the file that holds it: .hgrc leads to
    // conf/a.rc, then to conf/c.rc beside it; the way back to .hgrc adds nothing, and b.rc comes
    // last.
    hgfx.write(home, QStringLiteral(".hgrc"), "%include conf/a.rc\n[ui]\n%include b.rc\n");
    hgfx.write(home, QStringLiteral("conf/a.rc"), "%include c.rc\n%include ../.hgrc\n");
    hgfx.write(home, QStringLiteral("conf/c.rc"), "[ui]\nverbose = False\n");
    hgfx.write(home, QStringLiteral("b.rc"), "");
    const QList<QByteArray> all = {at(".hgrc"), at("conf/a.rc"), at("conf/c.rc"), at("b.rc")};

    const quint64 first = ksHgConfigReads();
    const std::vector<KsHgConfigStamp> stamps = ksHgConfigStamps(place());
    EXPECT_EQ(watched(), all);
    // One read for each of the four files. The watched() call above looked a second time and must
    // have added none.
    EXPECT_EQ(ksHgConfigReads() - first, 4u);

    // Unchanged: looked at, not read.
    const quint64 second = ksHgConfigReads();
    EXPECT_EQ(ksHgConfigStamps(place()), stamps);
    EXPECT_EQ(ksHgConfigReads(), second);

    struct Change {
        const char *label;
        const char *file;
        QByteArray content;  // written anew, or by a rename when via_rename
        bool via_rename;
        QList<QByteArray> watched;
    };
    // The changes build on one another. "Someone" and "Sameone" have the same length, so the size
    // can't give the second one away. In the third, conf/c.rc leaves the list because only
    // conf/a.rc named it.
    const Change changes[] = {
        {"a file grows", "b.rc", "[ui]\nusername = Someone\n", false, all},
        {"the same size, by a rename", "b.rc", "[ui]\nusername = Sameone\n", true, all},
        {"an include goes", "conf/a.rc", "%include ../.hgrc\n", false, {at(".hgrc"), at("conf/a.rc"), at("b.rc")}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.label);
        // This look also brings the cache up to date, so the single read counted below can only be
        // that of the changed file.
        const std::vector<KsHgConfigStamp> before = ksHgConfigStamps(place());
        if (c.via_rename) {
            hgfx.write(home, QStringLiteral("new.tmp"), c.content);
            ::rename(at("new.tmp").constData(), at(c.file).constData());
        } else {
            hgfx.write(home, QString::fromUtf8(c.file), c.content);
        }
        const quint64 reads = ksHgConfigReads();
        EXPECT_NE(ksHgConfigStamps(place()), before);
        EXPECT_EQ(ksHgConfigReads() - reads, 1u);
        EXPECT_EQ(watched(), c.watched);
    }
}

// HGRCPATH's folders stand for their ".rc" files, sorted; a file coming
// into one is noticed.
TEST_F(HgConfigFiles, AFolderInHgrcPathStandsForItsRcFiles) {
    const QString folder = home + QStringLiteral("/rc.d");
    QDir().mkpath(folder);
    hgfx.write(folder, QStringLiteral("b.rc"), "");
    hgfx.write(folder, QStringLiteral("a.rc"), "%include\t../extra.rc\n");
    hgfx.write(folder, QStringLiteral("notes.txt"), "%include ../other.rc\n");
    // The variable in the entry has to be expanded, and the empty entry between the two colons
    // adds no path.
    variables["HGRCPATH"] = "$HOME/rc.d::" + at(".hgrc");
    const QByteArray dir = at("rc.d");
    // The folder has a stamp of its own, ahead of its files. The include of a.rc follows a.rc
    // directly, before b.rc, and other.rc is absent because notes.txt isn't an ".rc" file. Neither
    // extra.rc nor .hgrc exists here, yet both are listed.
    EXPECT_EQ(watched(), (QList<QByteArray>{dir, dir + "/a.rc", at("extra.rc"), dir + "/b.rc", at(".hgrc")}));
    const std::vector<KsHgConfigStamp> before = ksHgConfigStamps(place());
    hgfx.write(folder, QStringLiteral("c.rc"), "");
    EXPECT_NE(ksHgConfigStamps(place()), before);
    EXPECT_TRUE(watched().contains(dir + "/c.rc"));
}

// What an include names that is no regular file of a sane size (a FIFO no
// one writes, a device without end, a folder, a file past the bound) is
// not read: the look neither waits nor reads without end, and each keeps
// its stamp.
TEST_F(HgConfigFiles, OnlyRegularFilesOfASaneSizeAreRead) {
    const QByteArray fifo = at("held.fifo");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QDir().mkpath(home + QStringLiteral("/folder.rc"));
    // The include stands at the very start, so reading even the head of the file would add
    // past-the-bound.rc to the list. With the padding, the file is 27 bytes over the bound.
    QByteArray big = "%include past-the-bound.rc\n";
    big += QByteArray(ksHgLargestConfigFile, '#');
    hgfx.write(home, QStringLiteral("big.rc"), big);
    // Comes after the four that must not be read, to show that the look goes on past them and
    // still follows an ordinary include.
    hgfx.write(home, QStringLiteral("small.rc"), "%include nested.rc\n");
    hgfx.write(home, QStringLiteral(".hgrc"),
               "%include held.fifo\n%include /dev/zero\n%include folder.rc\n%include big.rc\n%include small.rc\n");
    // Runs on another thread so that a look stuck on the FIFO shows as a timeout rather than
    // hanging the test.
    std::future<QList<QByteArray>> looked = std::async(std::launch::async, [this] { return watched(); });
    const bool ended = ks_test::ksWaitFor(
        [&] { return looked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Both get() and the future's destructor wait for the thread, so a stuck look has to be
    // released first. Opening the write end lets a blocked open return, and closing it gives the
    // reader end of file.
    if (!ended) {
        // A writer lets the look go on, to fail below.
        const int fd = ::open(fifo.constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(ended) << "the look waits on the FIFO";
    EXPECT_EQ(looked.get(), (QList<QByteArray>{at(".hgrc"), fifo, "/dev/zero", at("folder.rc"), at("big.rc"),
                                               at("small.rc"), at("nested.rc")}));
    // Not being read is different from being missing: only nested.rc, which was never made, may be
    // stamped as absent.
    for (const KsHgConfigStamp &stamp : ksHgConfigStamps(place()))
        EXPECT_EQ(stamp.exists, stamp.path != at("nested.rc")) << stamp.path.toStdString();
}

}  // namespace

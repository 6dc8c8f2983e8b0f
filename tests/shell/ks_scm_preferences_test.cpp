/*
 * Drives a preferences manager over an XML file in a temporary folder and checks what it reads,
 * logs and writes back. Each backend setup adds a scheme node for one element; readWith builds a
 * manager from such setups and reads at once, and the tests then edit the preference nodes and
 * write them to the same path. The recording log belongs to the fixture and outlives the managers,
 * so a test with two reads clears it between them. The last test sorts preference tabs and touches
 * no file.
 */
#include "shell/ks_scm_preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace ks_scm_preferences;

namespace {

class RecordingLog : public ThreadSafeLogFacade {
public:
    QStringList lines;
    void log(KsLogLevel, const QString &msg) override { lines << msg; }
};

// What a backend adds: one element with a program path.
class ProgramPreferences : public PreferencesNode {
public:
    // An unset program is written as no attribute at all, which is why the hg element comes out
    // bare in the missing backend test.
    std::optional<QString> program;
    KS_PREF_NODE(ProgramPreferences)
};

const KsPrefFields &ProgramPreferences::nodeFields() {
    static const KsPrefFields fields({ksAttr(u"program"_s, &ProgramPreferences::program, ksPathConverter())});
    return fields;
}

// The element name is captured by copy, so the setup can run after the caller's string is gone.
SetupPreferences backendSetup(const QString &element) {
    return [element](const SchemeNodePtr &scheme_nodes) {
        scheme_nodes << SchemeNode::make(ksFactory<ProgramPreferences>(), element);
    };
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that; a failure ends this helper, not the test that
// called it.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class ScmPrefsFolder : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingLog log;
    // Built from dir, so dir has to stay declared above it. The path names no file until a test
    // writes one, which makes the first read a fresh start.
    QString file = dir.filePath(u"ScmKestrum.xml"_s);

    // Each call on the same path acts like a new start of the program: a new manager, with nothing
    // carried over in memory.
    std::unique_ptr<ks_scm_preferences::PreferencesManager> readWith(std::vector<SetupPreferences> setups) {
        auto m = std::make_unique<ks_scm_preferences::PreferencesManager>(nullptr, log, file, setups,
                                                                          std::vector<GetAllPreferenceTabs>{});
        m->readPreferences();
        return m;
    }
};

TEST_F(ScmPrefsFolder, FreshStartWithTwoBackends) {
    auto m = readWith({backendSetup(u"git"_s), backendSetup(u"hg"_s)});
    Preferences &prefs = *m->getPreferences();
    ASSERT_TRUE(projectsDefaults(prefs));
    EXPECT_FALSE(projectsDefaults(prefs)->force_dark_mode);
    EXPECT_EQ(projectsDefaults(prefs)->new_projects_folder, std::nullopt);
    ASSERT_TRUE(logHistory(prefs));
    EXPECT_EQ(logHistory(prefs)->default_limit, 20);
    EXPECT_EQ(logHistory(prefs)->default_since_days_interval, 7);
    ASSERT_TRUE(prefs.child<ProgramPreferences>(u"git"_s));

    m->writePreferences();
    // Compared byte for byte, so attribute order, indentation and line ends all count.
    EXPECT_EQ(readFile(file), readFile(QStringLiteral(KS_SOURCE_DIR "/tests/shell/data/scm_default.xml")));
}

TEST_F(ScmPrefsFolder, RecordsRoundTrip) {
    {
        auto m = readWith({backendSetup(u"git"_s)});
        Preferences &prefs = *m->getPreferences();
        prefs.child<ProgramPreferences>(u"git"_s)->program = u"/opt/git/bin/git"_s;
        projectsDefaults(prefs)->force_dark_mode = true;
        projectsDefaults(prefs)->new_projects_folder = QString();  // an empty folder text
        logHistory(prefs)->default_limit = 50;
        logHistory(prefs)->use_default_since_tag = true;
        m->writePreferences();
    }
    // The first read found no file and said so. The record is emptied next so that the silence of
    // the second read can be checked at the end.
    EXPECT_EQ(log.lines, QStringList{u"No preferences found"_s});
    log.lines.clear();
    const QByteArray text = readFile(file);
    EXPECT_TRUE(text.contains("    <git program=\"/opt/git/bin/git\"/>\n"));
    // The empty folder is set, not missing, so its attribute is written with empty quotes.
    EXPECT_TRUE(text.contains("    <projects_defaults force_dark_mode=\"True\" new_projects_folder=\"\"/>\n"));
    EXPECT_TRUE(text.contains("default_limit=\"50\""));
    EXPECT_TRUE(text.contains("use_default_since_tag=\"True\""));

    auto m = readWith({backendSetup(u"git"_s)});
    Preferences &prefs = *m->getPreferences();
    EXPECT_EQ(prefs.child<ProgramPreferences>(u"git"_s)->program, u"/opt/git/bin/git"_s);
    EXPECT_TRUE(projectsDefaults(prefs)->force_dark_mode);
    EXPECT_EQ(projectsDefaults(prefs)->new_projects_folder, u"."_s);  // the working folder
    EXPECT_EQ(logHistory(prefs)->default_limit, 50);
    EXPECT_TRUE(logHistory(prefs)->use_default_since_tag);
    EXPECT_TRUE(log.lines.isEmpty());
}

// A backend that is not available: its element is ignored and dropped at
// the next write; the projects of that backend stay.
TEST_F(ScmPrefsFolder, MissingBackendDropsOnlyItsRecord) {
    writeFile(file,
              "<preferences>"
              "<git program=\"/usr/bin/git\"/>"
              "<projects><project name=\"g\" scm_type=\"git\" path=\"/w/g\"/></projects>"
              "</preferences>");
    auto m = readWith({backendSetup(u"hg"_s)});
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(m->getPreferences()->getChildNode(u"git"_s), nullptr);
    m->writePreferences();
    const QByteArray text = readFile(file);
    EXPECT_FALSE(text.contains("<git"));
    EXPECT_TRUE(text.contains("<hg/>"));
    // The project record survives although its backend is absent. Its attributes change to the
    // writer's order: name, scm_type, path went in and name, path, scm_type come out.
    EXPECT_TRUE(text.contains("<project name=\"g\" path=\"/w/g\" scm_type=\"git\"/>"));
}

TEST_F(ScmPrefsFolder, RejectedValueStartsFromDefaults) {
    const QByteArray bad = "<preferences><log_history default_limit=\"many\"/></preferences>";
    writeFile(file, bad);
    auto m = readWith({});
    ASSERT_EQ(log.lines.size(), 1);
    // Compared by its start, since the message goes on with the name of the kept file, which is
    // found by pattern below.
    EXPECT_TRUE(log.lines[0].startsWith(
        u"Error parsing preferences: invalid literal for an integer with base 10: 'many' (the file is kept as "_s))
        << log.lines[0].toStdString();
    EXPECT_EQ(logHistory(*m->getPreferences())->default_limit, 20);
    const QStringList aside = QDir(dir.path()).entryList({u"ScmKestrum.unreadable-*.xml"_s});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(aside[0])), bad);
}

struct FakeTab {
    QString tab_name;
    int serial;
    QString name() const { return tab_name; }
};
struct FakeApp {};

TEST(ScmPreferenceTabs, CollectedInMakerOrderAndSortedByName) {
    int made = 0;
    auto maker = [&made](std::vector<QString> names) {
        // names is copied because the outer parameter is gone when the maker runs; made is shared,
        // so serials run on across makers.
        return [&made, names](FakeApp *) {
            QList<FakeTab *> tabs;
            for (const auto &n : names)
                tabs << new FakeTab{n, made++};
            return tabs;
        };
    };
    // Serials follow the makers: Svn gets 0, the empty list takes none, Hg gets 1, Git 2, the
    // second Hg 3 and git 4. The two Hg tabs show whether equal names keep their collected order.
    const std::vector<std::function<QList<FakeTab *>(FakeApp *)>> makers{
        maker({u"Svn"_s}), maker({}), maker({u"Hg"_s, u"Git"_s}), maker({u"Hg"_s, u"git"_s})};
    FakeApp app;
    // The second round runs the same makers again, with the counter set back, and must give the
    // same order.
    for (int round = 0; round < 2; ++round) {
        const QList<FakeTab *> tabs = ksCollectPreferenceTabs(makers, &app);
        QStringList order;
        for (const FakeTab *tab : tabs)
            order << tab->name() + QString::number(tab->serial);
        // By character code: upper case first; equal names as collected.
        EXPECT_EQ(order, (QStringList{u"Git2"_s, u"Hg1"_s, u"Hg3"_s, u"Svn0"_s, u"git4"_s}));
        qDeleteAll(tabs);
        made = 0;
    }
}

}  // namespace

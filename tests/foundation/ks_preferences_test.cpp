/*
 * Tests the preferences store on two levels. The PrefsFolder tests run a manager on real files in
 * a folder of their own: it loads the XML into a tree, the test changes the tree, and a write goes
 * to a temporary file, keeps the previous file as the backup and replaces the main file last. A
 * file that cannot be loaded is moved aside and the manager goes on with defaults. The
 * PreferencesRecords tests need no folder and check the tree's own rules for projects, favourites,
 * value conversion and diff style.
 */
#include "foundation/ks_preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the messages in the order they arrive, so tests can compare level, text and number. It
// takes no lock, so it suits only tests that log from a single thread.
class RecordingLog : public ThreadSafeLogFacade {
public:
    std::vector<std::pair<KsLogLevel, QString>> records;
    void log(KsLogLevel level, const QString &msg) override { records.emplace_back(level, msg); }
};

// A file that cannot be opened gives a marker with its path. Unlike an empty result, it cannot be
// mistaken for an empty file, and a failed comparison then names the file.
QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing " + path.toUtf8() + ">";
    return file.readAll();
}

// Writes the bytes unchanged, without text mode, since the tests compare content byte for byte and
// also need invalid UTF-8 on disk.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The macro is a string literal joined to the path by the compiler. A missing golden file yields
// the marker of readFile, and the comparison fails with its path.
QByteArray golden(const char *name) {
    return readFile(QStringLiteral(KS_SOURCE_DIR "/tests/foundation/data/") + QString::fromUtf8(name));
}

// A preferences folder of its own and a manager on the common scheme.
class PrefsFolder : public ::testing::Test {
protected:
    // Declared first because the paths below are initialised from it. GoogleTest builds a new
    // fixture for each test, so no test sees the files of another.
    QTemporaryDir dir;
    RecordingLog log;
    QString file = dir.filePath(u"ScmKestrum.xml"_s);
    // The manager is given only the main file's path. This name and the temporary one are what it
    // has to derive from that path itself.
    QString backup = dir.filePath(u"ScmKestrum.old.xml"_s);
    QString temp = dir.filePath(u"ScmKestrum.tmp"_s);

    // Each call gives an independent manager on the same file that has not read anything yet. It
    // logs into the fixture's log, so messages of several managers add up there.
    std::unique_ptr<PreferencesManager> manager() {
        return std::make_unique<PreferencesManager>(log, file, Scheme{ksCommonSchemeNodes()});
    }
    // Acts like a fresh start of the program: what the returned manager knows comes from disk
    // alone.
    std::unique_ptr<PreferencesManager> readManager() {
        auto m = manager();
        m->readPreferences();
        return m;
    }
    // Lists folders as well as files, because whatever stood under the preferences name is moved
    // aside, and in one test that is a folder.
    QStringList asideFiles() const {
        return QDir(dir.path()).entryList({u"ScmKestrum.unreadable-*"_s}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

// Loads a file that uses the whole tree, checks the values most easily lost, and compares the
// written result with a golden file byte for byte.
TEST_F(PrefsFolder, FullTreeGoldenFile) {
    const QByteArray input = golden("prefs_full_input.xml");
    writeFile(file, input);
    auto m = readManager();
    // A good file loads without a single message.
    EXPECT_TRUE(log.records.empty());
    // The tree belongs to the manager, so this reference must not be used after m is gone.
    Preferences &prefs = *m->getPreferences();

    EXPECT_TRUE(prefs.view->show_ignored);  // "TRUE"
    EXPECT_FALSE(prefs.view->show_controlled);
    EXPECT_TRUE(prefs.view->isDiffUnified());
    EXPECT_EQ(prefs.getProject(u"beta"_s)->scm_type, u"cvs"_s);  // no backend: loaded as it is
    EXPECT_EQ(prefs.getProject(u"zeta"_s)->path, u"/work/zeta"_s);
    EXPECT_EQ(prefs.main_window->geometry, QByteArray("01d9d0cb"));
    EXPECT_EQ(prefs.editor->options, u"-f\n--nofork"_s);
    EXPECT_EQ(prefs.font_code->point_size, std::nullopt);
    auto header = prefs.diff_window->child<Colour>(u"colour_header"_s);
    ASSERT_TRUE(header);
    // Each pair of hex digits is one channel: a0, b1 and c2 become red, green and blue.
    EXPECT_EQ(header->fg, RGB(0xa0, 0xb1, 0xc2));
    EXPECT_EQ(prefs.diff_window->child<Colour>(u"colour_normal"_s)->fg, std::nullopt);          // present, without fg
    EXPECT_EQ(prefs.diff_window->child<Colour>(u"colour_insert_line"_s)->fg, RGB(0, 0x82, 0));  // absent: default
    // Two favourites of one pair: the later in the file is found by pair.
    EXPECT_EQ(prefs.getFavoriteByProjectAndPath(u"/work/alpha"_s, u"src"_s)->menu, u"a;second"_s);
    ASSERT_TRUE(prefs.last_position);
    EXPECT_EQ(prefs.last_position->path, u"src/lib"_s);
    QStringList names;
    for (const auto &project : prefs.getAllProjects())
        names << project->name;
    EXPECT_EQ(names, (QStringList{u"zeta"_s, u"Alpha"_s, u"beta"_s, u"amp & quote"_s}));  // file order

    m->writePreferences();
    const QByteArray expected = golden("prefs_full_written.xml");
    EXPECT_EQ(readFile(file), expected);
    // The backup is the user's file as it was, not the old tree written out again, so its own
    // layout survives.
    EXPECT_EQ(readFile(backup), input);
    EXPECT_FALSE(QFile::exists(temp));

    // Read back, the written tree writes the same bytes again.
    auto again = readManager();
    again->writePreferences();
    EXPECT_EQ(readFile(file), expected);
    // The file replaced this time was already in written form, so backup and file are now equal.
    EXPECT_EQ(readFile(backup), expected);
}

TEST_F(PrefsFolder, NoFileGivesDefaultsAndBackupsFollowWrites) {
    auto m = readManager();
    // A missing file is the normal first start: one Info line and no error.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0], std::make_pair(KsLogLevel::Info, u"No preferences found"_s));
    Preferences &prefs = *m->getPreferences();
    EXPECT_TRUE(prefs.getAllProjects().empty());
    EXPECT_TRUE(prefs.getAllFavorites().empty());
    EXPECT_EQ(prefs.last_position, nullptr);

    m->writePreferences();
    const QByteArray first = readFile(file);
    EXPECT_EQ(first, golden("prefs_default.xml"));
    // There was no earlier file, so the first write has nothing to back up.
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_FALSE(QFile::exists(temp));

    prefs.addProject(std::make_shared<Project>(u"p"_s, u"git"_s, u"/w/p"_s));
    m->writePreferences();
    const QByteArray second = readFile(file);
    // The attributes are expected in the order name, path, scm_type, although the constructor
    // takes scm_type before path.
    EXPECT_TRUE(second.contains("<project name=\"p\" path=\"/w/p\" scm_type=\"git\"/>"));
    // The backup is always one write behind: after the second write it holds the first result,
    // after the third the second.
    EXPECT_EQ(readFile(backup), first);

    prefs.last_position = std::make_shared<LastPosition>(u"/w/p"_s, u"."_s);
    m->writePreferences();
    EXPECT_TRUE(readFile(file).contains("    <last_position path=\".\" project_path=\"/w/p\"/>\n"));
    EXPECT_EQ(readFile(backup), second);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_TRUE(asideFiles().isEmpty());
}

// Every load failure: the exact line, defaults, and the user's file kept
// where no later write reaches it.
TEST_F(PrefsFolder, LoadFailuresStartFromDefaultsAndKeepTheFile) {
    struct Case {
        const char *name;
        QByteArray content;
        QString message;  // empty: the parser's own wording with its position
    };
    // The reported offset counts bytes from zero: "<preferences>" takes 13, "<editor " 8,
    // "program=" 8 and the quote 1, so the bad byte sits at 30. In the colour "#zz0000" the
    // message quotes just the first pair of digits, because channels are converted one by one. The
    // cases with an empty message fail in the XML parser, whose wording is not fixed here.
    const Case cases[] = {
        {"bad XML", "<preferences><projects></preferences>", QString()},
        {"empty file", "", QString()},
        {"missing key", "<preferences><projects><project scm_type=\"git\"/></projects></preferences>",
         u"Element project missing mandated attribute name"_s},
        {"not UTF-8", "<preferences><editor program=\"\xff\"/></preferences>",
         u"text is not UTF-8: byte 0xff at offset 30"_s},
        {"Bool rejects", "<preferences><view show_ignored=\"yes\"/></preferences>",
         u"Bool expects the string true or false"_s},
        {"short colour", "<preferences><diff_window><colour_normal fg=\"#fff\"/></diff_window></preferences>",
         u"expecting #RRGGBB hex colour not '#fff'"_s},
        {"colour not hex", "<preferences><diff_window><colour_normal bg=\"#zz0000\"/></diff_window></preferences>",
         u"invalid literal for an integer with base 16: 'zz'"_s},
        {"point_size not a number", "<preferences><font_ui point_size=\"large\"/></preferences>",
         u"invalid literal for an integer with base 10: 'large'"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder and a log for each case, so that exactly one file moved aside and one message
        // can be demanded.
        QTemporaryDir folder;
        RecordingLog caseLog;
        const QString path = folder.filePath(u"ScmKestrum.xml"_s);
        writeFile(path, c.content);
        PreferencesManager m(caseLog, path, Scheme{ksCommonSchemeNodes()});
        m.readPreferences();

        // The part of the name after "unreadable-" varies, so the file is found by pattern and its
        // real name is then looked for in the log line.
        const QStringList aside = QDir(folder.path()).entryList({u"ScmKestrum.unreadable-*.xml"_s}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        const QString asidePath = folder.filePath(aside[0]);
        ASSERT_EQ(caseLog.records.size(), 1u);
        EXPECT_EQ(caseLog.records[0].first, KsLogLevel::Error);
        const QString line = caseLog.records[0].second;
        const QString tail = u" (the file is kept as "_s + asidePath + u")"_s;
        EXPECT_TRUE(line.startsWith(u"Error parsing preferences: "_s)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(tail)) << line.toStdString();
        if (!c.message.isEmpty())
            EXPECT_EQ(line, u"Error parsing preferences: "_s + c.message + tail);
        else
            EXPECT_TRUE(line.contains(u"line "_s)) << line.toStdString();

        EXPECT_TRUE(m.getPreferences()->getAllProjects().empty());
        // Two writes on purpose. The first would turn a file left in place into the backup, and
        // the second would then overwrite that backup. Only a file moved out of the way still has
        // its content afterwards.
        m.writePreferences();
        m.writePreferences();
        EXPECT_EQ(readFile(path), golden("prefs_default.xml"));
        EXPECT_EQ(readFile(asidePath), c.content);
    }
}

TEST_F(PrefsFolder, UnreadableFileIsKeptAside) {
    // A folder under the file's name cannot be read (and, unlike a
    // permission, also not as root).
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"ScmKestrum.xml/inside"_s));
    auto m = readManager();
    // An unreadable file counts as no preferences, hence the Info line, and a Warning then tells
    // where it was put. A file that was read but not understood gives a single Error line instead.
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0], std::make_pair(KsLogLevel::Info, u"No preferences found"_s));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(log.records[1].first, KsLogLevel::Warning);
    EXPECT_TRUE(log.records[1].second.endsWith(u"; the file is kept as "_s + dir.filePath(aside[0])));
    // The folder was renamed with all it holds, not emptied or recreated.
    EXPECT_TRUE(QFileInfo(dir.filePath(aside[0] + u"/inside"_s)).isDir());

    // Works only because the name was freed; a folder still standing there would block the new
    // file.
    m->writePreferences();
    EXPECT_EQ(readFile(file), golden("prefs_default.xml"));
}

TEST_F(PrefsFolder, FailedWriteLeavesTheFilesAlone) {
    auto m = readManager();
    // Two writes with a change between them, so that file and backup both exist and differ.
    // Otherwise a mix-up of the two would go unnoticed.
    m->writePreferences();
    m->getPreferences()->addProject(std::make_shared<Project>(u"p"_s, u"hg"_s, u"/w/p"_s));
    m->writePreferences();
    const QByteArray current = readFile(file);
    const QByteArray previous = readFile(backup);

    // A folder under the temporary name makes the very first step of the write fail, also for
    // root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"ScmKestrum.tmp"_s));
    m->getPreferences()->addProject(std::make_shared<Project>(u"q"_s, u"hg"_s, u"/w/q"_s));
    EXPECT_THROW(m->writePreferences(), PreferencesFileError);
    EXPECT_EQ(readFile(file), current);
    EXPECT_EQ(readFile(backup), previous);
}

// Stopped between any two steps, a write leaves ScmKestrum.xml complete and
// readable: still the previous file, since only the last step replaces it.
TEST_F(PrefsFolder, InterruptedWriteLeavesAReadableFile) {
    // The names the manager passes to write_step_hook: after the temporary file is complete, after
    // the old backup is removed and after the new backup is made.
    for (const QString &step : {u"written"_s, u"backup-deleted"_s, u"backup-made"_s}) {
        SCOPED_TRACE(step.toStdString());
        // The three rounds share the fixture's folder, so each has to clear away the files of the
        // round before.
        QFile::remove(file);
        QFile::remove(backup);
        auto m = readManager();
        m->writePreferences();
        m->getPreferences()->addProject(std::make_shared<Project>(u"one"_s, u"git"_s, u"/w/1"_s));
        m->writePreferences();
        const QByteArray before = readFile(file);

        m->getPreferences()->addProject(std::make_shared<Project>(u"two"_s, u"git"_s, u"/w/2"_s));
        // Throwing from the hook stops the write at that point and leaves the files as they are.
        // The hook captures step by reference and is not called after this round.
        m->write_step_hook = [&](QStringView at) {
            if (at == step)
                throw PreferencesFileError(u"stopped"_s);
        };
        EXPECT_THROW(m->writePreferences(), PreferencesFileError);
        EXPECT_EQ(readFile(file), before);
        // Drops the "No preferences found" line from the start of the round, so that the next
        // check concerns only the reader.
        log.records.clear();
        auto reader = readManager();
        EXPECT_TRUE(log.records.empty());
        // Only "one" was written completely; "two" exists just in the tree of the stopped manager.
        EXPECT_EQ(reader->getPreferences()->getAllProjects().size(), 1u);

        m->write_step_hook = nullptr;
        // The same manager can simply write again, whether a temporary file was left behind or the
        // backup is missing at that moment.
        m->writePreferences();
        EXPECT_EQ(readFile(backup), before);
        EXPECT_EQ(readManager()->getPreferences()->getAllProjects().size(), 2u);
        EXPECT_FALSE(QFile::exists(temp));
    }
}

TEST(PreferencesRecords, ProjectOperations) {
    XmlPreferences xml(Scheme{ksCommonSchemeNodes()});
    // The default tree comes back as a base node, so it is cast to reach the operations on
    // projects and favourites.
    auto prefs = std::dynamic_pointer_cast<Preferences>(xml.defaultNode());
    ASSERT_TRUE(prefs);
    prefs->addProject(std::make_shared<Project>(u"one"_s, u"git"_s, u"/w/a"_s));
    prefs->addProject(std::make_shared<Project>(u"two"_s, u"svn"_s, u"/w/b"_s));
    // The same folder as that of "one" apart from the final slash, which the lookup by path must
    // ignore.
    prefs->addProject(std::make_shared<Project>(u"three"_s, u"hg"_s, u"/w/a/"_s));
    // The name alone decides: a second "two" is refused although its scm_type and path differ.
    EXPECT_THROW(prefs->addProject(std::make_shared<Project>(u"two"_s, u"git"_s)), PreferencesKeyError);
    EXPECT_THROW(prefs->getProject(u"none"_s), PreferencesKeyError);
    EXPECT_EQ(prefs->getProjectByPath(u"/w/a"_s)->name, u"one"_s);  // the first of two
    // An unknown path gives a null pointer, while an unknown name throws. Callers of the two
    // lookups must handle them differently.
    EXPECT_EQ(prefs->getProjectByPath(u"/w/zzz"_s), nullptr);

    prefs->addFavorite(std::make_shared<Favorite>(u"a src"_s, u"/w/a"_s, u"src"_s));
    prefs->addFavorite(std::make_shared<Favorite>(u"b root"_s, u"/w/b"_s, u"."_s));
    prefs->addFavorite(std::make_shared<Favorite>(u"a doc"_s, u"/w/a/"_s, u"doc"_s));

    prefs->renameProject(u"one"_s, u"uno"_s);
    EXPECT_THROW(prefs->renameProject(u"uno"_s, u"two"_s), PreferencesKeyError);
    QStringList names;
    for (const auto &project : prefs->getAllProjects())
        names << project->name;
    // Renaming takes the project out and appends it, so "uno" now stands last. The order is
    // visible, since projects are listed and written in it.
    EXPECT_EQ(names, (QStringList{u"two"_s, u"three"_s, u"uno"_s}));
    EXPECT_EQ(prefs->getProject(u"uno"_s)->path, u"/w/a"_s);
    // Favourites refer to a project by its path, so a new project name leaves them valid.
    EXPECT_TRUE(prefs->hasFavoriteByProjectAndPath(u"/w/a"_s, u"src"_s));

    prefs->delProject(u"two"_s);
    QStringList menus;
    for (const auto &favorite : prefs->getAllFavorites())
        menus << favorite->menu;
    // Deleting "two" with path /w/b also removed the favourite on /w/b. The others stay, whichever
    // way their path was spelt.
    EXPECT_EQ(menus, (QStringList{u"a src"_s, u"a doc"_s}));
    EXPECT_FALSE(prefs->hasFavoriteByProjectAndPath(u"/w/b"_s, u"."_s));

    try {
        // The constructor accepts only known types, while loading keeps an unknown one: "cvs" in
        // the golden input is read without an error.
        Project(u"x"_s, u"cvs"_s);
        FAIL() << "unknown scm_type accepted";
    } catch (const KsError &e) {
        EXPECT_EQ(e.message(), u"scm_type is 'cvs'"_s);
    }
    EXPECT_NO_THROW(Project(u"x"_s, u"p4"_s));
}

// Two favourites of one pair: whichever is deleted, the other stays found by
// its pair, as it stays in the menu.
TEST(PreferencesRecords, FavoritesOfOnePair) {
    XmlPreferences xml(Scheme{ksCommonSchemeNodes()});
    // "first" and "second" mean the same pair, since "src/" and "src" are one path. "other" shares
    // only the path and must not be touched.
    const QString file =
        u"<preferences><favorites>"
        "<favorite menu=\"first\" project_path=\"/w/a\" path=\"src\"/>"
        "<favorite menu=\"other\" project_path=\"/w/b\" path=\"src\"/>"
        "<favorite menu=\"second\" project_path=\"/w/a\" path=\"src/\"/>"
        "</favorites></preferences>"_s;
    // A tree can be filled by loading or by addFavorite, and each way must leave the same lookup
    // by pair, so both are tried with either favourite deleted first.
    for (const bool loaded : {true, false}) {
        for (const QString &gone : {u"first"_s, u"second"_s}) {
            SCOPED_TRACE((gone + (loaded ? u" loaded"_s : u" added"_s)).toStdString());
            std::shared_ptr<Preferences> prefs;
            if (loaded) {
                prefs = std::dynamic_pointer_cast<Preferences>(xml.loadString(file));
            } else {
                prefs = std::dynamic_pointer_cast<Preferences>(xml.defaultNode());
                prefs->addFavorite(std::make_shared<Favorite>(u"first"_s, u"/w/a"_s, u"src"_s));
                prefs->addFavorite(std::make_shared<Favorite>(u"other"_s, u"/w/b"_s, u"src"_s));
                prefs->addFavorite(std::make_shared<Favorite>(u"second"_s, u"/w/a"_s, u"src/"_s));
            }
            EXPECT_EQ(prefs->getFavoriteByProjectAndPath(u"/w/a"_s, u"src"_s)->menu, u"second"_s);
            prefs->delFavorite(gone);
            const QString kept = gone == u"first"_s ? u"second"_s : u"first"_s;
            // Ends the test here if the pair is lost, because the lookup in the next line throws
            // for an unknown pair.
            ASSERT_TRUE(prefs->hasFavoriteByProjectAndPath(u"/w/a"_s, u"src"_s));
            EXPECT_EQ(prefs->getFavoriteByProjectAndPath(u"/w/a"_s, u"src"_s)->menu, kept);
            prefs->delFavorite(kept);
            EXPECT_FALSE(prefs->hasFavoriteByProjectAndPath(u"/w/a"_s, u"src"_s));
            EXPECT_TRUE(prefs->hasFavoriteByProjectAndPath(u"/w/b"_s, u"src"_s));
        }
    }
}

TEST(PreferencesRecords, FavoriteRenameAndReplace) {
    XmlPreferences xml(Scheme{ksCommonSchemeNodes()});
    auto prefs = std::dynamic_pointer_cast<Preferences>(xml.defaultNode());
    prefs->addFavorite(std::make_shared<Favorite>(u"m"_s, u"/w/a"_s, u"x"_s));
    prefs->renameFavorite(u"m"_s, u"n"_s);
    EXPECT_EQ(prefs->getFavoriteByProjectAndPath(u"/w/a"_s, u"x"_s)->menu, u"n"_s);
    EXPECT_THROW(prefs->getFavoriteByMenu(u"m"_s), PreferencesKeyError);

    // Replacing a favourite of the same menu text with another pair leaves
    // no index entry for the old pair.
    prefs->addFavorite(std::make_shared<Favorite>(u"n"_s, u"/w/b"_s, u"y"_s));
    EXPECT_EQ(prefs->getAllFavorites().size(), 1u);
    EXPECT_FALSE(prefs->hasFavoriteByProjectAndPath(u"/w/a"_s, u"x"_s));
    EXPECT_EQ(prefs->getFavoriteByProjectAndPath(u"/w/b"_s, u"y"_s)->menu, u"n"_s);
    EXPECT_THROW(prefs->getFavoriteByProjectAndPath(u"/w/a"_s, u"x"_s), PreferencesKeyError);
    EXPECT_THROW(prefs->delFavorite(u"none"_s), PreferencesKeyError);
}

TEST(PreferencesRecords, Converters) {
    const std::pair<QString, bool> bools[] = {
        {u"true"_s, true}, {u"TRUE"_s, true}, {u"True"_s, true}, {u"fAlSe"_s, false}, {u"False"_s, false}};
    for (const auto &[text, value] : bools)
        EXPECT_EQ(Bool(text), value) << text.toStdString();
    // No trimming and no other words for true: a leading blank, an empty text or "1" is refused
    // like any other text.
    for (const QString &bad : {u"yes"_s, u"1"_s, u""_s, u" true"_s}) {
        try {
            Bool(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const PrefValueError &e) {
            EXPECT_EQ(e.message(), u"Bool expects the string true or false"_s);
        }
    }
    // Written with a capital letter, while reading accepts any case, so "true" in a file comes
    // back as "True" after a write.
    EXPECT_EQ(ksBoolConverter().toText(std::any(true)), u"True"_s);
    EXPECT_EQ(ksBoolConverter().toText(std::any(false)), u"False"_s);

    const RGB colour(u"#A0b1C2"_s);
    // a0 is 160, b1 is 177 and c2 is 194; the case of the digits does not matter on reading, and
    // text() gives small letters.
    EXPECT_EQ(colour, RGB(160, 177, 194));
    EXPECT_EQ(colour.text(), u"#a0b1c2"_s);
    EXPECT_EQ(RGB(0, 0, 0).text(), u"#000000"_s);
    // The shape is checked before the digits. "1234567" has the right length of seven but lacks
    // the "#". In "#12g456" the pairs are 12, g4 and 56, and the message names the first one that
    // fails.
    const std::pair<QString, QString> bad_colours[] = {
        {u"#fff"_s, u"expecting #RRGGBB hex colour not '#fff'"_s},
        {u"1234567"_s, u"expecting #RRGGBB hex colour not '1234567'"_s},
        {u"#12345678"_s, u"expecting #RRGGBB hex colour not '#12345678'"_s},
        {u"#12g456"_s, u"invalid literal for an integer with base 16: 'g4'"_s},
    };
    for (const auto &[text, message] : bad_colours) {
        try {
            // The braces matter: with round brackets this statement would declare a new variable
            // called text and convert nothing.
            RGB{text};
            ADD_FAILURE() << text.toStdString();
        } catch (const PrefValueError &e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

TEST(PreferencesRecords, ViewDiffStyle) {
    View view;
    EXPECT_TRUE(view.isDiffSideBySide());
    view.setDiffUnified();
    EXPECT_TRUE(view.isDiffUnified());
    EXPECT_FALSE(view.isDiffSideBySide());
    view.setDiffMeld();
    EXPECT_TRUE(view.isDiffMeld());
    // The style is compared exactly, so a value from a file with another case matches none of the
    // known styles.
    view.diff_style = u"Meld"_s;
    EXPECT_FALSE(view.isDiffMeld());
    view.setDiffSideBySide();
    EXPECT_EQ(view.diff_style, u"side-by-side"_s);
}

}  // namespace

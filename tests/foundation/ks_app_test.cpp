/*
 * Tests option parsing, message catalogues and the running application object. The option tests
 * work on plain string lists, while the Catalogue fixture compiles a small German catalogue with
 * msgfmt and steers the lookup through the locale variables. The KsAppObject tests share the one
 * application from ksApp(), which must already have started. What the tests change in the
 * application, the environment or the installed translation is process-wide, so it is put back for
 * the tests that follow.
 */
#include "foundation/ks_app.h"
#include "foundation/ks_error.h"
#include "foundation/ks_config.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QStringList words(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

class QuietFacade : public ThreadSafeLogFacade {
public:
    void log(KsLogLevel, const QString &) override {}
};

// One row of the option table. Fields with defaults are left out where nothing is expected, so a
// row names just what differs; remaining is given in each row because the program word stays in
// the list.
struct OptionCase {
    const char *what;
    QStringList args{};
    QStringList remaining{};
    QStringList messages{};
    QStringList switches_on{};  // after setDebug with what --debug gave
    QStringList offered{};      // words the hook was asked about
    bool no_redirect = false;
    bool log_stdout = false;
    QStringList start_dirs{};
    std::optional<QString> name{};
};

TEST(KsAppOptions, OptionLoopTable) {
    const QString prog = QStringLiteral("/opt/ks/scm-kestrum");
    auto with = [&](std::initializer_list<const char *> rest) { return QStringList{prog} + words(rest); };
    // A parse that gets through the words leaves only the program, and plain words are dropped
    // without a message. An option nobody takes ends the parse and stays in the list with all that
    // follows: --name=Kestrel --name stores the name, removes that word and leaves --name.
    const OptionCase cases[] = {
        {.what = "serial number, --debug with a list, a plain word",
         .args = with({"-psn_0_4711", "--debug", "app,threading", "plain"}),
         .remaining = {prog},
         .switches_on = words({"debugLogApp", "debugLogThreading"}),
         .offered = words({"plain"})},
        {.what = "--debug as the last word",
         .args = with({"--debug"}),
         .remaining = with({"--debug"}),
         .messages = words({"Error: unknown option --debug"}),
         .offered = words({"--debug"})},
        {.what = "--start-dir as the last word",
         .args = with({"--start-dir"}),
         .remaining = with({"--start-dir"}),
         .messages = words({"Error: unknown option --start-dir"}),
         .offered = words({"--start-dir"})},
        {.what = "unknown option first",
         .args = with({"--bogus", "--debug", "app"}),
         .remaining = with({"--bogus", "--debug", "app"}),
         .messages = words({"Error: unknown option --bogus"}),
         .offered = words({"--bogus"})},
        {.what = "-- ends the options",
         .args = with({"--", "--debug", "app"}),
         .remaining = with({"--", "--debug", "app"})},
        {.what = "--noredirect after -- is not seen",
         .args = with({"--", "--noredirect"}),
         .remaining = with({"--", "--noredirect"})},
        {.what = "--git-debug taken by a backend",
         .args = with({"--git-debug", "--noredirect"}),
         .remaining = {prog},
         .offered = words({"--git-debug"}),
         .no_redirect = true},
        {.what = "a backend option nobody takes",
         .args = with({"--hg-debug", "--noredirect"}),
         .remaining = with({"--hg-debug", "--noredirect"}),
         .messages = words({"Error: unknown option --hg-debug"}),
         .offered = words({"--hg-debug"})},
        {.what = "--name= is stored, --name alone is unknown",
         .args = with({"--name=Kestrel", "--name"}),
         .remaining = with({"--name"}),
         .messages = words({"Error: unknown option --name"}),
         .offered = words({"--name"}),
         .name = QStringLiteral("Kestrel")},
        {.what = "flags and folders",
         .args = with({"--log-stdout", "--start-dir", "a b", "--start-dir", "c", "--noredirect"}),
         .remaining = {prog},
         .no_redirect = true,
         .log_stdout = true,
         .start_dirs = words({"a b", "c"})},
        {.what = "the last --debug wins",
         .args = with({"--debug", "diff", "--debug", "Main-Window"}),
         .remaining = {prog},
         .switches_on = words({"debugLogMainWindow"})},
        {.what = "single-hyphen and empty words are plain",
         .args = with({"-x", ""}),
         .remaining = {prog},
         .offered = words({"-x", ""})},
        {.what = "only the program", .args = {prog}, .remaining = {prog}},
    };
    QuietFacade quiet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList args = c.args;
        QStringList offered;
        // The hook gets the whole list, with the word in question at index 1 because the words
        // before it are already removed: -psn_0_4711, --debug and its list are gone when plain is
        // offered. A hook that returns true has taken its word out itself.
        const KsAppOptions opts = ksParseAppOptions(args, [&](QStringList &a) {
            offered << a.at(1);
            if (a.at(1) == u"--git-debug") {
                a.removeAt(1);
                return true;
            }
            return false;
        });
        EXPECT_EQ(args, c.remaining);
        EXPECT_EQ(opts.messages, c.messages);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(opts.no_redirect, c.no_redirect);
        EXPECT_EQ(opts.log_stdout, c.log_stdout);
        EXPECT_EQ(opts.start_dirs, c.start_dirs);
        EXPECT_EQ(opts.name, c.name);
        EXPECT_EQ(opts.debug, !c.switches_on.isEmpty());
        KsDebug debug(&quiet);
        if (opts.debug)
            debug.setDebug(opts.debug_switches);
        // Collected in the order of attributeNames() and compared as a list, so switches_on has to
        // follow that order too.
        QStringList on;
        for (const QString &attr : debug.attributeNames())
            if (debug.option(attr)->isEnabled())
                on << attr;
        EXPECT_EQ(on, c.switches_on);
    }
}

// A compiled catalogue made with msgfmt in a temporary locale folder.
class Catalogue : public ::testing::Test {
protected:
    // TearDown also runs after a skip. Nothing was saved by then, so it finds an empty list and
    // leaves the environment alone.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("msgfmt")).isEmpty())
            GTEST_SKIP() << "msgfmt is not installed";
        ASSERT_TRUE(dir.isValid());
        po = dir.filePath(QStringLiteral("de.po"));
        QFile f(po);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The entry with the empty msgid is the header that the information tests read. The plural
        // rule gives index 0 for n = 1 and index 1 for other counts, so 3 files picks msgstr[1].
        f.write(
            "msgid \"\"\n"
            "msgstr \"\"\n"
            "\"Project-Id-Version: Scm Kestrum 1.3\\n\"\n"
            "\"Language: de\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
            "\n"
            "msgid \"Starting %s\"\n"
            "msgstr \"Starte %s\"\n"
            "\n"
            "msgid \"%d file\"\n"
            "msgid_plural \"%d files\"\n"
            "msgstr[0] \"%d Datei\"\n"
            "msgstr[1] \"%d Dateien\"\n");
        // Closing writes out what QFile still buffers; msgfmt is another process and could
        // otherwise read an incomplete file.
        f.close();
        locale = dir.filePath(QStringLiteral("locale"));
        mo = compile(QStringLiteral("de"), QStringLiteral("little"));
        for (const char *var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char *v = std::getenv(var);
            // Copied because a pointer from getenv may not hold after a later setenv. An unset
            // variable is kept as nullopt, so that TearDown unsets it again and does not leave it
            // set but empty.
            saved.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto &[var, value] : saved) {
            if (value)
                setenv(var, value->c_str(), 1);
            else
                unsetenv(var);
        }
    }
    // The language picks only the folder: the source is de.po each time, so a catalogue compiled
    // for fr still says Language: de. The path is returned even when msgfmt failed, which is
    // recorded as a test failure.
    QString compile(const QString &lang, const QString &endianness) {
        const QString out = locale + u'/' + lang + QStringLiteral("/LC_MESSAGES/scm-kestrum.mo");
        QDir().mkpath(QFileInfo(out).path());
        const int rc = QProcess::execute(QStringLiteral("msgfmt"),
                                         {QStringLiteral("--endianness=") + endianness, QStringLiteral("-o"), out, po});
        EXPECT_EQ(rc, 0);
        return out;
    }
    // Null removes a variable, which is a different case from setting it to an empty text.
    // LC_MESSAGES is removed on each call, so that a value from the surrounding environment cannot
    // decide the result.
    static void setLocaleEnv(const char *language, const char *lc_all, const char *lang) {
        auto put = [](const char *var, const char *value) {
            if (value)
                setenv(var, value, 1);
            else
                unsetenv(var);
        };
        put("LANGUAGE", language);
        put("LC_ALL", lc_all);
        put("LC_MESSAGES", nullptr);
        put("LANG", lang);
    }

    QTemporaryDir dir;
    QString po, locale, mo;
    std::vector<std::pair<const char *, std::optional<std::string>>> saved;
};

TEST_F(Catalogue, FoundByTheLocaleVariables) {
    struct Case {
        const char *language;
        const char *lc_all;
        const char *lang;
        bool found;
    };
    // The folder holds a de catalogue only. So fr:de gets past the missing fr, de_AT.UTF-8@euro
    // matches once it is cut down to de, and C:de finds nothing because C ends the search before
    // de is tried.
    const Case cases[] = {
        {"de", nullptr, "C.UTF-8", true},
        {nullptr, "de_DE.UTF-8", "C.UTF-8", true},
        {nullptr, nullptr, "de_AT.UTF-8@euro", true},
        {"fr:de", nullptr, "C.UTF-8", true},
        {"C:de", nullptr, "C.UTF-8", false},
        {"", nullptr, "C.UTF-8", false},
        {nullptr, nullptr, "fr_FR.UTF-8", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + "/" + (c.lc_all ? c.lc_all : "-") + "/" +
                     (c.lang ? c.lang : "-"));
        setLocaleEnv(c.language, c.lc_all, c.lang);
        const auto found = ksFindCatalogue(QStringLiteral("scm-kestrum"), locale);
        EXPECT_EQ(found, c.found ? std::optional<QString>(mo) : std::nullopt);
    }
    // One locale name grows into several, the most exact first; the form with the codeset but no
    // territory comes after de_DE.
    setLocaleEnv(nullptr, nullptr, "de_DE.UTF-8");
    EXPECT_EQ(ksCatalogueLanguages(), words({"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"}));
}

TEST_F(Catalogue, HeaderInformationInEitherByteOrder) {
    const QString expected = QStringLiteral(
        "{'project-id-version': 'Scm Kestrum 1.3', 'language': 'de', "
        "'content-type': 'text/plain; charset=UTF-8', "
        "'plural-forms': 'nplurals=2; plural=(n != 1);'}");
    EXPECT_EQ(ksRepr(ksCatalogueInfo(mo)), expected);
    EXPECT_EQ(ksRepr(ksCatalogueInfo(compile(QStringLiteral("fr"), QStringLiteral("big")))), expected);

    // Not a catalogue, cut short, missing: no information, no failure.
    QFile mo_file(mo);
    ASSERT_TRUE(mo_file.open(QIODevice::ReadOnly));
    const QByteArray bytes = mo_file.readAll();
    const QString bad = dir.filePath(QStringLiteral("bad.mo"));
    // The header's translation pointing past the end of the file.
    QByteArray bad_offset = bytes;
    // Byte 16 holds the offset of the translation table, whose entries are a length and an offset
    // of four bytes each. The header has the empty msgid and sorts first, so table + 4 is its
    // offset. The new value lies 16 below 2^32, so adding the header's length in 32 bits would
    // wrap round to a small number that looks like a valid end.
    const quint32 table = qFromLittleEndian<quint32>(bytes.constData() + 16);
    qToLittleEndian<quint32>(0xfffffff0U, bad_offset.data() + table + 4);
    // The cut at 30 bytes keeps the fixed fields at the start, which take 28, but none of the
    // tables they point to.
    for (const QByteArray &content : {QByteArray("not a catalogue at all"), bytes.left(30), bad_offset}) {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        EXPECT_TRUE(ksCatalogueInfo(bad).empty()) << content.size();
    }
    EXPECT_TRUE(ksCatalogueInfo(dir.filePath(QStringLiteral("missing.mo"))).empty());
    EXPECT_EQ(ksRepr(KsCatalogueInfo{}), QStringLiteral("{}"));
}

TEST(KsCatalogueHeader, ContinuationAndRepeatedKeys) {
    // A line without a key is trimmed and joined to the value before it with a line break, even
    // past a blank line. The #-#-#-#-# line is dropped. Keys are compared in lower case, so the
    // second language line replaces de by fr in the same entry.
    const KsCatalogueInfo info =
        ksParseCatalogueHeader(QStringLiteral("Last-Translator: A\n  B <b@example.org>\n#-#-#-#-#  x.po  #-#-#-#-#\n"
                                              "Language: de\nlanguage: fr\n\nno key here either\n"));
    const KsCatalogueInfo expected{{QStringLiteral("last-translator"), QStringLiteral("A\nB <b@example.org>")},
                                   {QStringLiteral("language"), QStringLiteral("fr\nno key here either")}};
    EXPECT_EQ(info, expected);
}

TEST_F(Catalogue, MarkersTranslateThroughTheCatalogue) {
    setLocaleEnv("de", nullptr, "C.UTF-8");
    // This installs the catalogue for the whole process. The texts are therefore all fetched
    // first, and the default catalogue is installed again before any of them is checked.
    ksInstallTranslation(QStringLiteral("scm-kestrum"), locale);
    const QString starting = T_("Starting %s");
    const QString other = T_(QStringLiteral("Reading preferences"));
    const QString one = S_("%d file", "%d files", 1);
    const QString many = S_("%d file", "%d files", 3);
    const QString untranslated_many = S_("%d tag", "%d tags", 3);
    ksInstallTranslation(QStringLiteral("scm-kestrum"), ks_platform::getLocalePath());
    EXPECT_EQ(starting, QStringLiteral("Starte %s"));
    EXPECT_EQ(other, QStringLiteral("Reading preferences"));
    EXPECT_EQ(one, QStringLiteral("%d Datei"));
    EXPECT_EQ(many, QStringLiteral("%d Dateien"));
    EXPECT_EQ(untranslated_many, QStringLiteral("%d tags"));
    EXPECT_STREQ(U_("Starting %s"), "Starting %s");
}

TEST(KsAppObject, PaneHoldsWhatWasLoggedAfterItWasMade) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    auto *pane = qobject_cast<QTextEdit *>(app->logWidget());
    ASSERT_NE(pane, nullptr);
    // This test logs nothing itself, so both lines have to come from the application's start-up.
    const QString text = pane->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Starting Scm Kestrum")));
    EXPECT_TRUE(text.contains(QStringLiteral("Reading preferences")));
    // The start-up information is only in the log file.
    EXPECT_FALSE(text.contains(QStringLiteral("startup_dir ")));
    EXPECT_FALSE(text.contains(QStringLiteral("Environment ")));
}

TEST(KsAppObject, CleanupDeletesRegisteredFilesAndSkipsTheRest) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.tmp")), b = dir.filePath(QStringLiteral("b.tmp"));
    for (const QString &name : {a, b}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList saved = app->all_temp_files;
    // A file follows both the missing entry and the folder, so a loop that stopped at something it
    // cannot delete would leave a or b behind and fail the test.
    app->all_temp_files = {dir.filePath(QStringLiteral("never-written.tmp")), a, dir.path(), b};
    app->cleanup();
    app->all_temp_files = saved;
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(KsAppObject, FailureInAnEventHandlerLeavesTheLoopRunning) {
    QEventLoop loop;
    bool after = false;
    // The exception has to be caught on its way out of the handler; let through, it would leave
    // exec() and end the test.
    QTimer::singleShot(0, &loop, [] { throw KsError(QStringLiteral("handler failed on purpose")); });
    QTimer::singleShot(20, &loop, [&] {
        after = true;
        loop.quit();
    });
    // Ends the wait after five seconds, so a loop that no longer serves the second timer shows as
    // a failed check and not as a hang.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(after);
}

// The handler is Q_INVOKABLE so that it can be called by name through the meta-object, without
// knowledge of this class. Q_OBJECT in a .cpp file is why ks_app_test.moc is included at the end.
class ActiveWindow : public QWidget {
    Q_OBJECT
public:
    int activations = 0;
    Q_INVOKABLE void appActiveHandler() { ++activations; }
};

TEST(KsAppObject, BecomingActiveCallsTheMainWindowsHandler) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    // The windows here live on the stack and the application outlives them, so main_window is set
    // back before they go.
    const QPointer<QWidget> saved = app->main_window;
    ActiveWindow window;
    app->main_window = &window;
    // The count of 1 covers both signals: becoming inactive must not call the handler.
    Q_EMIT app->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
    app->main_window = saved;
    EXPECT_EQ(window.activations, 1);
    // A window without the handler is left alone.
    QWidget plain;
    app->main_window = &plain;
    Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
    app->main_window = saved;
}

TEST(KsAppObject, LookFollowsThePalette) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    const QPalette saved = app->palette();
    app->setDarkPalette();
    EXPECT_EQ(app->defaultFgRgb(), QStringLiteral("#ffffff"));
    EXPECT_EQ(app->defaultBgRgb(), QStringLiteral("#191919"));
    // An empty name falls back to the default foreground, white under the dark palette. A given
    // colour is used as it is, hexadecimal CC being 204.
    EXPECT_EQ(app->makeFgBrush(QString()).color(), QColor(Qt::white));
    EXPECT_EQ(app->makeBgBrush(QStringLiteral("#CCCCCC")).color(), QColor(204, 204, 204));
    app->setPalette(saved);
    const auto [em, ex] = app->defaultFontEmEx(u'm');
    EXPECT_GT(em, 0);
    EXPECT_GT(ex, 0);
}

TEST(KsAppObject, DarkModeAndCodeFontFollowThePreferences) {
    KsApp *app = ksApp();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->prefs, nullptr);
    // Start-up measured a light desktop, and nothing forces dark mode.
    EXPECT_FALSE(app->isDarkMode());
    const PreferencesNodePtr defaults = app->prefs->getChildNode(QStringLiteral("projects_defaults"));
    ASSERT_NE(defaults, nullptr);
    // isDarkMode() follows the node at the next call, with no reload in between. The setting ends
    // as false, so the forced mode does not reach later tests.
    defaults->setAttr(QStringLiteral("force_dark_mode"), true);
    EXPECT_TRUE(app->isDarkMode());
    defaults->setAttr(QStringLiteral("force_dark_mode"), false);
    EXPECT_FALSE(app->isDarkMode());

    const std::shared_ptr<Font> font = app->prefs->font_code;
    ASSERT_NE(font, nullptr);
    struct Case {
        std::optional<QString> face;
        std::optional<int> point_size;
        QString expected_face;
        int expected_size;
    };
    const auto &built_in = ks_config::codeFont();
    // The preferences count only when face and size are both set. With one of them missing both
    // come from the built-in font, so a size of 15 alone does not give 15.
    const Case cases[] = {
        {std::nullopt, std::nullopt, built_in.face, built_in.point_size},
        {QStringLiteral("Inconsolata"), std::nullopt, built_in.face, built_in.point_size},
        {std::nullopt, 15, built_in.face, built_in.point_size},
        {QStringLiteral("Inconsolata"), 15, QStringLiteral("Inconsolata"), 15},
    };
    for (const auto &c : cases) {
        font->face = c.face;
        font->point_size = c.point_size;
        // codeFont() keeps what it built in code_font; without the reset a later row would get the
        // font of an earlier one.
        app->code_font.reset();
        const QFont code = app->codeFont();
        EXPECT_EQ(code.family(), c.expected_face);
        EXPECT_EQ(code.pointSize(), c.expected_size);
    }
    // Kept until a caller lets it be built again.
    font->face.reset();
    font->point_size.reset();
    // The preferences are empty again by now, but the font kept from the last row still answers.
    // Only after the reset below is it built anew, with the built-in face.
    EXPECT_EQ(app->codeFont().family(), QStringLiteral("Inconsolata"));
    app->code_font.reset();
    EXPECT_EQ(app->codeFont().family(), built_in.face);
}

}  // namespace

#include "ks_app_test.moc"

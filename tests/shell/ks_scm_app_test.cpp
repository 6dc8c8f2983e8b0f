/*
 * Checks the application object at three levels: helpers such as option parsing and style rules
 * are called with made-up input, the application object of the test process is used directly, and
 * the built program is run as a child process. Fake backends write each option word they are
 * offered into a list owned by the test, which shows who was asked and in what order. Singletons,
 * styles, fonts and backend slots belong to the whole process, so tests put them back after
 * changing them. Most tests of the real program read the results of one shared run, made before
 * the first of them.
 */
#include "foundation/ks_error.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"
#include "shell/ks_scm_app.h"
#include "tests/support/ks_test_util.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QStringList qsl(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Gives null when the process has no application object of this type, so the tests assert on it
// before use.
KsScmApp *scmApp() { return qobject_cast<KsScmApp *>(ksApp()); }

// A backend that takes at most one option and notes every word offered.
class FakeFactory : public KsScmFactoryABC {
public:
    // The list is not owned and must outlive the factory. An empty takes means that the backend
    // declines every word.
    FakeFactory(QString name, QStringList *asked, QString takes = {})
        : m_name(std::move(name)), m_asked(asked), m_takes(std::move(takes)) {}
    QString scmName() const override { return m_name; }
    QString scmPresentationShortName() const override { return m_name; }
    QString scmPresentationLongName() const override { return m_name; }
    // Never asked for here (their types are not needed to build this).
    std::unique_ptr<KsMainWindowComponents> uiComponents() override { throw KsError(QStringLiteral("unused")); }
    std::unique_ptr<KsMainWindowActions> uiActions() override { throw KsError(QStringLiteral("unused")); }
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *, QWidget *, std::shared_ptr<Project>,
                                                                 std::shared_ptr<ScmProject>) override {
        throw KsError(QStringLiteral("unused"));
    }
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *) override { return {}; }
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *) override { return {}; }
    KsScmFolderDetection folderDetection() const override { return {}; }
    KsMainWindow *logHistoryView(KsScmApp *, const QString &) override { return nullptr; }
    // Follows the contract of the option parser: args[0] is the program name and args[1] the word
    // on offer. Taking it means removing it and returning true; declining leaves the list as it
    // is. There must be at least two entries.
    bool optionParse(QStringList &args) override {
        *m_asked << m_name + u':' + args.at(1);
        if (!m_takes.isEmpty() && args.at(1) == m_takes) {
            args.removeAt(1);
            return true;
        }
        return false;
    }

private:
    QString m_name;
    QStringList *m_asked;
    QString m_takes;
};

std::shared_ptr<KsScmFactoryABC> fakeFactory(const QString &name, QStringList *asked, const QString &takes = {}) {
    return std::make_shared<FakeFactory>(name, asked, takes);
}

TEST(KsScmAppOptions, BackendsAreOfferedUnknownWordsInRegistryOrder) {
    // Declared before the factories because they keep a pointer to it.
    QStringList asked;
    const KsScmFactories all{fakeFactory(QStringLiteral("git"), &asked, QStringLiteral("--git-debug")),
                             fakeFactory(QStringLiteral("hg"), &asked)};
    // Shares the same hg object with the full list, so its questions land in the same record.
    const KsScmFactories without_git{all[1]};
    struct Case {
        const char *what;
        const KsScmFactories *backends;
        QStringList args;
        QStringList remaining;
        QStringList asked;
        QStringList messages;
    };
    const QString p = QStringLiteral("prog");
    // In the second case x remains but is not offered, and there is one message only: parsing ends
    // at the first unknown word. In the last case --noredirect is taken out by the parser itself,
    // while -- stays in the list and is not offered.
    const Case cases[] = {
        {"git takes --git-debug; hg is not asked",
         &all,
         {p, QStringLiteral("--git-debug")},
         {p},
         {QStringLiteral("git:--git-debug")},
         {}},
        {"nobody takes --hg-debug",
         &all,
         {p, QStringLiteral("--hg-debug"), QStringLiteral("x")},
         {p, QStringLiteral("--hg-debug"), QStringLiteral("x")},
         {QStringLiteral("git:--hg-debug"), QStringLiteral("hg:--hg-debug")},
         {QStringLiteral("Error: unknown option --hg-debug")}},
        {"without git, --git-debug is unknown",
         &without_git,
         {p, QStringLiteral("--git-debug")},
         {p, QStringLiteral("--git-debug")},
         {QStringLiteral("hg:--git-debug")},
         {QStringLiteral("Error: unknown option --git-debug")}},
        {"known options never reach the backends",
         &all,
         {p, QStringLiteral("--noredirect"), QStringLiteral("--")},
         {p, QStringLiteral("--")},
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The factories live through all cases and only append, so the record has to start empty
        // each time.
        asked.clear();
        // A copy, because parsing removes the words it takes. What is left is compared with
        // remaining.
        QStringList args = c.args;
        const KsAppOptions opts =
            ksParseAppOptions(args, [&](QStringList &a) { return KsScmApp::offerOption(*c.backends, a); });
        EXPECT_EQ(args, c.remaining);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(opts.messages, c.messages);
    }
}

// The slots are shared by the whole process and registering changes them. Saving and restoring
// them around each test keeps fakes from reaching later tests.
class BackendSlots : public ::testing::Test {
protected:
    void SetUp() override { saved = ksScmBackendSlots(); }
    void TearDown() override { ksScmBackendSlots() = saved; }
    std::vector<KsScmBackendSlot> saved;
};

TEST_F(BackendSlots, MissingAndFailingBackendsGiveTheirMessagesInOrder) {
    // Relies on a test process in which no backend is registered, so each of the three slots
    // reports itself as missing.
    auto [none, none_messages] = allScmFactories();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(
        none_messages,
        QStringList({QStringLiteral("Git is not available - the git backend is not part of this build"),
                     QStringLiteral("Mercurial (hg) is not available - the hg backend is not part of this build"),
                     QStringLiteral("Subversion (svn) is not available - the svn backend is not part of this build")}));

    QStringList asked;
    // Registered as svn, git, hg on purpose: the result must follow the order of the slots, not
    // that of registration.
    ksRegisterScmBackend(QStringLiteral("svn"), [&] { return fakeFactory(QStringLiteral("svn"), &asked); });
    // A backend whose creation throws is left out of the list, and the text of its error ends up
    // behind the dash of the message.
    ksRegisterScmBackend(QStringLiteral("git"),
                         []() -> std::shared_ptr<KsScmFactoryABC> { throw KsError(QStringLiteral("no libgit")); });
    ksRegisterScmBackend(QStringLiteral("hg"), [&] { return fakeFactory(QStringLiteral("hg"), &asked); });
    auto [loaded, messages] = allScmFactories();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->scmName(), QStringLiteral("hg"));
    EXPECT_EQ(loaded[1]->scmName(), QStringLiteral("svn"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Git is not available - no libgit")});
    // Only names that have a slot can be registered; an unknown one throws.
    EXPECT_THROW(ksRegisterScmBackend(QStringLiteral("p4"), {}), KsError);
}

// Not a QObject, so it sends no destroyed signal. Tests that register one have to pop it before it
// goes out of scope.
struct FakeWindow : KsScmSingleton {
    int updates = 0;
    void updateSingleton() override { ++updates; }
};

TEST(KsScmAppObject, SingletonsKeepRegistrationOrder) {
    KsScmApp *app = scmApp();
    ASSERT_NE(app, nullptr);
    FakeWindow git, svn;
    const QString g = QStringLiteral("git-commit-dialog"), s = QStringLiteral("svn-commit-dialog");
    app->addSingleton(g, &git);
    app->addSingleton(s, &svn);
    // A taken name is refused even for another window, and the list checked next shows that the
    // refusal changed nothing.
    EXPECT_THROW(app->addSingleton(g, &svn), KsError);
    EXPECT_EQ(app->getAllSingletons(), (QList<KsScmSingleton *>{&git, &svn}));
    EXPECT_TRUE(app->hasSingleton(s));
    EXPECT_EQ(app->getSingleton(s), &svn);
    // Popping both removes the entry and returns the pointer. A second pop of the same name
    // throws, as a lookup does.
    EXPECT_EQ(app->popSingleton(g), &git);
    EXPECT_FALSE(app->hasSingleton(g));
    EXPECT_THROW(app->getSingleton(g), KsError);
    EXPECT_THROW(app->popSingleton(g), KsError);
    // Besides checking the result, this empties the list again for the tests that follow.
    EXPECT_EQ(app->popSingleton(s), &svn);
    EXPECT_TRUE(app->getAllSingletons().isEmpty());
}

// Also a QObject, unlike FakeWindow, so its deletion can be noticed from outside.
struct FakeSingletonWindow : QObject, KsScmSingleton {
    void updateSingleton() override {}
};

TEST(KsScmAppObject, ADeletedWindowLeavesTheSingletons) {
    KsScmApp *app = scmApp();
    ASSERT_NE(app, nullptr);
    const QString name = QStringLiteral("git-commit-dialog");
    auto *window = new FakeSingletonWindow;
    FakeWindow plain;
    app->addSingleton(name, window);
    app->addSingleton(QStringLiteral("plain"), &plain);
    // Deleted without a pop. Its entry has to go by itself, while the one registered after it
    // stays.
    delete window;
    EXPECT_FALSE(app->hasSingleton(name));
    EXPECT_EQ(app->getAllSingletons(), QList<KsScmSingleton *>{&plain});
    EXPECT_THROW(app->getSingleton(name), KsError);
    // The name is free again.
    FakeSingletonWindow next;
    app->addSingleton(name, &next);
    // Both remaining windows are locals, so they are taken out before the test returns.
    EXPECT_EQ(app->popSingleton(name), &next);
    EXPECT_EQ(app->popSingleton(QStringLiteral("plain")), &plain);
}

TEST(KsScmAppObject, DatesInTheLocalZone) {
    KsScmApp *app = scmApp();
    ASSERT_NE(app, nullptr);
    // The test entry runs with TZ=UTC.
    EXPECT_EQ(app->formatDatetime(0.0), QStringLiteral("1970-01-01 00:00:00"));
    // The fraction is cut off, not rounded: 1.9 shows second 1.
    EXPECT_EQ(app->formatDatetime(1.9), QStringLiteral("1970-01-01 00:00:01"));
    // Before 1970 the time goes down to the earlier second. Cutting towards zero would turn -0.5
    // into 00:00:00 of the next day.
    EXPECT_EQ(app->formatDatetime(-0.5), QStringLiteral("1969-12-31 23:59:59"));
    EXPECT_EQ(app->formatDatetime(1700000000.0), QStringLiteral("2023-11-14 22:13:20"));
    // Berlin is two hours ahead of UTC in June, so 12:00 there is shown as 10:00.
    const QDateTime berlin(QDate(2020, 6, 1), QTime(12, 0), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(app->formatDatetime(berlin), QStringLiteral("2020-06-01 10:00:00"));
}

// The four base rules come in each mode. The two font rules come only together with a UI font, and
// the tooltip rule depends on the last argument alone.
TEST(KsScmAppStyles, RulesByModeAndFonts) {
    const QString w = QStringLiteral("#353535");
    const QStringList base{
        // The magenta lightened to read, and to show, on the dark window.
        QStringLiteral("QPlainTextEdit#feedback {background-color: #353535; color: #e373e3}"),
        QStringLiteral("QPlainTextEdit:read-only {background-color: #353535}"),
        QStringLiteral("QLineEdit:read-only {background-color: #353535}"),
        QStringLiteral("QLineEdit[valid=false] {border: 1px solid #d52ed5; border-radius: 3px; padding: 1px 5px}"),
    };
    // Face and point size travel as one optional pair, so a UI font that is only half set has no
    // form here.
    const auto ui = std::optional<std::pair<QString, int>>({QStringLiteral("DejaVu Sans"), 9});
    const auto code = std::optional<std::pair<QString, int>>({QStringLiteral("Courier"), 12});
    const QString font_rule = QStringLiteral("* { font-family: \"DejaVu Sans\"; font-size: 9pt}");
    const QString code_rule = QStringLiteral("*[ks_code_font=\"true\"] { font-family: \"Courier\"; font-size: 12pt}");
    const QString tip_rule =
        QStringLiteral("QToolTip { color: white; background-color: #353535; border: 1px solid #888888; }");
    // A code font is passed, yet no rule for it is expected: without a UI font rule there is
    // nothing it would have to override.
    EXPECT_EQ(KsScmApp::appStyleSheetRules(w, std::nullopt, code, false), base);
    EXPECT_EQ(KsScmApp::appStyleSheetRules(w, std::nullopt, code, true), base + QStringList{tip_rule});
    EXPECT_EQ(KsScmApp::appStyleSheetRules(w, ui, code, true), (base + QStringList{font_rule, code_rule, tip_rule}));
}

// A face alone must give no font rule; face and size together must. The same preferences object is
// used in two steps, with the style sheet read after each.
TEST(KsScmAppStyles, UiFontRuleNeedsFaceAndSize) {
    KsScmApp *app = scmApp();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->prefs, nullptr);
    // This is the live font of the application's preferences, not a copy, so it has to be reset
    // below.
    const std::shared_ptr<Font> ui = app->prefs->font_ui;
    const QString saved = app->styleSheet();
    ui->face = QStringLiteral("DejaVu Sans");
    app->setAppStyles();
    const QString face_only = app->styleSheet();
    ui->point_size = 11;
    app->setAppStyles();
    const QString both = app->styleSheet();
    // Reset before the expectations, so the application is back in its earlier state whether they
    // pass or fail.
    ui->face.reset();
    ui->point_size.reset();
    app->setStyleSheet(saved);
    // Three line breaks mean four rules, the number in the base set, so neither a font rule nor a
    // tooltip rule was added.
    EXPECT_EQ(face_only.count(u'\n'), 3) << face_only.toStdString();
    EXPECT_FALSE(face_only.contains(QStringLiteral("font-family")));
    EXPECT_TRUE(both.contains(QStringLiteral("* { font-family: \"DejaVu Sans\"; font-size: 11pt}")));
}

// The UI font rule selects every widget with *, code panes included. The rule with the attribute
// selector is more specific and has to win for a pane that went through applyCodeFont.
TEST(KsScmAppStyles, UiFontRuleLeavesCodePanesInTheCodeFont) {
    KsScmApp *app = scmApp();
    ASSERT_NE(app, nullptr);
    const QString saved = app->styleSheet();
    const QFont code = app->codeFont();
    // The label must end up with 7 points, while the pane must keep the size of the code font.
    const auto ui = std::optional<std::pair<QString, int>>({QStringLiteral("DejaVu Sans"), 7});
    app->setStyleSheet(
        KsScmApp::appStyleSheetRules(QStringLiteral("#ffffff"), ui, std::pair{code.family(), code.pointSize()}, false)
            .join(u'\n'));
    // On the stack, and parent of the label and the pane, which it deletes with itself.
    QWidget top;
    auto *label = new QLabel(QStringLiteral("ui"), &top);
    auto *pane = new QPlainTextEdit(&top);
    app->applyCodeFont(pane);
    // Qt resolves style sheet fonts when a widget is polished, which normally happens on showing
    // it. Nothing is shown here, so it is asked for explicitly.
    top.ensurePolished();
    label->ensurePolished();
    pane->ensurePolished();
    // The fonts are read before the old style sheet comes back, as that would change them again.
    const int label_size = label->font().pointSize();
    const int pane_size = pane->font().pointSize();
    const QString pane_family = pane->font().family();
    app->setStyleSheet(saved);
    EXPECT_EQ(label_size, 7);
    EXPECT_EQ(pane_size, code.pointSize());
    EXPECT_EQ(pane_family, code.family());
}

TEST(KsScmDebugSwitches, WordsFollowTheAttributeNames) {
    // Swallows the messages, as only the switches matter here.
    class Quiet : public ThreadSafeLogFacade {
        void log(KsLogLevel, const QString &) override {}
    } quiet;
    KsScmDebug debug(&quiet);
    // The first eight names are left out of this comparison. debugLogApp, which is switched on
    // below, is one of them.
    EXPECT_EQ(debug.attributeNames().mid(8),
              qsl({"debugLogGitProject", "debugLogGitUpdateTree", "debugLogHgProject", "debugLogHgUpdateTree",
                   "debugLogHgProtocolTrace", "debugLogSvnProject", "debugLogSvnUpdateTree", "debugLogGitUi",
                   "debugLogHgUi", "debugLogSvnUi", "debugLogLogHistory", "debugLogAnnotate"}));
    // A word is the attribute name without debugLog, split at the capitals: git-update-tree stands
    // for debugLogGitUpdateTree. Upper case and blanks around a word do not matter.
    debug.setDebug(QStringLiteral("git-update-tree,HG-PROTOCOL-TRACE, svn-update-tree ,annotate,app"));
    QStringList on;
    // Collected in the order of the attributes, not of the words: app was given last but comes out
    // first.
    for (const QString &attr : debug.attributeNames())
        if (debug.option(attr)->isEnabled())
            on << attr;
    EXPECT_EQ(on, qsl({"debugLogApp", "debugLogGitUpdateTree", "debugLogHgProtocolTrace", "debugLogSvnUpdateTree",
                       "debugLogAnnotate"}));
    // The label is a text of its own; the attribute name would have led to HG PROTOCOL TRACE.
    EXPECT_EQ(debug.debugLogHgProtocolTrace.label(), QStringLiteral("HG TRACE"));
}

// The real program, started with a temporary HOME and closed by SIGTERM as
// a logout would close it.
class ProgramRun : public ::testing::Test {
protected:
    // The two temporary folders live as long as the Run, so passing the same Run again restarts
    // the program on the preferences it wrote before. The starting values describe a failed run,
    // so a program that did not start cannot look like a success.
    struct Run {
        QTemporaryDir home, work;
        QString program, prefs_dir;
        bool started = false, finished = false;
        QProcess::ExitStatus exit_status = QProcess::CrashExit;
        int exit_code = -1;
        QByteArray out, err, log;
    };

    // An empty result means that KS_BUILD_DIR is not set. The suite then skips its tests.
    static QString programPath() {
        const QByteArray build = qgetenv("KS_BUILD_DIR");
        return build.isEmpty() ? QString() : QFile::decodeName(build) + QStringLiteral("/scm-kestrum");
    }

    // Starts the program in r's folders, waits until it is up and closes it.
    static void runProgram(Run &r, const QStringList &args) {
        r.program = programPath();
        r.prefs_dir = r.home.path() + QStringLiteral("/.ScmKestrum");
        // Cleared because a Run may be used several times, and the standard error output is
        // collected by appending.
        r.started = r.finished = false;
        r.out.clear();
        r.err.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), r.home.path());
        // Lets the program run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // A marker for the environment lines in the log: its name must appear there, its value
        // must not.
        env.insert(QStringLiteral("KS_TEST_MARKER"), QStringLiteral("value-not-logged"));
        // Both would take precedence over LANG and could bring translated messages, which the
        // comparisons would not match.
        env.remove(QStringLiteral("LANGUAGE"));
        env.remove(QStringLiteral("LC_ALL"));
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(r.work.path());
        proc.start(r.program, args);
        if (!proc.waitForStarted(10000))
            return;
        r.started = true;
        // Up once the preferences are read; the window follows at once and
        // a SIGTERM waits in the pipe for the event loop.
        const QString log_file = r.prefs_dir + QStringLiteral("/ScmKestrum.log");
        // The log file grows from run to run. Its size before this start marks where the new part
        // begins; for a file that does not exist yet it is 0.
        const qsizetype logged_before = QFileInfo(log_file).size();
        // A deadline, not a count of reads: output that comes in many small
        // pieces would use up a count long before the preferences are read.
        const QDeadlineTimer deadline(ks_test::wait_limit_ms);
        // Ends at the deadline, when the program exits by itself, or once the awaited line is
        // seen.
        while (!deadline.hasExpired() && proc.state() == QProcess::Running) {
            // Waits at most 100 ms a round. The result is ignored, because the line may turn up in
            // the log file without any output on the pipes.
            proc.waitForReadyRead(100);
            r.err += proc.readAllStandardError();
            QFile f(log_file);
            const QByteArray logged = f.open(QIODevice::ReadOnly) ? f.readAll().mid(logged_before) : QByteArray();
            if (r.err.contains("Reading preferences") || logged.contains("Reading preferences"))
                break;
        }
        // On Unix this sends SIGTERM, which the program can handle, unlike a kill.
        proc.terminate();
        r.finished = proc.waitForFinished(30000);
        r.exit_status = proc.exitStatus();
        r.exit_code = proc.exitCode();
        r.out = proc.readAllStandardOutput();
        // Appended, since the loop above has already taken the earlier pieces. Standard output was
        // not read there and is fetched in one go.
        r.err += proc.readAllStandardError();
        QFile f(log_file);
        if (f.open(QIODevice::ReadOnly))
            r.log = f.readAll().mid(logged_before);
    }

    // Runs once before the first test of the suite, because starting the program is slow compared
    // with checking its traces. Without an executable, run stays null and SetUp skips each test.
    static void SetUpTestSuite() {
        if (programPath().isEmpty() || !QFileInfo(programPath()).isExecutable())
            return;
        run = new Run;
        // The folder does not exist on purpose: the same run also shows that a bad --start-dir is
        // reported and survived.
        runProgram(*run, {QStringLiteral("--start-dir"), QStringLiteral("/nonexistent/ks-start-dir")});
    }
    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }
    void SetUp() override {
        if (!run)
            GTEST_SKIP() << "KS_BUILD_DIR does not name a build with the program";
        // A program that is there but cannot be started is a failure, not a reason to skip.
        ASSERT_TRUE(run->started) << "cannot start " << run->program.toStdString();
    }

    // (level, message) of each line of the log file written by the run.
    static std::vector<std::pair<QString, QString>> messages() {
        std::vector<std::pair<QString, QString>> out;
        // A line is a time stamp with milliseconds after a comma, a level in capitals, and the
        // message, as in "2024-01-02 03:04:05,678 INFO text".
        static const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ([A-Z]+) (.*)$"));
        for (const QString &text : QString::fromUtf8(run->log).split(u'\n')) {
            const auto m = line.match(text);
            // Each line must have this form, so a message running over several lines fails here.
            // The empty piece after the last line break is allowed.
            EXPECT_TRUE(m.hasMatch() || text.isEmpty()) << text.toStdString();
            if (m.hasMatch())
                out.emplace_back(m.captured(1), m.captured(2));
        }
        return out;
    }
    // Gives the first message with this prefix, or -1. Callers that index with the result depend
    // on the line being there.
    static qsizetype indexOf(const std::vector<std::pair<QString, QString>> &msgs, const QString &prefix) {
        for (size_t i = 0; i < msgs.size(); ++i)
            if (msgs[i].second.startsWith(prefix))
                return qsizetype(i);
        return -1;
    }

    static inline Run *run = nullptr;
};

TEST_F(ProgramRun, ClosesNormallyAndGoesOnAfterABadStartDir) {
    EXPECT_TRUE(run->finished);
    // A process killed by an unhandled SIGTERM would count as CrashExit, so this shows that the
    // program took the signal and closed by its own path.
    EXPECT_EQ(run->exit_status, QProcess::NormalExit);
    EXPECT_EQ(run->exit_code, 0) << run->err.toStdString();
    EXPECT_TRUE(
        run->out.contains("Error: cannot change to the folder '/nonexistent/ks-start-dir' given by --start-dir"))
        << run->out.toStdString();
    EXPECT_TRUE(QFileInfo(run->prefs_dir).isDir());
}

TEST_F(ProgramRun, StartupLinesInOrder) {
    const auto msgs = messages();
    // Prefixes only, as the rest of a line depends on the machine. Other messages may lie between
    // them.
    const QStringList order{
        QStringLiteral("startup_dir "),
        QStringLiteral("locale_path "),
        QStringLiteral("find "),
        QStringLiteral("info "),
        QStringLiteral("Environment "),
        QStringLiteral("app_dir "),
        QStringLiteral("preferences_dir "),
        QStringLiteral("Qt libraryPaths ["),
        QStringLiteral("Foreground lightness "),
        QStringLiteral("Starting Scm Kestrum"),
        QStringLiteral("Reading preferences"),
        QStringLiteral("desktopFileName 'org."),
        QStringLiteral("Writing preferences"),
    };
    // The program has all three backends.
    EXPECT_LT(indexOf(msgs, QStringLiteral("Git is not available")), 0);
    // The slash asks for an absolute path to the program that was found.
    EXPECT_GE(indexOf(msgs, QStringLiteral("Git using program /")), 0);
    EXPECT_LT(indexOf(msgs, QStringLiteral("Mercurial (hg) is not available")), 0);
    EXPECT_GE(indexOf(msgs, QStringLiteral("Hg using program /")), 0);
    EXPECT_LT(indexOf(msgs, QStringLiteral("Subversion (svn) is not available - ")), 0);
    // Starting at -1 lets the first prefix match at index 0, while a missing one, also -1, still
    // fails the comparison.
    qsizetype last = -1;
    for (const QString &prefix : order) {
        const qsizetype at = indexOf(msgs, prefix);
        EXPECT_GT(at, last) << prefix.toStdString();
        // The maximum keeps a missing line from lowering the bar: after a -1, the next prefix is
        // still measured against the last one found.
        last = std::max(last, at);
    }
    const qsizetype first = indexOf(msgs, QStringLiteral("startup_dir "));
    ASSERT_GE(first, 0);
    // The temporary folder may be reached through a link, while a program asking for its working
    // folder gets the resolved path.
    EXPECT_EQ(msgs[size_t(first)].second, QStringLiteral("startup_dir ") + QDir(run->work.path()).canonicalPath());
    EXPECT_EQ(msgs[size_t(indexOf(msgs, QStringLiteral("preferences_dir ")))].second,
              QStringLiteral("preferences_dir ") + run->prefs_dir);

    // Environment names only, sorted and in one block.
    QStringList names;
    // Walks from the first environment line to the first line of another kind. A name logged
    // outside this block would not be collected.
    const qsizetype env_start = indexOf(msgs, QStringLiteral("Environment "));
    for (size_t i = size_t(env_start); i < msgs.size() && msgs[i].second.startsWith(QStringLiteral("Environment "));
         ++i)
        names << msgs[i].second.mid(12);
    // Compared with a sorted copy, so the test needs no knowledge of the variables set on the
    // machine.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.contains(QStringLiteral("KS_TEST_MARKER")));
    EXPECT_TRUE(names.contains(QStringLiteral("HOME")));
    EXPECT_FALSE(names.contains(QStringLiteral("LD_LIBRARY_PATH")));
    // Searches all messages, not just the environment block, for the marker's value.
    for (const auto &m : msgs)
        EXPECT_FALSE(m.second.contains(QStringLiteral("value-not-logged"))) << m.second.toStdString();
}

TEST_F(ProgramRun, LogFileLevelsAndSessionLog) {
    const auto msgs = messages();
    const qsizetype header = indexOf(msgs, QStringLiteral("Starting Scm Kestrum"));
    ASSERT_GE(header, 0);
    // The start line has a level of its own, by which it can be told from ordinary INFO lines.
    EXPECT_EQ(msgs[size_t(header)].first, QStringLiteral("INFOHEADER"));
    EXPECT_EQ(msgs[size_t(indexOf(msgs, QStringLiteral("Reading preferences")))].first, QStringLiteral("INFO"));
    // The session log's name is the full name of the log file with a further ending.
    EXPECT_TRUE(QFileInfo::exists(run->prefs_dir + QStringLiteral("/ScmKestrum.log.session.log")));
}

TEST_F(ProgramRun, PreferencesWrittenOnClose) {
    EXPECT_TRUE(QFileInfo::exists(run->prefs_dir + QStringLiteral("/ScmKestrum.xml")));
    // Once the program has closed, no temporary file may be left beside the preferences.
    EXPECT_FALSE(QFileInfo::exists(run->prefs_dir + QStringLiteral("/ScmKestrum.tmp")));
}

// Uses a Run of its own, because it starts the program three times and spoils the preferences
// file, which would disturb the tests reading the shared run.
TEST_F(ProgramRun, RestartsFromTheFileItWroteAndFromABrokenOne) {
    Run r;
    runProgram(r, {});
    ASSERT_TRUE(r.finished);
    const QString xml = r.prefs_dir + QStringLiteral("/ScmKestrum.xml");
    const QString backup = r.prefs_dir + QStringLiteral("/ScmKestrum.old.xml");
    // The first start found no preferences file, so there was nothing to keep as a backup. The
    // second start finds the one written at the first close.
    EXPECT_FALSE(QFileInfo::exists(backup));
    runProgram(r, {});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(backup));
    {
        // The inner block closes the file, and so writes it out, before the program starts again.
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Well-formed XML with a size that is no number, so the failure comes from reading the
        // value and not from the markup.
        f.write("<preferences><font_code point_size=\"twelve\"/></preferences>\n");
    }
    runProgram(r, {});
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    // The message may arrive in either place, so both are searched together.
    EXPECT_TRUE((r.log + r.err).contains("Error parsing preferences: ")) << r.err.toStdString();
    QFile f(xml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The spoiled file had no such element. Finding it shows that the program went on after the
    // error and wrote a complete file when it closed.
    EXPECT_TRUE(f.readAll().contains("<log_history "));
}

}  // namespace

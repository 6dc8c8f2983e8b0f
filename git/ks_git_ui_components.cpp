/*
 * Joins git to the main window: it creates projects, fills menus and tool bars, answers git's
 * login prompts and runs the init and clone steps of adding a project. setTopWindow comes first,
 * as it sets the git program and installs the prompt handler, which the destructor removes. A
 * prompt is queued for the GUI thread and answered from a held login, the password of a running
 * add, the password saved by the previous prompt or, failing these, a dialog. The URL helpers
 * serve both prompts and clone, because a password is found again by the exact text of its URL.
 * Each add step pairs a begin before the background work with an end after it.
 */
#include "git/ks_git_ui_components.h"

#include "git/ks_git_clone_page.h"
#include "git/ks_git_factory.h"
#include "git/ks_git_gui_prompts.h"
#include "git/ks_git_held_login.h"
#include "git/ks_git_login_dialog.h"
#include "git/ks_git_preferences.h"
#include "git/ks_git_project.h"
#include "git/ks_git_ui_actions.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_side_operation.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_wizard_add.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_read_on_worker.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_server_look.h"
#include "foundation/ks_short_command.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <mutex>

// Saved password.

SavedPassword::SavedPassword() : clock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }) {}

// Holds one password at a time: a new one replaces the old one together with its URL. The time
// comes from the replaceable clock, which by default counts in seconds.
void SavedPassword::savePassword(const QString &url_, const QString &password_) {
    url = url_;
    password = password_;
    save_time = clock();
}

void SavedPassword::clearPassword() {
    url.reset();
    password.reset();
    save_time = 0.0;
}

// The limit itself is already too late: saved at 100.0 with a timeout of t, the password is valid
// up to just before 100.0 + t. The password is tested first, so a cleared entry is invalid
// whatever its time.
bool SavedPassword::isValid() const { return password.has_value() && clock() - save_time < timeout; }

// URLs.

KsGitUrlParts ksGitSplitUrl(const QString &url) {
    KsGitUrlParts parts;
    QString rest = url;
    const qsizetype colon = rest.indexOf(u':');
    // A scheme is letters, digits, "+", "-" and "." after a first letter.
    static const QRegularExpression scheme_re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    // A colon at position 0 would give an empty scheme, and -1 means that there is none. Both
    // leave the string unsplit here.
    if (colon > 0 && scheme_re.match(rest.left(colon)).hasMatch()) {
        parts.scheme = rest.left(colon);
        rest = rest.mid(colon + 1);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        qsizetype end = rest.size();
        // The host part ends at whichever of the three marks comes first, and the mark itself
        // stays in rest. With none of them the host part takes everything that is left.
        for (QChar stop : {u'/', u'?', u'#'}) {
            const qsizetype at = rest.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        parts.netloc = rest.left(end);
        rest = rest.mid(end);
    }
    parts.rest = rest;
    return parts;
}

// The last "@" ends the user part, so "a@b@host" gives "a@b", and the first colon cuts off a
// password, so "user:pw@host" gives "user". "@host" gives an empty name, which is not the same as
// no name. The text is returned as it stands in the URL, without percent decoding.
std::optional<QString> KsGitUrlParts::username() const {
    const qsizetype at = netloc.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    const QString user_info = netloc.left(at);
    const qsizetype colon = user_info.indexOf(u':');
    return colon < 0 ? user_info : user_info.left(colon);
}

QString KsGitUrlParts::toString() const {
    QString out;
    if (!scheme.isEmpty())
        out += scheme + u':';
    // The slashes are written whenever there is a scheme or a host part, so a plain path comes
    // back unchanged while a bare scheme gets "//" after it.
    if (!netloc.isEmpty() || scheme.startsWith(QLatin1String("http")) || !scheme.isEmpty())
        out += QStringLiteral("//") + netloc;
    return out + rest;
}

// Works on the UTF-8 bytes and not on characters: "a@b" becomes "a%40b", and "é" becomes "%C3%A9".
// The percent sign is in the list as well, so "%" turns into "%25" and cannot be mistaken for an
// escape.
QString ksGitPercentEncodeUser(const QString &user) {
    // git's own rule for the user name it writes into a prompt's URL.
    static const QByteArray unsafe(" <>\"%{}|\\^`:?#[]@!$&'()*+,;=/");
    QString out;
    for (const char c : user.toUtf8()) {
        // Where char is signed, the byte 0xC3 would be -61 and would come out as a negative number
        // instead of "C3".
        const auto ch = static_cast<unsigned char>(c);
        // Each escape has two upper-case digits, so a tab is "%09" and not "%9". The result is
        // compared as text with the URL in git's next prompt, so the spelling matters.
        if (ch <= 0x1F || ch >= 0x7F || unsafe.contains(c))
            out += u'%' + QString::number(int(ch), 16).rightJustified(2, u'0').toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

// The program.

QString ksGitNotFoundText() { return QStringLiteral("\"git\" command line tool not found"); }

// Callers read an empty result as git not being found.
QString ksGitFoundProgram() { return ksScmFoundProgram(ksGitProgram()); }

// Components.

GitMainWindowComponents::GitMainWindowComponents(KsGitFactory *factory_)
    : KsScmBackendComponents(QStringLiteral("git"), factory_), m_git_factory(factory_) {}

// Clears the handler just when this object has installed one, so an object that never got a top
// window does not take away another's.
GitMainWindowComponents::~GitMainWindowComponents() {
    // The server must not call into an object that is gone.
    if (m_serves_credentials)
        setCallbackCredentialsHandler({});
}

GitMainWindowActions &GitMainWindowComponents::gitActions() const { return *actions(); }

namespace {

// Used for opening, initialising and cloning alike, so that all three run the same program with
// the same extra environment.
KsGitProjectSetup projectSetup(const KsScmApp *app, const KsGitFactory *factory) {
    KsGitProjectSetup setup;
    setup.git_program = ksGitProgram();
    setup.extra_environ = factory->project_environment;
    if (KsScmDebug *debug = ksScmDebug(app)) {
        // These are addresses inside the debug object, not copies, so that object has to outlive
        // the use of the setup. Without a debug object the two pointers keep their defaults.
        setup.debug_project = &debug->debugLogGitProject;
        setup.debug_tree = &debug->debugLogGitUpdateTree;
    }
    return setup;
}

}  // namespace

// Returns null, after logging why, when there is no git program. A project without a path gets an
// empty one.
ScmProjectPtr GitMainWindowComponents::createProject(const std::shared_ptr<Project> &prefs_project) {
    if (ksGitFoundProgram().isEmpty()) {
        log->error(ksGitNotFoundText());
        return nullptr;
    }
    return ksMakeScmProject<GitProject>(prefs_project, prefs_project->name, prefs_project->path.value_or(QString()),
                                        projectSetup(app, m_git_factory));
}

QString ksGitVersionLine(const QString &output) {
    // The first "N.N.N", read by hand: a regular expression here would be
    // the only one of the start-up, and compiling it costs the program half
    // a megabyte for the rest of its run.
    const auto digit = [&output](qsizetype k) {
        // The bounds test comes first, so the scan may ask about the position just past the end.
        return k < output.size() && output[k] >= u'0' && output[k] <= u'9';
    };
    for (qsizetype at = 0; at < output.size(); ++at) {
        int numbers[3] = {0, 0, 0};
        qsizetype k = at;
        int taken = 0;
        while (taken < 3 && digit(k)) {
            // All digits are passed over, but they are added just while the number is below
            // 100000000. The largest possible value is thus 999999999, which fits an int, and
            // "1234567890" is read as 123456789.
            for (; digit(k); ++k)
                if (numbers[taken] < 100000000)
                    numbers[taken] = numbers[taken] * 10 + (output[k].unicode() - u'0');
            ++taken;
            // Stops after the third number, or when no dot follows. In the second case taken is
            // below 3 and the next start is tried.
            if (taken == 3 || k >= output.size() || output[k] != u'.')
                break;
            ++k;
        }
        if (taken == 3)
            return ksFormat("git %d.%d.%d", numbers[0], numbers[1], numbers[2]);
    }
    // This text doubles as the mark for "no version in the output", which readGitVersionLine
    // compares against.
    return ksGitNotFoundText();
}

namespace {

// The flag beside the text tells whether it is a version. It counts as read when the command ran,
// ended with 0 and printed something with a version in it.
KsReadOnWorker::Line readGitVersionLine(const QString &program) {
    const KsShortCommandResult run = ksRunShortCommand(program, {QStringLiteral("--version")},
                                                       QProcessEnvironment::systemEnvironment(), 10000,
                                                       QStringLiteral("git"));
    const QString output = QString::fromUtf8(run.output);
    if (!run.failure && run.exit_code == 0) {
        const QString line = ksGitVersionLine(output);
        if (line != ksGitNotFoundText())
            return {line, true};
    }
    // In git's own words when it said any.
    QString why = run.failure.value_or(QString::fromUtf8(run.error_output).trimmed());
    // The reason is looked for in steps: the failure to run or else git's error output, then its
    // normal output, then the bare exit code. So the message always ends with some explanation.
    if (why.isEmpty())
        why = output.trimmed();
    if (why.isEmpty())
        why = ksFormat("git --version returned with exit code %d", run.exit_code);
    return {ksFormat("git version could not be read: %s", why), false};
}

}  // namespace

// The git version of the About lines: read on the worker when the main
// window has started up (or the box is first opened before that), so that
// opening the box never waits on git and start-up never waits on it
// either. A read that failed is tried again when the box is opened.
void GitMainWindowComponents::queueVersionRead() const {
    // Program and log are copied here, so that the inner function, which does the reading, needs
    // nothing of this object. The outer one still uses it to set up the operation.
    const QString program = ksGitFoundProgram();
    ThreadSafeLogFacade *const read_log = log;
    m_version_read.queue(
        [this, program, read_log]() -> KsReadOnWorker::Read {
            // Cancel and Esc reach it, and it runs in its turn on the worker.
            std::shared_ptr<KsScmOperation> operation =
                top_window ? ksScmSideOperation(*this, QStringLiteral("git --version")) : nullptr;
            return [program, read_log, operation]() mutable -> std::optional<KsReadOnWorker::Line> {
                std::optional<KsReadOnWorker::Line> line;
                try {
                    // Without a top window there is no operation and the scope gets a null token.
                    KsCancelScope scope(operation ? operation->token() : nullptr);
                    line = readGitVersionLine(program);
                    if (!line->ok && read_log)
                        read_log->error(line->text);
                } catch (const KsCancelledError &cancelled) {
                    // A cancelled read returns no line at all, which is different from a line
                    // marked as failed.
                    ksLogCancelled(cancelled);
                }
                // The status bar no longer shows it.
                operation.reset();
                return line;
            };
        },
        QStringLiteral("git --version"));
}

// The order matters: the program from the preferences is set before the log line names it, and the
// callback server exists before a handler is given to it.
void GitMainWindowComponents::setTopWindow(KsScmTopWindow *window) {
    KsMainWindowComponents::setTopWindow(window);
    all_visible_table_columns = {KsScmTableModel::col_staged, KsScmTableModel::col_status, KsScmTableModel::col_name,
                                 KsScmTableModel::col_date};
    // Without an application, preferences or a git entry in them, the program set so far stays in
    // use.
    if (app && app->prefs) {
        auto prefs = ks_git_preferences::gitPreferences(*app->prefs);
        if (prefs && prefs->program)
            ksGitSetProgram(*prefs->program);
    }
    log->info(ksFormat("Git using program %s", ksGitFoundProgram()));
    // The server is created once and reused by later calls, whereas the handler is set anew each
    // time.
    if (!ksGitCallbackServer())
        initCallbackServer(app);
    // The handler tests this pointer before it touches the object. With the window gone the reply
    // is dropped, and git gets no answer instead of waiting.
    const QPointer<KsMainWindow> host = main_window ? main_window->hostMainWindow() : nullptr;
    setCallbackCredentialsHandler([this, host](const QString &prompt, KsGitCallbackReplyPtr reply) {
        if (host)
            getGitCredentials(prompt, std::move(reply));
    });
    m_serves_credentials = true;
}

// The question goes into a queue, and a call is posted to the foreground to work the queue off. If
// the GUI thread is itself blocked on that git, its waiting loop takes the prompt from the same
// queue.
void GitMainWindowComponents::getGitCredentials(const QString &prompt, KsGitCallbackReplyPtr reply) {
    const QPointer<KsMainWindow> host = main_window ? main_window->hostMainWindow() : nullptr;
    // A reply dropped unanswered (the window gone) answers "no answer".
    // The GUI thread may itself be waiting on the git that asks: its wait
    // answers the queued prompt then.
    ksGitQueueGuiPrompt([this, host, prompt, reply] {
        // Nobody is asked for a login that no git waits for any more.
        if (!host || !reply->wanted())
            return;
        // The first value is the exit code for git's helper, 0 for an answer and 1 for none, and
        // the second is the text. The passed function lets an open dialog notice that git has
        // stopped waiting.
        const auto [code, text] = answerGitCredentials(prompt, [reply] { return reply->wanted(); }, reply->login());
        reply->send(code, text);
    });
    app->runInForeground([] { ksGitAnswerWaitingPrompts(); }, QStringLiteral("getGitCredentials"));
}

std::pair<int, QString> GitMainWindowComponents::answerGitCredentials(const QString &prompt,
                                                                      const std::function<bool()> &still_asked,
                                                                      const QString &login) {
    // The look at the server after a cancel asks what the operation's git
    // was asked: the user gave that answer already.
    if (std::optional<QString> held = KsGitHeldLogins::answerFor(prompt, login))
        return {0, *held};
    std::pair<int, QString> answer = askGitCredentials(prompt, still_asked, login);
    // A refusal or a cancel is not kept, so the same question may be put to the user again later.
    if (answer.first == 0)
        KsGitHeldLogins::keep(prompt, answer.second, login);
    return answer;
}

std::pair<int, QString> GitMainWindowComponents::askGitCredentials(const QString &prompt,
                                                                   const std::function<bool()> &still_asked,
                                                                   const QString &login) {
    const qsizetype quote = prompt.indexOf(u'\'');
    if (quote < 0) {
        return {1, QStringLiteral("unknown prompt")};
    }
    const qsizetype end = prompt.indexOf(u'\'', quote + 1);
    const QString url = end < 0 ? prompt.mid(quote + 1) : prompt.mid(quote + 1, end - quote - 1);
    // A password typed into the clone URL comes before the saved one, so such a clone opens no
    // dialog for it.
    if (const std::optional<QString> password = m_adds.passwordFor(url))
        return {0, *password};
    if (saved_password.isValid() && saved_password.url == url) {
        // Copied before clearing, which empties the optional. It serves one prompt: if the server
        // rejects it and git asks again, the user gets the dialog and not the same password once
        // more.
        const QString password = *saved_password.password;
        saved_password.clearPassword();
        return {0, password};
    }
    // Reached when the saved password is too old or belongs to another URL. It is dropped before a
    // new login is asked for.
    saved_password.clearPassword();
    KsGitUrlParts parts = ksGitSplitUrl(url);
    // A name in the URL means that git wants the password, and no name means that it wants the
    // name. The end of the function depends on this.
    const std::optional<QString> user = parts.username();
    KsGitCredentialsDialog dialog(app, main_window ? main_window->hostMainWindow() : nullptr);
    dialog.setFields(url, user);
    // The dialog goes when the git that asked has gone (a look at the
    // server that ended, say): its answer would reach nobody.
    QTimer watch;
    if (still_asked) {
        // The captured references stay good because the timer is declared after the dialog and so
        // is destroyed before it.
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog, &still_asked] {
            if (!still_asked())
                dialog.reject();
        });
        // The question is repeated every 100 milliseconds, from within the event loop that the
        // dialog runs.
        watch.start(100);
    }
    int accepted = 0;
    {
        // A look at the server that waits on the user is not waiting on
        // the server.
        const KsServerLookAwaitsUser awaiting(KsGitHeldLogins::lookingFor(login));
        accepted = dialog.exec();
    }
    // Tested before the dialog's result: a dialog closed because git had gone is also rejected,
    // and must not be noted as a cancel by the user.
    if (still_asked && !still_asked())
        return {1, QString()};
    if (!accepted) {
        ksGitNoteLoginCancelled();
        return {1, QString()};
    }
    if (user) {
        return {0, dialog.getPassword()};
    }
    const QString entered = dialog.getUsername();
    // Git percent-encodes the name when it writes it into the next prompt, so the key has to be
    // encoded as well. For the name "a@b" it is "a%40b@host", and with the raw name the saved
    // password would not be found.
    parts.netloc = ksGitPercentEncodeUser(entered) + u'@' + parts.netloc;
    saved_password.savePassword(parts.toString(), dialog.getPassword());
    // The name goes back as typed, since git does its own encoding.
    return {0, entered};
}

// Without a git program there is nothing to ask, and about() says so by itself.
void GitMainWindowComponents::startUpEnded() {
    if (!ksGitFoundProgram().isEmpty())
        queueVersionRead();
}

QStringList GitMainWindowComponents::about() const {
    QStringList lines{QStringLiteral("Git repository access: the git program")};
    const QString program = ksGitFoundProgram();
    if (program.isEmpty()) {
        lines << ksGitNotFoundText();
        return lines;
    }
    // Queues a read and then shows whatever text is there by now. Nothing waits for the result, so
    // the first opening may still say that the version has not been read.
    queueVersionRead();
    lines << m_version_read.text().value_or(T_("git version not read yet"));
    return lines;
}

// Menus and tool bars.

#define GIT_ENABLER(name) KS_STATE_HANDLER(actions, name)
// An entry that changes the working copy: off while an operation of the
// project runs.
#define GIT_CHANGES(name) ksChangesWorkingCopy(GIT_ENABLER(name))

void GitMainWindowComponents::setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) {
    // The local has to be called actions, because the GIT_ENABLER and GIT_CHANGES macros use that
    // name. It also hides the method of the same name, hence the "this->" in front of it.
    GitMainWindowActions *actions = this->actions();
    const QString diff_icon = QStringLiteral("toolbar_images/diff.png");

    QMenu *info = menu_bar->addMenu(T_("&Git Information"));
    all_menus.emplace_back(info);
    // The menu bar belongs to neither view, so the diffs here use the handlers for tree and table
    // together. The context menus below name the tree or the table handler directly.
    addMenu(info, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(actions, treeTableActionGitDiffHeadVsWorking),
            GIT_ENABLER(enablerGitDiffHeadVsWorking), diff_icon);
    addMenu(info, T_("Diff Staged vs. Working"), KS_ACTION_HANDLER(actions, treeTableActionGitDiffStagedVsWorking),
            GIT_ENABLER(enablerGitDiffStagedVsWorking), diff_icon);
    addMenu(info, T_("Diff HEAD vs. Staged"), KS_ACTION_HANDLER(actions, treeTableActionGitDiffHeadVsStaged),
            GIT_ENABLER(enablerGitDiffHeadVsStaged), diff_icon);
    addMenu(info, T_("Annotate"), KS_ACTION_HANDLER(actions, tableActionGitAnnotate_Bg),
            GIT_ENABLER(enablerTableGitAnnotate));
    info->addSeparator();
    // Has no enabler of its own. With no git project selected the action simply returns.
    addMenu(info, T_("Status"), KS_ACTION_HANDLER(actions, treeActionGitStatus));
    info->addSeparator();
    addMenu(info, T_("Commit History"), KS_ACTION_HANDLER(actions, treeTableActionGitLogHistory_Bg),
            GIT_ENABLER(enablerGitLogHistory), QStringLiteral("toolbar_images/history.png"));

    // Every entry of this menu, those of addFileActions included, goes through GIT_CHANGES and so
    // is off while an operation runs. The information menu above just reads and uses the plain
    // enablers.
    QMenu *acts = menu_bar->addMenu(T_("&Git Actions"));
    all_menus.emplace_back(acts);
    addFileActions(acts, addMenu);
    acts->addSeparator();
    addMenu(acts, T_("Commit…"), KS_ACTION_HANDLER(actions, treeActionGitCommit), GIT_CHANGES(enablerGitCommit),
            QStringLiteral("toolbar_images/commit.png"));
    acts->addSeparator();
    addMenu(acts, T_("Push"), KS_ACTION_HANDLER(actions, treeActionGitPush_Bg), GIT_CHANGES(enablerGitPush),
            QStringLiteral("toolbar_images/push.png"));
    addMenu(acts, T_("Pull"), KS_ACTION_HANDLER(actions, treeActionGitPull_Bg), GIT_CHANGES(enablerGitPull),
            QStringLiteral("toolbar_images/pull.png"));
    acts->addSeparator();
    addMenu(acts, T_("Stash Save"), KS_ACTION_HANDLER(actions, treeActionGitStashSave_Bg),
            GIT_CHANGES(enablerGitStashSave));
    addMenu(acts, T_("Stash Pop…"), KS_ACTION_HANDLER(actions, treeActionGitStashPop_Bg),
            GIT_CHANGES(enablerGitStashPop));
}

// The same in the menu bar and the table's context menu.
void GitMainWindowComponents::addFileActions(QMenu *menu, const KsAddMenu &addMenu) {
    GitMainWindowActions *actions = this->actions();
    addMenu(menu, T_("Stage"), KS_ACTION_HANDLER(actions, tableActionGitStage_Bg), GIT_CHANGES(enablerGitFilesStage),
            QStringLiteral("toolbar_images/include.png"));
    addMenu(menu, T_("Unstage"), KS_ACTION_HANDLER(actions, tableActionGitUnstage_Bg),
            GIT_CHANGES(enablerGitFilesUnstage), QStringLiteral("toolbar_images/exclude.png"));
    addMenu(menu, T_("Revert"), KS_ACTION_HANDLER(actions, tableActionGitRevert_Bg), GIT_CHANGES(enablerGitFilesRevert),
            QStringLiteral("toolbar_images/revert.png"));
    menu->addSeparator();
    // Rename and Delete share one enabler, so a change to its condition affects both.
    addMenu(menu, T_("Rename…"), KS_ACTION_HANDLER(actions, tableActionGitRename_Bg),
            GIT_CHANGES(enablerGitFilesExist));
    addMenu(menu, T_("Delete…"), KS_ACTION_HANDLER(actions, tableActionGitDelete_Bg),
            GIT_CHANGES(enablerGitFilesExist));
}

void GitMainWindowComponents::setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    addLogoToolBar(addToolBar, addTool, T_("git logo"), QStringLiteral("Git"), QStringLiteral("#00cc00"),
                   QStringLiteral("#60cc60"));
}

void GitMainWindowComponents::setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    GitMainWindowActions *actions = this->actions();
    QToolBar *info = addToolBar(T_("git info"));
    all_toolbars.emplace_back(info);
    addTool(info, T_("Diff"), KS_ACTION_HANDLER(actions, treeTableActionGitDiffSmart), GIT_ENABLER(enablerGitDiffSmart),
            QStringLiteral("toolbar_images/diff.png"));
    addTool(info, T_("Commit History"), KS_ACTION_HANDLER(actions, treeTableActionGitLogHistory_Bg),
            GIT_ENABLER(enablerGitLogHistory), QStringLiteral("toolbar_images/history.png"));

    // These tools use the same handlers and enablers as their menu entries, so a change to one has
    // to be made in both places.
    QToolBar *state = addToolBar(T_("git state"));
    all_toolbars.emplace_back(state);
    addTool(state, T_("Stage"), KS_ACTION_HANDLER(actions, tableActionGitStage_Bg), GIT_CHANGES(enablerGitFilesStage),
            QStringLiteral("toolbar_images/include.png"));
    addTool(state, T_("Unstage"), KS_ACTION_HANDLER(actions, tableActionGitUnstage_Bg),
            GIT_CHANGES(enablerGitFilesUnstage), QStringLiteral("toolbar_images/exclude.png"));
    addTool(state, T_("Revert"), KS_ACTION_HANDLER(actions, tableActionGitRevert_Bg),
            GIT_CHANGES(enablerGitFilesRevert), QStringLiteral("toolbar_images/revert.png"));
    state->addSeparator();
    addTool(state, T_("Commit"), KS_ACTION_HANDLER(actions, treeActionGitCommit), GIT_CHANGES(enablerGitCommit),
            QStringLiteral("toolbar_images/commit.png"));
    state->addSeparator();
    addTool(state, T_("Push"), KS_ACTION_HANDLER(actions, treeActionGitPush_Bg), GIT_CHANGES(enablerGitPush),
            QStringLiteral("toolbar_images/push.png"));
    addTool(state, T_("Pull"), KS_ACTION_HANDLER(actions, treeActionGitPull_Bg), GIT_CHANGES(enablerGitPull),
            QStringLiteral("toolbar_images/pull.png"));
}

void GitMainWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    // The base class adds its entries first, which puts the git sections below them.
    KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
    GitMainWindowActions *actions = this->actions();
    const QString diff_icon = QStringLiteral("toolbar_images/diff.png");
    menu->addSection(T_("Status"));
    addMenu(menu, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(actions, tableActionGitDiffHeadVsWorking),
            GIT_ENABLER(enablerGitDiffHeadVsWorking), diff_icon);
    addMenu(menu, T_("Diff HEAD vs. Staged"), KS_ACTION_HANDLER(actions, tableActionGitDiffHeadVsStaged),
            GIT_ENABLER(enablerGitDiffHeadVsStaged), diff_icon);
    addMenu(menu, T_("Diff Staged vs. Working"), KS_ACTION_HANDLER(actions, tableActionGitDiffStagedVsWorking),
            GIT_ENABLER(enablerGitDiffStagedVsWorking), diff_icon);
    menu->addSeparator();
    addMenu(menu, T_("Annotate"), KS_ACTION_HANDLER(actions, tableActionGitAnnotate_Bg),
            GIT_ENABLER(enablerTableGitAnnotate));
    menu->addSection(T_("Git Actions"));
    addFileActions(menu, addMenu);
}

void GitMainWindowComponents::setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTreeContextMenu(menu, addMenu);
    GitMainWindowActions *actions = this->actions();
    const QString diff_icon = QStringLiteral("toolbar_images/diff.png");
    menu->addSection(T_("Diff"));
    addMenu(menu, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(actions, treeActionGitDiffHeadVsWorking),
            GIT_ENABLER(enablerGitDiffHeadVsWorking), diff_icon);
    addMenu(menu, T_("Diff HEAD vs. Staged"), KS_ACTION_HANDLER(actions, treeActionGitDiffHeadVsStaged),
            GIT_ENABLER(enablerGitDiffHeadVsStaged), diff_icon);
    addMenu(menu, T_("Diff Staged vs. Working"), KS_ACTION_HANDLER(actions, treeActionGitDiffStagedVsWorking),
            GIT_ENABLER(enablerGitDiffStagedVsWorking), diff_icon);
}

// Add-project steps.

void GitMainWindowComponents::addProjectPreInitWizardHandler(const QString &name, const std::optional<QString> &,
                                                             const QString &folder) {
    // First of three steps: this one opens the operation, the background step runs git, and the
    // post step closes the operation again.
    log->infoheader(ksFormat("Initialise Git repository in %s", folder));
    const QString what = ksFormatNamed(T_("Init %(project)s"), {{QStringLiteral("project"), ksFmtValue(name)}});
    setStatusAction(what);
    // No project exists yet: the operation marks none busy.
    m_adds.begin(*this, what);
}

bool GitMainWindowComponents::addProjectInitWizardHandler_Bg(const QString &folder) {
    // Made before git touches the folder, so that after a cancel the guard can tell what the init
    // has added.
    const KsNewFolderGuard before(folder);
    try {
        return gitInit(projectSetup(app, m_git_factory), folder);
    } catch (const KsCancelledError &cancelled) {
        // The result of the undo becomes the result of the step, so the cancel does not go on as
        // an exception.
        return before.undoCancelled(cancelled);
    }
}

void GitMainWindowComponents::addProjectPostInitWizardHandler() {
    // The add's operation is closed before the base class carries on with its own part.
    m_adds.end();
    KsScmBackendComponents::addProjectPostInitWizardHandler();
}

void GitMainWindowComponents::addProjectPreCloneWizardHandler(const QString &name, const QString &url,
                                                              const QString &folder) {
    // The URL may carry a password, so the log gets the masked form.
    log->infoheader(ksFormatNamed(
        T_("Cloning Git repository %(url)s into %(path)s"),
        {{QStringLiteral("url"), ksFmtValue(ksMaskUrls(url))}, {QStringLiteral("path"), ksFmtValue(folder)}}));
    const QString what = ksFormatNamed(T_("Clone %(project)s"), {{QStringLiteral("project"), ksFmtValue(name)}});
    setStatusAction(what);
    KsScmAddOperations::Add &add = m_adds.begin(*this, what);
    // git asks for the password of "scheme://user@host", which its prompt names.
    const KsUrlLogin login = ksTakePasswordFromUrl(url);
    if (login.password) {
        KsGitUrlParts parts = ksGitSplitUrl(login.url);
        parts.rest.clear();
        add.login.emplace(parts.toString(), *login.password);
    }
}

// Clones through a project object made just for this step, then writes the chosen settings into
// the new repository. Returns false if the clone fails, and after a cancel whatever the undo of
// the folder returns.
bool GitMainWindowComponents::addProjectCloneWizardHandler_Bg(const QString &name, const QString &url,
                                                              const QString &folder,
                                                              std::shared_ptr<KsScmSpecificState> scm_specific_state) {
    auto record = std::make_shared<Project>(name, QStringLiteral("git"), folder);
    auto project = ksMakeScmProject<GitProject>(record, name, folder, projectSetup(app, m_git_factory));
    GitMainWindowActions *actions = this->actions();
    const QPointer<QObject> host = main_window ? main_window->hostMainWindow() : nullptr;
    // Progress goes to the handler that pull uses as well, with the arguments passed on unchanged.
    const KsGitRemoteProgressCallback progress_cb = ksGitPostedProgress(
        app, host,
        [actions](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
                  const QString &msg) { actions->pullProgressHandler(b, e, stage, cur, max, msg); });
    // Has to stand before cloneFrom, since it must know the folder as it was without the clone.
    const KsNewFolderGuard before(folder);
    // The password goes to git through its prompt: git keeps the URL in
    // the repository's configuration.
    bool cloned = false;
    try {
        cloned = project->cloneFrom(ksTakePasswordFromUrl(url).url, progress_cb);
    } catch (const KsCancelledError &cancelled) {
        return before.undoCancelled(cancelled);
    }
    // A failed clone has no repository to configure, so the settings below are skipped.
    if (!cloned)
        return false;
    // The clone is done: its settings are written even when the cancel
    // comes now.
    const KsCancelScope uncancelled(nullptr);
    // Gives null when no state was passed or when it belongs to another backend. The clone then
    // counts as done without extra settings.
    auto state = std::dynamic_pointer_cast<KsGitScmSpecificState>(scm_specific_state);
    ThreadSafeLogFacade *log_ = app->log;
    if (state && state->pull_rebase) {
        project->configWriter(KsGitConfigLevel::Repository)
            .set(QStringLiteral("pull"), QStringLiteral("rebase"), QStringLiteral("true"));
        log_->info(QStringLiteral("git config --local pull.rebase true"));
    }
    // Added beside the remote that the clone itself has set up. The log line masks this URL too,
    // as it may hold a password.
    if (state && state->upstream_url) {
        project->addRemote(QStringLiteral("upstream"), *state->upstream_url);
        log_->info(ksFormat("git remote add upstream %s", ksMaskUrls(*state->upstream_url)));
    }
    return true;
}

void GitMainWindowComponents::addProjectPostCloneWizardHandler() {
    // Ends the operation begun in the pre-clone step, and does so before the base class goes on.
    m_adds.end();
    KsScmBackendComponents::addProjectPostCloneWizardHandler();
}

#pragma once
// An operation of a project that may wait on a tool (a push, a pull, an
// update). While it lives, its token is the current token of every step of
// the routine that made it, so the tool call on the worker finds it; the
// top window's status bar shows it with a Cancel control, Esc in the window
// that started it, and in the window that shows it, cancels it (with every
// other operation of that window), and the project's entries that change its
// working copy are off.
//
// Its end is the one place where what it did is shown, in this order: it
// ends (it leaves the status bar, Cancel is no longer offered, its last line
// is written), then its own project is rescanned once, whichever project is
// selected meanwhile and however it ended, then the routine shows any dialog
// that reports the outcome. Its own project is the one the tree holds at its
// working copy by then (a settings change makes a new object); none when
// the project was removed. No action asks for a rescan itself; one that
// only reads says so and is not rescanned.

#include "shell/ks_scm_project.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class KsScmTopWindow;
class KsScmUiWiring;
class QLineEdit;
class QWidget;

class KsScmOperation {
public:
    // GUI thread, in a step of the routine that runs the operation. what:
    // the operation's status text ("Push name"), shown while it runs and in
    // the "Cancelled" line. shown_in: another window that shows the
    // operation (a commit window its commit), where Esc cancels it too.
    KsScmOperation(const KsScmUiWiring &wiring, const ScmProjectPtr &project, QString what,
                   QWidget *shown_in = nullptr);
    // One that changes neither the working copy nor what the window shows of
    // it (a push, a history load, a diff): no rescan follows it.
    struct ReadsOnly {};
    KsScmOperation(ReadsOnly, const KsScmUiWiring &wiring, const ScmProjectPtr &project, QString what,
                   QWidget *shown_in = nullptr);
    // A read the program starts on its own (a tool's version): shown and
    // cancelled like the others, but a quit ends it without asking.
    struct Side {};
    KsScmOperation(Side, const KsScmUiWiring &wiring, QString what);
    // Ends it now, in a GUI step of the routine that made it, and returns
    // once its project's rescan has been shown: a dialog about the outcome
    // comes after this. Once; the operation is then no longer running.
    KsTask<void> end_Bg();
    // The same for a routine that caught a failure (none: it was done): a
    // cancel's "Cancelled" line is written first, as the operation's last.
    // Returns what to rethrow once any dialog is shown (a cancel settled:
    // its line is written).
    KsTask<std::exception_ptr> end_Bg(std::exception_ptr failure);
    // Any thread (a routine's frames may go on the worker): the end of one
    // not ended by end_Bg (a cancel, a failure, an early return) is handed
    // to the GUI thread, and its rescan follows from the event loop.
    ~KsScmOperation();
    KsScmOperation(const KsScmOperation &) = delete;
    KsScmOperation &operator=(const KsScmOperation &) = delete;

    const KsCancelTokenPtr &token() const;
    // What to look at after a cancel, for an operation that changes a
    // working copy or a server: see ksSettleCancel. Set before the call it
    // judges; a later call's check replaces it.
    void setAfterCancel(KsCancelToken::Check check) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

struct KsRunState;

// The clones and inits of one components object that run, one per routine
// of the add-project command: a second add while a clone runs has its own
// operation, and each add's last step ends its own. GUI thread.
class KsScmAddOperations {
public:
    struct Add {
        std::unique_ptr<KsScmOperation> operation;
        // A login the add keeps for its tool's prompt: (URL, password).
        std::optional<std::pair<QString, QString>> login;
    };
    // The add of the routine whose step calls this, made anew, with its
    // operation (no project exists yet).
    Add &begin(const KsScmUiWiring &wiring, const QString &what);
    // Ends the add of the routine whose step calls this.
    void end();
    // The password an add keeps for this URL.
    std::optional<QString> passwordFor(const QString &url) const;

private:
    std::map<const KsRunState *, Add> m_adds;
};

// Whether an operation of the project at this path runs; GUI thread.
bool ksScmOperationRuns(const QString &project_path);
// The token is that of a side operation that runs. GUI thread.
bool ksScmIsSideOperation(const KsCancelTokenPtr &token);

// Esc in the line edit clears its text, before the window's Esc cancels its
// operations; on an empty line Esc is the window's.
void ksEscapeClears(QLineEdit *edit);

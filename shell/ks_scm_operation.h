#pragma once
// An operation of a project that may wait on a tool (a push, a pull, an
// update). While it lives, its token is the current token of every step of
// the routine that made it, so the tool call on the worker finds it; the
// top window's status bar shows it with a Cancel control, Esc in the window
// that started it, and in the window that shows it, cancels it (with every
// other operation of that window), and the project's entries that change its
// working copy are off. An operation that ends by its cancel has its
// project rescanned.

#include "shell/ks_scm_project.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QString>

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
    // A read the program starts on its own (a tool's version): shown and
    // cancelled like the others, but a quit ends it without asking.
    struct Side {};
    KsScmOperation(Side, const KsScmUiWiring &wiring, QString what);
    // Any thread (a routine's frames may go on the worker): the end is
    // handed to the GUI thread.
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

// The one rescan that follows an operation that may have changed what the
// window shows, done, failed or refused: delegated to once the operation has
// ended. A cancelled one is rescanned by its operation's end, so nothing
// more happens for it. top: the wiring's top window, which the caller has
// checked is still there (none: nothing happens).
KsTask<void> ksScmRescanAfterOperation_Bg(KsScmTopWindow *top, ScmProjectPtr project, KsCancelTokenPtr token);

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

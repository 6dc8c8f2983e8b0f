#pragma once
// Asking a server what a cancelled operation left (did the push, the
// check-in get there?), for the git, hg and svn backends alike. The asking
// runs under a token of its own with a bound, so that a server that stopped
// answering cannot hold the worker; a Cancel of the operation pressed while
// it asks, or a quit, ends it at once. A Cancel pressed before it began
// does not: that one was for the operation.

#include "foundation/ks_cancel.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// What the asking found out: whether the server answered and, when it did
// not, why, in words for the line.
struct KsServerLook {
    bool answered = false;
    QString why;
};

// On the worker, with no token current. look talks to the server: its tool
// calls find the asking's token as the current one; a KsError it throws is
// a failure whose message (the tool's words) says why. operation: the
// cancelled operation's token, null for none. doing: what the status bar and
// the log say the operation waits for meanwhile; empty for "asking the server
// what it has". finish: what finishes that step when a quit cuts it short
// (a step that changes the working copy has one); empty for nothing.
KsServerLook ksAskServer(const KsCancelTokenPtr &operation, const std::function<void()> &look,
                         const QString &doing = {}, const QString &finish = {});

// While one lives, the asking that runs for this operation (if any) waits
// on the user, who was asked for a login by the tool that asks the server:
// that time is the user's, not the server's silence, and does not count
// towards the bound. A second Cancel or a quit still ends the asking. Any
// thread; a null operation does nothing.
class KsServerLookAwaitsUser {
public:
    explicit KsServerLookAwaitsUser(const KsCancelTokenPtr &operation);
    ~KsServerLookAwaitsUser();
    KsServerLookAwaitsUser(const KsServerLookAwaitsUser &) = delete;
    KsServerLookAwaitsUser &operator=(const KsServerLookAwaitsUser &) = delete;

private:
    std::vector<std::shared_ptr<void>> m_held;
};

// The warning of a cancel whose outcome the server did not tell: what is
// the operation's text, why the look's.
void ksLogServerCouldNotTell(const QString &what, const QString &why);

// How long one asking may take: 20 s; tests set a shorter one.
std::chrono::milliseconds ksServerLookLimit();
void ksSetServerLookLimit(std::chrono::milliseconds limit);

// The program is asked to end: every asking that runs ends, and one that
// begins later for one of these operations ends at once. Called by
// ksCancelAllOperations; any thread.
void ksEndServerLooks(const std::vector<KsCancelTokenPtr> &operations);

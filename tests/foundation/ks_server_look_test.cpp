// Asking a server what a cancel left: the asking has its own bound, a
// Cancel pressed while it runs or a quit ends it, and the Cancels that came
// before it do not.
#include "foundation/ks_server_look.h"

#include "tests/support/ks_log_capture.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A look that waits until its asking is ended (a server that never
// answers), or answers at once.
struct Server {
    bool answers = false;
    std::atomic<bool> asked{false};

    void look() {
        asked = true;
        if (answers)
            return;
        const KsCancelTokenPtr token = ksCurrentCancelToken();
        ASSERT_TRUE(token);
        // Returns when the asking's token is ended, as a tool call would.
        std::promise<void> ended;
        const KsOnCancel on_end(token, [&ended] { ended.set_value(); });
        ended.get_future().wait();
        token->throwIfCancelled();
    }
};

TEST(KsServerLook, WhatEndsTheAskingIsWhatTheLineSays) {
    enum class During { nothing, cancel, quit };
    struct Case {
        const char *name;
        int cancels_before;  // of the operation, before the look began
        bool quit_before;
        bool answers;
        During during;
        bool answered;
        const char *why;
    };
    const Case cases[] = {
        {"answered", 1, false, true, During::nothing, true, ""},
        {"two Cancels 0 ms apart, both before the look", 2, false, true, During::nothing, true, ""},
        {"a silent server, past the bound", 1, false, false, During::nothing, false,
         "the server gave no answer within 0.3 s"},
        {"a Cancel pressed while it asks", 2, false, false, During::cancel, false,
         "Cancel was pressed again while the server was asked"},
        {"a quit while it asks", 1, false, false, During::quit, false, "the program is quitting"},
        {"a quit before it began", 1, true, true, During::nothing, false, "the program is quitting"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent one may reach the bound.
        ksSetServerLookLimit(c.during == During::nothing && !c.answers ? 300ms : 60s);
        const KsCancelTokenPtr operation = ksMakeOperationToken(QStringLiteral("Push wc"));
        for (int i = 0; i < c.cancels_before; ++i)
            operation->cancel();
        if (c.quit_before)
            ksCancelAllOperations();
        Server server;
        server.answers = c.answers;
        KsServerLook result;
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            result = ksAskServer(operation, [&] { server.look(); });
            ended = true;
        });
        if (c.during != During::nothing) {
            EXPECT_TRUE(ks_test::ksWaitFor([&] { return server.asked.load(); }));
            if (c.during == During::cancel)
                operation->cancel();
            else
                ksCancelAllOperations();
        }
        const bool done = ks_test::ksWaitFor([&] { return ended.load(); });
        if (!done) {
            worker.detach();
            FAIL() << "the asking did not end";
        }
        worker.join();
        EXPECT_EQ(result.answered, c.answered);
        EXPECT_EQ(result.why, QString::fromUtf8(c.why));
        EXPECT_EQ(server.asked.load(), !c.quit_before) << "a look after a quit does not begin";
        EXPECT_EQ(ksCurrentCancelToken(), nullptr);
    }
    ksSetServerLookLimit(20s);
}

TEST(KsServerLook, AFailedLookSaysWhatTheToolSaid) {
    const KsServerLook result =
        ksAskServer(nullptr, [] { throw KsError(QStringLiteral("fatal: unable to access 'http://h/r.git/'\n")); });
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.why, QStringLiteral("fatal: unable to access 'http://h/r.git/'"));
}

// While it asks, the cancelled operation names what it waits for, in the
// log once and on its token for the status bar; the step it was part of is
// named again afterwards.
TEST(KsServerLook, TheOperationSaysWhatItWaitsFor) {
    const KsCancelTokenPtr operation = ksMakeOperationToken(QStringLiteral("Push wc"));
    operation->cancel();
    const KsLogCapture log;
    const KsRecoveryStep outer(operation, QStringLiteral("giving the stash back"), QStringLiteral("git stash pop"));
    QString doing_while_asked;
    const KsServerLook result =
        ksAskServer(operation, [&] { doing_while_asked = operation->recovery().doing; });
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(doing_while_asked, QStringLiteral("asking the server what it has"));
    EXPECT_EQ(operation->recovery().doing, QStringLiteral("giving the stash back"));
    EXPECT_EQ(operation->recovery().finish, QStringLiteral("git stash pop"));
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return !log.at(KsLogLevel::Info).isEmpty(); }));
    EXPECT_EQ(log.at(KsLogLevel::Info),
              QStringList{QStringLiteral("Cancelling Push wc: asking the server what it has, for at most 20 s")});
}

}  // namespace

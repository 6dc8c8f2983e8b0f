/*
 * Follows cancellation from the token that records it to the settling of a cancelled call.
 * Callbacks hang on a shared token, either through a scoped guard or by an id that is removed by
 * hand, and a scope makes a token the current one of its thread. The last test puts these
 * together: a token is cancelled first, and then ksSettleCancel lets the token's own check choose
 * between throwing and returning.
 */
#include "foundation/ks_cancel.h"

#include "tests/support/ks_log_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(KsCancel, CallbacksRunOnceAndOnlyWhileRegistered) {
    auto token = std::make_shared<KsCancelToken>(QStringLiteral("Push"));
    int kept = 0, removed = 0;
    // The callbacks capture local counters by reference, so the counters are declared before the
    // guards and outlive them.
    KsOnCancel keep(token, [&] { ++kept; });
    { KsOnCancel gone(token, [&] { ++removed; }); }
    token->cancel();
    // A repeated cancel must not run the ordinary callback again, so kept stays at 1.
    token->cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
    int late = 0;
    KsOnCancel after(token, [&] { ++late; });
    EXPECT_EQ(late, 1) << "a callback registered after the cancel runs at once";
    EXPECT_THROW(token->throwIfCancelled(), KsCancelledError);
}

TEST(KsCancel, CurrentTokenIsPerThreadAndScoped) {
    auto outer = std::make_shared<KsCancelToken>();
    auto inner = std::make_shared<KsCancelToken>();
    EXPECT_EQ(ksCurrentCancelToken(), nullptr);
    {
        KsCancelScope a(outer);
        {
            KsCancelScope b(inner);
            EXPECT_EQ(ksCurrentCancelToken(), inner);
        }
        EXPECT_EQ(ksCurrentCancelToken(), outer);
        // Starts as a non-null token, so that the null seen below can only come from the thread's
        // own assignment.
        KsCancelTokenPtr seen = outer;
        std::thread([&] { seen = ksCurrentCancelToken(); }).join();
        EXPECT_EQ(seen, nullptr);
    }
    EXPECT_EQ(ksCurrentCancelToken(), nullptr);
}

TEST(KsCancel, ASecondCancelRunsTheForceCallbacks) {
    auto token = std::make_shared<KsCancelToken>(QStringLiteral("Commit"));
    int asked = 0, forced = 0;
    KsOnCancel ask(token, [&] { ++asked; });
    // Registered directly and not through a guard, so the id must be kept and handed to
    // removeOnCancel at the end.
    const int id = token->onForceCancel([&] { ++forced; });
    token->cancel();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(forced, 0) << "the first cancel only asks the tool to stop";
    token->cancel();
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(token->cancelRequests(), 2);
    token->removeOnCancel(id);
}

// What a cancelled call left decides what is said of it, and the check that
// looks runs under no token, so that its own tool calls are not cancelled.
TEST(KsCancel, TheAfterCancelCheckDecidesTheOutcome) {
    using Outcome = KsCancelToken::Outcome;
    struct Case {
        const char *name;
        bool has_check;
        Outcome outcome;
        bool returns;          // the routine goes on as after a success
        bool settled;          // its own line was written
        const char *too_late;  // the line that says it landed
    };
    const Case cases[] = {
        {"no check", false, Outcome::Unchanged, false, false, nullptr},
        {"unchanged", true, Outcome::Unchanged, false, false, nullptr},
        {"settled", true, Outcome::Settled, false, true, nullptr},
        {"landed", true, Outcome::Landed, true, false, "The cancel came too late: Commit wc had already been done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KsLogCapture log;
        auto token = std::make_shared<KsCancelToken>(QStringLiteral("Commit wc"));
        KsCancelScope scope(token);
        token->cancel();
        // Preset to the cancelled token: if the check never ran, or ran under that token, the null
        // expected below would not be found.
        KsCancelTokenPtr seen_in_check = token;
        if (c.has_check)
            token->setAfterCancel([&] {
                seen_in_check = ksCurrentCancelToken();
                return c.outcome;
            });
        bool returned = false, settled = false, cancelled = false;
        try {
            // Three ways out are told apart here: a plain return for Landed, KsCancelSettledError
            // for Settled, and KsCancelledError for Unchanged or for a token without a check.
            ksSettleCancel(token);
            returned = true;
        } catch (const KsCancelSettledError &) {
            settled = true;
        } catch (const KsCancelledError &error) {
            cancelled = true;
            EXPECT_EQ(error.message(), QStringLiteral("Commit wc"));
        }
        EXPECT_EQ(returned, c.returns);
        EXPECT_EQ(settled, c.settled);
        EXPECT_EQ(cancelled, !c.returns && !c.settled);
        if (c.has_check) {
            EXPECT_EQ(seen_in_check, nullptr) << "the check's recovery must not run under the cancelled token";
        }
        // The check ran under no token, so this shows that the scope's token is put back
        // afterwards, on the throwing paths as well.
        EXPECT_EQ(ksCurrentCancelToken(), token);
        EXPECT_EQ(token->isCancelled(), !c.returns) << "a landed change goes on uncancelled";
        if (c.too_late) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.too_late)));
        } else {
            EXPECT_FALSE(log.contains(QStringLiteral("too late")));
        }
    }
}

} // namespace

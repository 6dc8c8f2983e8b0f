#include "foundation/ks_cancel.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(KsCancel, CallbacksRunOnceAndOnlyWhileRegistered) {
    auto token = std::make_shared<KsCancelToken>(QStringLiteral("Push"));
    int kept = 0, removed = 0;
    KsOnCancel keep(token, [&] { ++kept; });
    { KsOnCancel gone(token, [&] { ++removed; }); }
    token->cancel();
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
        KsCancelTokenPtr seen = outer;
        std::thread([&] { seen = ksCurrentCancelToken(); }).join();
        EXPECT_EQ(seen, nullptr);
    }
    EXPECT_EQ(ksCurrentCancelToken(), nullptr);
}

} // namespace

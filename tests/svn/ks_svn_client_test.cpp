// The library layer: canonical paths and URLs, the error chain, and the
// guard against a request inside a request.
#include "svn/ks_svn_client.h"

#include "tests/support/ks_svn_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

// Doubled slashes, "." components and a trailing slash drop out, and ".." takes away the component
// before it. A relative path is put under the current directory, which is why the expected values
// start with cwd. Blanks and letters outside ASCII stay as typed here, while the URL cases escape
// them. "/" keeps its one slash, because cutting it would leave an empty path.
TEST(SvnCanonical, LocalPaths) {
    const QString cwd = QDir::currentPath();
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {S("/tmp/wc/"), S("/tmp/wc")},
        {S("/tmp/wc/."), S("/tmp/wc")},
        {S("/tmp//wc/./sub/"), S("/tmp/wc/sub")},
        {S("/tmp/wc/a/../b"), S("/tmp/wc/b")},
        {S("."), cwd},
        {S("relative/file.txt"), cwd + S("/relative/file.txt")},
        {S("/tmp/my file.txt"), S("/tmp/my file.txt")},
        {S("/tmp/gr\u00fc\u00dfe.txt"), S("/tmp/gr\u00fc\u00dfe.txt")},
        {S("/"), S("/")},
    };
    for (const Case &c : cases) {
        KsSvnPath p = ksSvnCanonical(c.in);
        EXPECT_FALSE(p.isUrl()) << c.in.toStdString();
        EXPECT_EQ(p.text(), c.out) << c.in.toStdString();
    }
}

TEST(SvnCanonical, Urls) {
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {S("file:///tmp/repo/"), S("file:///tmp/repo")},
        {S("file:///tmp/repo/my file.txt"), S("file:///tmp/repo/my%20file.txt")},
        {S("file:///tmp/repo/my%20file.txt"), S("file:///tmp/repo/my%20file.txt")},
        {S("file:///tmp/repo/gr\u00fc\u00dfe"), S("file:///tmp/repo/gr%C3%BC%C3%9Fe")},
        {S("HTTPS://Example.COM:443/svn/"), S("https://example.com/svn")},
        {S("svn://127.0.0.1:3690/repo/./trunk"), S("svn://127.0.0.1/repo/trunk")},
    };
    for (const Case &c : cases) {
        KsSvnPath p = ksSvnCanonical(c.in);
        EXPECT_TRUE(p.isUrl()) << c.in.toStdString();
        EXPECT_EQ(p.text(), c.out) << c.in.toStdString();
    }
}

// The joined part is plain text and not URL text: a "%" in it is a character of the name and
// becomes "%25", so "a%b" gives "a%25b". A leading slash neither doubles the separator nor
// replaces the path of the root.
TEST(SvnCanonical, JoinEscapesEachComponent) {
    KsSvnPath root = ksSvnCanonical(S("file:///tmp/repo"));
    EXPECT_EQ(ksSvnUrlJoin(root, S("trunk/my file.txt")).text(), S("file:///tmp/repo/trunk/my%20file.txt"));
    EXPECT_EQ(ksSvnUrlJoin(root, S("/trunk/\u00e9t\u00e9")).text(), S("file:///tmp/repo/trunk/%C3%A9t%C3%A9"));
    EXPECT_EQ(ksSvnUrlJoin(root, S("a%b")).text(), S("file:///tmp/repo/a%25b"));
    EXPECT_EQ(ksSvnUrlDecoded(S("file:///tmp/repo/my%20file.txt")), S("file:///tmp/repo/my file.txt"));
    // A local path cannot be the base of a join, so this throws and does not return a path.
    EXPECT_THROW(ksSvnUrlJoin(ksSvnCanonical(S("/tmp")), S("x")), KsSvnError);
}

TEST(SvnCanonical, BadTextIsAnError) {
    EXPECT_THROW(ksSvnCanonical(QString()), KsSvnError);
    // A C string would end at the embedded NUL, so the library would be asked about "/tmp/a",
    // which is another path than the one given.
    EXPECT_THROW(ksSvnCanonical(S("/tmp/a") + QChar(0) + S("b")), KsSvnError);
}

TEST(SvnClient, ErrorCarriesTheChain) {
    ks_test::SvnRepoFixture repo;
    auto client = ksSvnMakeClient({}, repo.configDir());
    try {
        client->info(ksSvnCanonical(repo.repoUrl() + S("/no-such-file")), KsSvnRevision::head(), KsSvnDepth::Empty);
        // Reached only when info did not throw. A wrong answer fails the test here, so a missing
        // exception is not mistaken for success.
        FAIL() << "info of a missing path answered";
    } catch (const KsSvnError &e) {
        EXPECT_FALSE(e.message().isEmpty());
        // An assertion that ends the test, because front() on an empty chain is undefined. The
        // first entry of the chain has to be the same text as message().
        ASSERT_FALSE(e.details().empty());
        EXPECT_EQ(e.details().front().first, e.message());
        EXPECT_NE(e.code(), 0);
        EXPECT_EQ(e.typeName(), S("ClientError"));
    }
}

// The count the window tests read to tell that no library call ran on the
// GUI thread: a call made there counts, one from another thread not.
TEST(SvnClient, CallsMadeOnTheGuiThreadAreCounted) {
    ks_test::SvnRepoFixture repo;
    repo.commitFile(S("a.txt"), "one\n");
    auto client = ksSvnMakeClient({}, repo.configDir());
    const KsSvnPath url = ksSvnCanonical(repo.repoUrl() + S("/a.txt"));
    struct Case {
        const char *what;
        bool gui_thread;
        quint64 counted;
    };
    for (const Case &c : {Case{"from the GUI thread", true, 1}, Case{"from another thread", false, 0}}) {
        SCOPED_TRACE(c.what);
        // The count belongs to no single client and may already be above zero from earlier calls,
        // so the test compares the difference: 1 for a call made here, 0 for one made in the other
        // thread.
        const quint64 before = ksSvnCallsMadeOnGuiThread();
        QByteArray text;
        if (c.gui_thread) {
            text = client->cat(url, KsSvnRevision::head());
        } else {
            std::thread other([&] { text = client->cat(url, KsSvnRevision::head()); });
            // The lambda writes to text by reference, so the thread has to end before text and the
            // count are read.
            other.join();
        }
        EXPECT_EQ(text, QByteArray("one\n"));
        EXPECT_EQ(ksSvnCallsMadeOnGuiThread() - before, c.counted);
    }
}

// Status needs a working copy, so a URL ends in a KsSvnError even though this repository exists
// and can be reached.
TEST(SvnClient, WorkingCopyRequestOnAUrlIsRefused) {
    ks_test::SvnRepoFixture repo;
    auto client = ksSvnMakeClient({}, repo.configDir());
    EXPECT_THROW(client->status(ksSvnCanonical(repo.repoUrl())), KsSvnError);
}

TEST(SvnClient, NonCanonicalInputReachesTheLibraryCanonical) {
    // These abort the process when handed to the library as typed.
    ks_test::SvnRepoFixture repo;
    repo.commitFile(S("a.txt"), "a\n");
    auto client = ksSvnMakeClient({}, repo.configDir());
    // Three spellings of existing items: a trailing slash, a trailing "/." and a doubled slash.
    // Depth Empty asks for the item itself, hence exactly one record for the folder as well as for
    // the file.
    for (const QString &text : {repo.wcPath() + S("/"), repo.wcPath() + S("/."), repo.wcPath() + S("//a.txt")}) {
        auto infos = client->info(ksSvnCanonical(text), {}, KsSvnDepth::Empty);
        ASSERT_EQ(infos.size(), 1u) << text.toStdString();
        EXPECT_TRUE(infos.front().URL.startsWith(repo.repoUrl())) << infos.front().URL.toStdString();
    }
    auto log = client->log(ksSvnCanonical(repo.repoUrl() + S("/")), KsSvnRevision::head(), KsSvnRevision::ofNumber(0),
                           0, false, false);
    EXPECT_EQ(log.size(), 2u);  // r1 and r0
}

// Revert calls notify while it is still running, and the callback then asks the same client for a
// status. That inner request has to throw, and the outer one has to finish regardless.
TEST(SvnClient, ARequestInsideARequestIsRefused) {
    ks_test::SvnRepoFixture repo;
    repo.commitFile(S("a.txt"), "a\n");
    repo.write(S("a.txt"), "b\n");
    // The callbacks are handed over before the client exists, so the lambda reaches it through
    // this pointer, which is filled in before revert starts.
    KsSvnClient *outer = nullptr;
    bool refused = false;
    KsSvnCallbacks callbacks;
    callbacks.notify = [&](const KsSvnNotification &) {
        // The refusal is caught inside the callback. Otherwise it would leave notify and disturb
        // the revert, whose result is checked at the end.
        try {
            outer->status(ksSvnCanonical(repo.wcPath()));
        } catch (const KsSvnError &) {
            refused = true;
        }
    };
    auto client = ksSvnMakeClient(callbacks, repo.configDir());
    outer = client.get();
    client->revert(ksSvnCanonical(repo.wcPath() + S("/a.txt")), std::nullopt);
    EXPECT_TRUE(refused);
    EXPECT_EQ(repo.read(S("a.txt")), QByteArray("a\n"));
}

// No failure bits give no texts. Four bits give four texts in the order not yet valid, expired,
// host name, authority, so the size is asserted before the list is indexed.
TEST(SvnClient, TrustFailureTexts) {
    EXPECT_TRUE(ksSvnTrustFailureTexts(0).isEmpty());
    QStringList all = ksSvnTrustFailureTexts(ks_svn_ssl_notyetvalid | ks_svn_ssl_expired | ks_svn_ssl_cnmismatch |
                                             ks_svn_ssl_unknownca);
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(all[0].contains(S("not yet valid")));
    EXPECT_TRUE(all[1].contains(S("expired")));
    EXPECT_TRUE(all[2].contains(S("host name")));
    EXPECT_TRUE(all[3].contains(S("trusted authority")));
}

}  // namespace

#include "foundation/ks_url_mask.h"

#include "tests/support/ks_test_print.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char *input;
    const char *expected;
};

TEST(KsMaskUrls, MasksTheWholeUserInformation) {
    const MaskCase cases[] = {
        // A password with "@", "/" or a blank in it.
        {"https://user:p@ss@host/x.git", "https://********@host/x.git"},
        {"http://alice:pa/ss@host/", "http://********@host/"},
        {"http://alice:my pass@host/r", "http://********@host/r"},
        {"https://token@host:8443/r.git", "https://********@host:8443/r.git"},
        {"https://user:pw@[::1]:8080/r", "https://********@[::1]:8080/r"},
        {"svn+ssh://alice@svn.example.org/repo", "svn+ssh://********@svn.example.org/repo"},
        {"http://u:pw@host", "http://********@host"},
        // A password of digits before a "/": not a port.
        {"svn://alice:2024/secret@127.0.0.1:3690/repo", "svn://********@127.0.0.1:3690/repo"},
        {"http://u:12/34@x", "http://********@x"},
        {"https://alice:2024/secret@host/r/file@123", "https://********@host/r/file@123"},
        {"http://u:pw@host/x@y", "http://********@y"},
        // In the authority an "@" is never a peg revision.
        {"svn://alice:pw@123/repo", "svn://********@123/repo"},
        // Nothing to hide.
        {"https://host/x.git", "https://host/x.git"},
        {"http://[::1]:8080/r", "http://[::1]:8080/r"},
        {"https://host/tags/v1@2", "https://host/tags/v1@2"},
        {"file:///srv/repo@1", "file:///srv/repo@1"},
        // Peg revisions stay readable.
        {"svn://host/repo/file@123", "svn://host/repo/file@123"},
        {"svn://host/repo/file@HEAD", "svn://host/repo/file@HEAD"},
        {"svn://host/repo/file@BASE", "svn://host/repo/file@BASE"},
        {"svn://host/repo/file@COMMITTED", "svn://host/repo/file@COMMITTED"},
        {"svn://host/repo/file@PREV", "svn://host/repo/file@PREV"},
        {"svn://host/repo/file@{2024-01-31}", "svn://host/repo/file@{2024-01-31}"},
        {"svn://host/repo/dir@7/", "svn://host/repo/dir@7/"},
        {"svn://alice:pw@host/repo/file@HEAD", "svn://********@host/repo/file@HEAD"},
        // Any other "@" of a path may end a password: masked.
        {"https://host/~a@b/x", "https://********@b/x"},
        {"svn://host/repo/file@12ab", "svn://********@12ab"},
        {"svn://host/repo/file@HEADS", "svn://********@HEADS"},
        {"svn://host/repo/file@{2024-01-31", "svn://********@{2024-01-31"},
        {"git@host:team/r.git", "git@host:team/r.git"},
        {"no url at all: a@b", "no url at all: a@b"},
        {"://x@y", "://x@y"},
        {"", ""},
    };
    for (const MaskCase &c : cases)
        EXPECT_EQ(ksMaskUrls(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

TEST(KsMaskUrls, MasksEveryUrlOfAText) {
    const MaskCase cases[] = {
        {"Unable to connect to a repository at URL 'http://alice:s3cret-pw@127.0.0.1:9/repo/trunk'",
         "Unable to connect to a repository at URL 'http://********@127.0.0.1:9/repo/trunk'"},
        {"fatal: unable to access 'https://a:b@h1/r.git/': from http://c@h2/",
         "fatal: unable to access 'https://********@h1/r.git/': from http://********@h2/"},
        {"abort: http://alice:pw@host/r: No such file\nsecond line bob@example.org",
         "abort: http://********@host/r: No such file\nsecond line bob@example.org"},
        // An authority that cannot be read hides up to the line's last "@".
        {"pulling from http://al:pa/ss@host/r\n", "pulling from http://********@host/r\n"},
        {"clone git+https://u:p@host/x (quoted \"https://v:q@h/\")",
         "clone git+https://********@host/x (quoted \"https://********@h/\")"},
        // The lines a password of digits and "/" once leaked in.
        {"Checking out SVN repository svn://alice:2024/secret@127.0.0.1:3690/repo into /tmp/wc",
         "Checking out SVN repository svn://********@127.0.0.1:3690/repo into /tmp/wc"},
        {"Unable to connect to a repository at URL 'svn://alice:2024/secret@127.0.0.1:3690/repo'",
         "Unable to connect to a repository at URL 'svn://********@127.0.0.1:3690/repo'"},
        {"Cloning Hg repository http://alice:2024/secret@127.0.0.1:8000/ into /tmp/clone",
         "Cloning Hg repository http://********@127.0.0.1:8000/ into /tmp/clone"},
        {"HgCommandError: hg clone -- http://alice:2024/secret@127.0.0.1:8000/ /tmp/clone",
         "HgCommandError: hg clone -- http://********@127.0.0.1:8000/ /tmp/clone"},
        // Peg revisions before a quote or a blank, and a second URL after.
        {"svn: E160013: 'svn://host/repo/f@12' not found; see svn://host/repo/g@HEAD now",
         "svn: E160013: 'svn://host/repo/f@12' not found; see svn://host/repo/g@HEAD now"},
        {"from https://h1/r.git to http://c:2024/x@h2/", "from https://h1/r.git to http://********@h2/"},
    };
    for (const MaskCase &c : cases)
        EXPECT_EQ(ksMaskUrls(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

TEST(KsMaskPasswords, FindsThePasswordsOfTheUrlsGiven) {
    const struct {
        QStringList texts;
        QStringList passwords;
    } cases[] = {
        {{QStringLiteral("clone"), QStringLiteral("--"), QStringLiteral("svn://alice:2024/secret@127.0.0.1:1/repo")},
         {QStringLiteral("2024/secret")}},
        {{QStringLiteral("https://user:p@ss@host/x"), QStringLiteral("http://bob:pw@h/"),
          QStringLiteral("http://bob:pw@h2/")},
         {QStringLiteral("p@ss"), QStringLiteral("pw")}},
        // A user without a password, and no URL.
        {{QStringLiteral("https://token@host/r"), QStringLiteral("/tmp/clone")}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksUrlPasswords(c.texts), c.passwords) << c.texts.join(u' ').toStdString();
}

TEST(KsMaskPasswords, MasksThePlainAndEveryPercentEncodedFormWhereItStandsAsAPassword) {
    const struct {
        const char *password;
        const char *input;
        const char *expected;
    } cases[] = {
        // hg quotes the "@" it takes for a part of the path.
        {"2024/secret", "abort: repository svn://alice:2024/secret%40127.0.0.1:1/repo not found",
         "abort: repository svn://alice:********%40127.0.0.1:1/repo not found"},
        {"p@ss", "http://u:p%40ss@host/ and p%40ss again", "http://u:********@host/ and p%40ss again"},
        {"a/b c", "http://u:a%2Fb%20c@h/ http://u:a%2fb%20c%40h/ ssh://u:a/b%20c@h/",
         "http://u:********@h/ http://u:********%40h/ ssh://u:********@h/"},
        {"pässword", "https://bob:p%C3%A4ssword@h/ https://bob:p%c3%a4ssword%40h/",
         "https://bob:********@h/ https://bob:********%40h/"},
        // The same letters in another case stay.
        {"Secret", "http://u:secret@h/ SECRET", "http://u:secret@h/ SECRET"},
        // A short password is an ordinary word elsewhere in hg's lines.
        {"in",
         "pulling from http://bob:in@127.0.0.1:8000/\nsearching for changes in the repository\n"
         "abort: no changes found in http://bob:in%40127.0.0.1:8000/",
         "pulling from http://bob:********@127.0.0.1:8000/\nsearching for changes in the repository\n"
         "abort: no changes found in http://bob:********%40127.0.0.1:8000/"},
        // As a user, a host, a path, a port or plain text it stays.
        {"pw", "http://pw:pw@pw.example/pw and pw", "http://pw:********@pw.example/pw and pw"},
        {"80", "http://h:80/r and http://u:80@h:80/ port 80", "http://h:80/r and http://u:********@h:80/ port 80"},
        {"pw", "no URL: u:pw@host", "no URL: u:pw@host"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ksMaskPasswords(QString::fromUtf8(c.input), {QString::fromUtf8(c.password)}).toStdString(),
                  c.expected)
            << c.input;
}

}  // namespace

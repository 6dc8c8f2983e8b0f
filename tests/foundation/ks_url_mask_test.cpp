#include "foundation/ks_url_mask.h"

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
        // Nothing to hide.
        {"https://host/x.git", "https://host/x.git"},
        {"http://[::1]:8080/r", "http://[::1]:8080/r"},
        {"https://host/tags/v1@2", "https://host/tags/v1@2"},
        {"file:///srv/repo@1", "file:///srv/repo@1"},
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
    };
    for (const MaskCase &c : cases)
        EXPECT_EQ(ksMaskUrls(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

}  // namespace

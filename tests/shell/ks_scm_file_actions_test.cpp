// The one step that deletes an uncontrolled row from disk for every backend.
#include "shell/ks_scm_file_actions.h"

#include "tests/support/ks_log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

// Creates the parent folders too, so a case can name a deep path directly.
void makeFile(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed ASSERT leaves only this helper: the calling test records the failure and goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
}

TEST(KsScmDeleteFromDisk, FilesAndLinksGoFoldersOnlyWhenTheirGuardAllows) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    makeFile(root + S("/file.txt"));
    makeFile(root + S("/target/inside.txt"));
    // The link's relative target is resolved from the folder the link is in, so it leads to
    // root/target.
    ASSERT_EQ(::symlink("target", QFile::encodeName(root + S("/link")).constData()), 0);
    makeFile(root + S("/folder/deep/a.txt"));
    makeFile(root + S("/kept/b.txt"));
    makeFile(root + S("/free/deep/c.txt"));
    // A guard answers with the reason to keep the folder; an empty optional, as from the next one,
    // lets it be deleted.
    const KsScmFolderGuard keeps = [](const QString &) { return std::optional<QString>(S("something stays")); };
    const KsScmFolderGuard allows = [](const QString &) { return std::optional<QString>(); };
    const struct Case {
        const char *path;
        const KsScmFolderGuard *guard;
        const char *reason;  // none: gone
    } cases[] = {
        {"file.txt", nullptr, nullptr},
        // The link goes; what it leads to stays.
        {"link", nullptr, nullptr},
        {"folder", nullptr, "folder is a folder: only files are deleted from disk"},
        {"kept", &keeps, "something stays"},
        {"free", &allows, nullptr},
        {"no-such-file", nullptr, "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        KsLogCapture log;
        // A case without a guard passes an empty function, and a folder is then refused outright.
        const bool gone = ksScmDeleteFromDisk(root, S(c.path), c.guard ? *c.guard : KsScmFolderGuard());
        EXPECT_EQ(gone, !c.reason);
        const QFileInfo info(root + u'/' + S(c.path));
        // exists() follows links, so a link whose target had vanished would look gone; isSymLink()
        // sees the link itself.
        EXPECT_FALSE(gone && (info.exists() || info.isSymLink()));
        if (c.reason) {
            // A refusal logs exactly two error lines: which path failed, then why.
            EXPECT_EQ(log.at(KsLogLevel::Error), (QStringList{S("Error deleting %1").arg(S(c.path)), S(c.reason)}));
        }
    }
    // Success of the "link" case alone would not show that its target survived, so the files that
    // must remain are checked after all deletions.
    EXPECT_TRUE(QFileInfo::exists(root + S("/target/inside.txt")));
    EXPECT_TRUE(QFileInfo::exists(root + S("/folder/deep/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(root + S("/kept/b.txt")));
}

TEST(KsScmNestedWorkingCopyIn, FindsAnAdministrativeFolderAtAnyDepth) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    makeFile(root + S("/plain/a/b/c.txt"));
    makeFile(root + S("/svn/a/b/.svn/wc.db"));
    makeFile(root + S("/hg/.hg/store"));
    makeFile(root + S("/git/x/.git"));  // a worktree's file counts too
    const struct Case {
        const char *folder;
        const char *reason;
    } cases[] = {
        {"plain", nullptr},
        {"svn", "svn/a/b is a working copy of its own"},
        {"hg", "hg is a working copy of its own"},
        {"git", "git/x is a working copy of its own"},
    };
    for (const Case &c : cases) {
        // The first argument is where to search, the second the name the reason is built from:
        // searching root/svn reports "svn/a/b", without the temporary folder's path.
        const std::optional<QString> got = ksScmNestedWorkingCopyIn(root + u'/' + S(c.folder), S(c.folder));
        EXPECT_EQ(got.value_or(S("<none>")), c.reason ? S(c.reason) : S("<none>")) << c.folder;
    }
}

}  // namespace

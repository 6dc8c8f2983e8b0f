/*
 * Checks a walk over a folder tree that reports each entry with its parent folder, its path
 * relative to the root and whether it is a folder. One tree with several kinds of symbolic link is
 * walked under different options, and the whole result is compared as a map. The rule behind it is
 * that a linked folder is listed and entered unless that would lead into a loop or, by option, out
 * of the root. A root that cannot be listed must raise an error.
 */
#include "foundation/ks_tree_walk.h"

#include "foundation/ks_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

void touch(const QString &path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// path -> "folder|kind" as the walk reported them.
std::map<std::string, std::string> walk(const QString &root, const KsTreeWalkOptions &options) {
    std::map<std::string, std::string> seen;
    ksWalkTree(root, options, [&](QByteArrayView folder, QByteArrayView path, bool is_folder) {
        const std::string key = path.toByteArray().toStdString();
        // A path must be reported once; the map alone would hide a repeat by overwriting the
        // entry.
        EXPECT_EQ(seen.count(key), 0u) << key;
        // Entries directly below the root have an empty parent, so top.txt gives "|file" and
        // sub/deep gives "sub|folder".
        seen[key] = folder.toByteArray().toStdString() + (is_folder ? "|folder" : "|file");
    });
    return seen;
}

// A working copy with its own metadata folder, a loop back to the root, a
// link back up from below, a link out of the root, a link to a folder
// inside, a link to a file and a broken link.
TEST(TreeWalk, LinksLoopsAndTheTopEntryByOption) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/wc");
    const QString outside = dir.path() + QStringLiteral("/outside");
    for (const QString &folder : {root + QStringLiteral("/.meta"), root + QStringLiteral("/sub/deep"), outside})
        ASSERT_TRUE(QDir().mkpath(folder));
    touch(root + QStringLiteral("/.meta/config"));
    touch(root + QStringLiteral("/top.txt"));
    touch(root + QStringLiteral("/sub/deep/f"));
    touch(outside + QStringLiteral("/o.txt"));
    // The target is relative to the folder of the link, so "." leads back to the root, and ".." in
    // sub does the same.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), root + QStringLiteral("/loop")));
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), root + QStringLiteral("/sub/up")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(QStringLiteral("sub/deep"), root + QStringLiteral("/deep-link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("top.txt"), root + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), root + QStringLiteral("/broken")));

    // Entries expected under all three option sets. loop and sub/up appear as folders without
    // content, since entering them would never end. deep-link is entered although sub/deep is
    // walked too, and the broken link counts as a file.
    const std::map<std::string, std::string> common{
        {"top.txt", "|file"},
        {"sub", "|folder"},
        {"sub/deep", "sub|folder"},
        {"sub/deep/f", "sub/deep|file"},
        {"sub/up", "sub|folder"},
        {"loop", "|folder"},
        {"out", "|folder"},
        {"deep-link", "|folder"},
        {"deep-link/f", "deep-link|file"},
        {"file-link", "|file"},
        {"broken", "|file"},
    };
    struct Case {
        const char *what;
        KsTreeWalkOptions options;
        std::map<std::string, std::string> extra;
    };
    KsTreeWalkOptions skip_meta;
    skip_meta.skip_top_name = ".meta";
    KsTreeWalkOptions inside = skip_meta;
    // The link out is still listed with this option, but its content is not.
    inside.stay_inside = true;
    const Case cases[] = {
        {"everything", {}, {{".meta", "|folder"}, {".meta/config", ".meta|file"}, {"out/o.txt", "out|file"}}},
        {"without the metadata folder", skip_meta, {{"out/o.txt", "out|file"}}},
        {"never out of the working copy", inside, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> expected = common;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(walk(root, c.options), expected);
    }

    // Skipped only as a folder: a link or a file of that name is listed.
    QDir(root + QStringLiteral("/.meta")).removeRecursively();
    ASSERT_TRUE(QFile::link(QStringLiteral("sub"), root + QStringLiteral("/.meta")));
    KsTreeWalkOptions as_folder = skip_meta;
    as_folder.skip_top_only_as_folder = true;
    const auto listed = walk(root, as_folder);
    EXPECT_EQ(listed.count(".meta"), 1u);
    // Without the folder-only option the name is skipped whatever kind of entry it is.
    EXPECT_EQ(walk(root, skip_meta).count(".meta"), 0u);
}

TEST(TreeWalk, ARootThatIsNoFolderFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath(QStringLiteral("file")));
    for (const QString &root : {dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("file"))}) {
        try {
            walk(root, {});
            // Reached only if the walk did not throw. A missing root and a root that is a file
            // must both fail with a message that names the path.
            ADD_FAILURE() << root.toStdString();
        } catch (const KsError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("cannot list ") + root)) << e.message().toStdString();
        }
    }
}

}  // namespace

// A Subversion action that can change the working copy leaves the main
// window showing what svn says once it has ended, without another click: the
// tree's folders and the table's rows and letters against svn status, and
// one rescan of the project for it.
#include "tests/svn/ks_svn_window_support.h"
#include "tests/support/ks_shown_state.h"

#include <QFileInfo>

#include <map>

namespace {

using namespace ks_svn_window_test;

class SvnRescanAfter : public SvnMainWindow {
protected:
    // svn status -v as (status letter, path), the root left out.
    std::vector<std::pair<QChar, QString>> svnStatusAll() const {
        std::vector<std::pair<QChar, QString>> out;
        const QString text = QString::fromUtf8(repo.svn({S("status"), S("-v")}));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString path = line.split(u' ', Qt::SkipEmptyParts).last();
            if (path != u".")
                out.emplace_back(line[0], path);
        }
        return out;
    }
    // The rows of the root, as ks_test::shownFileRows gives them: svn's
    // letter in the second place, none for an unchanged file.
    QStringList expectedRows() const {
        QStringList out;
        for (const auto &[letter, path] : svnStatusAll()) {
            if (path.contains(u'/') || QFileInfo(repo.wcPath() + u'/' + path).isDir())
                continue;
            const QString letters = letter == u'?' ? S("?") : letter == u' ' ? S("|") : S("|") + letter;
            out << letters + u' ' + path;
        }
        out.sort();
        return out;
    }
    QStringList expectedFolders() const {
        QStringList paths;
        for (const auto &entry : svnStatusAll())
            paths << entry.second + (QFileInfo(repo.wcPath() + u'/' + entry.second).isDir() ? S("/.") : QString());
        return ks_test::foldersOf(paths);
    }
};

// Cleanup of a working copy changed outside since the last scan.
TEST_F(SvnRescanAfter, CleanupShowsWhatSvnSaysOnceItHasEnded) {
    repo.commitFile(S("a.txt"), "a\n");
    repo.commitFile(S("b.txt"), "b\n");
    repo.commitFile(S("sub/c.txt"), "c\n");
    openOn();
    repo.write(S("a.txt"), "changed outside\n");
    repo.write(S("n.txt"), "new\n");
    const ScmProjectPtr shown = project();
    ASSERT_TRUE(shown);
    const quint64 scans = shown->scansPublished();
    window->setFocusIsIn(S("tree"));
    window->updateEnableStates();
    QAction *cleanup = menuEntry(S("&Svn Actions"), S("Cleanup"));
    ASSERT_TRUE(cleanup);
    ASSERT_TRUE(cleanup->isEnabled());
    cleanup->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cleanup finished for svnp")); }));
    idle();
    EXPECT_EQ(svnStatus(S("a.txt")), S("M"));
    // As it is now, with no click or focus change since.
    EXPECT_EQ(ks_test::shownFileRows(*window->table_view->table_model), expectedRows());
    EXPECT_EQ(ks_test::shownFolders(*window->tree_model, rowOf(S("svnp"))), expectedFolders());
    EXPECT_EQ(shown->scansPublished() - scans, 1u);
}

}  // namespace

// The user guide: a page that stands alone, and whose quoted menu entries
// and diff-window tools are the ones the program builds.
#include "tests/shell/ks_mainwin_fixture.h"

#include "textviews/ks_diff_side_by_side_view.h"

#include "foundation/ks_platform.h"
#include "foundation/ks_platform_rules.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace Qt::Literals::StringLiterals;

QString guidePath() { return QStringLiteral(KS_SOURCE_DIR "/doc/scm-kestrum.html"); }

QDomDocument readGuide() {
    QDomDocument doc;
    QFile file(guidePath());
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << guidePath().toStdString();
        return doc;
    }
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(&file, &message, &line, &column))
        ADD_FAILURE() << "not well-formed at line " << line << ", column " << column << ": " << message.toStdString();
    return doc;
}

void collectElements(const QDomElement &element, std::vector<QDomElement> &out) {
    out.push_back(element);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        collectElements(child, out);
}

// Every element, in document order.
std::vector<QDomElement> allElements(const QDomDocument &doc) {
    std::vector<QDomElement> out;
    if (!doc.documentElement().isNull())
        collectElements(doc.documentElement(), out);
    return out;
}

// The texts of the elements carrying the class, white space made single.
QStringList quoted(const QDomDocument &doc, const QString &css_class) {
    QStringList out;
    for (const QDomElement &element : allElements(doc))
        if (element.attribute(u"class"_s).split(u' ').contains(css_class))
            out << element.text().simplified();
    return out;
}

// What the user sees: mnemonic markers dropped.
QString shown(QString text) { return text.remove(u'&'); }

TEST(UserGuide, IsOneWellFormedPageThatFetchesNothing) {
    const QDomDocument doc = readGuide();
    ASSERT_FALSE(doc.isNull());
    ASSERT_EQ(doc.documentElement().tagName(), u"html"_s);
    EXPECT_FALSE(doc.elementsByTagName(u"title"_s).isEmpty());

    std::set<QString> ids;
    QStringList links;
    for (const QDomElement &element : allElements(doc)) {
        const QString tag = element.tagName();
        EXPECT_FALSE(tag == u"script"_s || tag == u"link"_s || tag == u"img"_s || tag == u"iframe"_s ||
                     tag == u"object"_s || tag == u"embed"_s)
            << "element " << tag.toStdString();
        EXPECT_FALSE(element.hasAttribute(u"src"_s)) << "src in " << tag.toStdString();
        if (element.hasAttribute(u"id"_s)) {
            EXPECT_TRUE(ids.insert(element.attribute(u"id"_s)).second)
                << "id twice: " << element.attribute(u"id"_s).toStdString();
        }
        if (element.hasAttribute(u"href"_s))
            links << element.attribute(u"href"_s);
        const QString style = element.attribute(u"style"_s) + (tag == u"style"_s ? element.text() : QString());
        EXPECT_FALSE(style.contains(u"url("_s) || style.contains(u"@import"_s)) << tag.toStdString();
    }
    EXPECT_FALSE(links.isEmpty());
    for (const QString &link : std::as_const(links)) {
        ASSERT_TRUE(link.startsWith(u'#')) << "link out of the page: " << link.toStdString();
        EXPECT_TRUE(ids.count(link.mid(1))) << "link to nothing: " << link.toStdString();
    }
}

// Every letter the file table's Staged and Status columns show is explained
// in the guide's table of them.
TEST(UserGuide, TheStateLettersTableExplainsEveryLetterShown) {
    const QDomDocument doc = readGuide();
    const std::vector<QDomElement> elements = allElements(doc);
    auto heading = std::find_if(elements.begin(), elements.end(),
                                [](const QDomElement &e) { return e.attribute(u"id"_s) == u"state-letters"_s; });
    ASSERT_NE(heading, elements.end());
    auto table = std::find_if(heading, elements.end(), [](const QDomElement &e) { return e.tagName() == u"table"_s; });
    ASSERT_NE(table, elements.end());
    std::set<QString> explained;
    for (QDomElement row = table->firstChildElement(u"tr"_s); !row.isNull(); row = row.nextSiblingElement(u"tr"_s)) {
        const QDomNodeList codes = row.firstChildElement(u"td"_s).elementsByTagName(u"code"_s);
        for (int i = 0; i < codes.size(); ++i)
            explained.insert(codes.at(i).toElement().text());
    }
    // git's, Mercurial's and Subversion's letters as the backends show them.
    for (const QString &letter : {u"M"_s, u"A"_s, u"D"_s, u"R"_s, u"T"_s, u"U"_s, u"!"_s, u"I"_s, u"C"_s, u"G"_s,
                                  u"X"_s, u"~"_s})
        EXPECT_TRUE(explained.count(letter)) << letter.toStdString();
}

// Top-level menus the guide may quote. The shell's own are checked entry by
// entry against the main window built here; the backends' are built by their
// components, for which fakes stand in here, so only their titles are known.
const std::map<QString, bool> guide_menus = {
    {u"File"_s, true},         {u"View"_s, true},
    {u"Favorites"_s, true},    {u"Folder Actions"_s, true},
    {u"File Actions"_s, true}, {u"Project"_s, true},
    {u"Help"_s, true},         {u"Git Information"_s, false},
    {u"Git Actions"_s, false}, {u"Hg Information"_s, false},
    {u"Hg Actions"_s, false},  {u"Svn Information"_s, false},
    {u"Svn Actions"_s, false},
};

class UserGuideMenus : public MainWindowFixture {};

TEST_F(UserGuideMenus, EveryQuotedEntryIsInTheMenus) {
    recordingShell().meld = true;  // the View menu offers meld only when it is installed
    open();
    std::map<QString, QStringList> built;
    for (QAction *top : window->menuBar()->actions())
        if (top->menu())
            for (QAction *entry : top->menu()->actions())
                if (!entry->isSeparator())
                    built[shown(top->text())] << shown(entry->text());

    const QStringList quotes = quoted(readGuide(), u"menu"_s);
    int checked = 0;
    std::set<QString> menus_quoted;
    for (const QString &quote : quotes) {
        const QStringList path = quote.split(u" › "_s);
        ASSERT_EQ(path.size(), 2) << quote.toStdString();
        const auto known = guide_menus.find(path[0]);
        ASSERT_NE(known, guide_menus.end()) << "no such menu: " << quote.toStdString();
        menus_quoted.insert(path[0]);
        if (!known->second)
            continue;
        if (path[1] == u"Side by side diff"_s && !have_side_by_side())
            continue;
        ++checked;
        EXPECT_TRUE(built[path[0]].contains(path[1])) << "not in the menus: " << quote.toStdString();
    }
    // Every menu of the window is introduced somewhere in the guide.
    for (const auto &[menu, shell_menu] : guide_menus) {
        if (shell_menu) {
            EXPECT_TRUE(menus_quoted.count(menu)) << menu.toStdString();
        }
    }
    EXPECT_GE(checked, 20);
}

TEST_F(UserGuideMenus, MissingGuideIsReportedInTheLog) {
    const QString path = ks_platform::getDocUserGuide();
    if (QFileInfo::exists(path))
        GTEST_SKIP() << "the user guide is installed on this machine at " << path.toStdString();
    open();
    QAction *entry = menuEntry(u"&Help"_s, u"&User Guide…"_s);
    ASSERT_TRUE(entry);
    entry->trigger();
    EXPECT_TRUE(ksWaitFor([&] { return logged->has(u"Expected user guide %1 to exist"_s.arg(path)); }));
}

// Help › User Guide on a machine with no program to open the guide: one
// line, not an error, that says where the file is, for the user to open it.
TEST(UserGuideOpen, WithNothingToOpenItTheLogSaysWhereTheGuideIs) {
    struct Lines : ThreadSafeLogFacade {
        void log(KsLogLevel level, const QString &msg) override { lines.emplace_back(int(level), msg); }
        std::vector<std::pair<int, QString>> lines;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString guide = dir.path() + u"/scm-kestrum.html"_s;
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html/>");
    file.close();
    const struct {
        const char *name;
        bool opens;
        std::vector<std::pair<int, QString>> expected;
    } cases[] = {
        {"opened", true, {}},
        {"no program opens it",
         false,
         {{int(KsLogLevel::Warning), u"No program opens the user guide here: it is the file "_s + guide}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Lines log;
        QStringList asked;
        ksOpenUserGuide(log, guide, [&](const QUrl &url) {
            asked << url.toLocalFile();
            return c.opens;
        });
        EXPECT_EQ(asked, QStringList{guide});
        EXPECT_EQ(log.lines, c.expected);
    }
}

// The program run from its build (./ks run) finds the guide the build put
// beside it, before the installed place.
TEST(UserGuidePlace, TheBuiltProgramFindsTheGuideTheBuildPutBesideIt) {
    const QByteArray build = qgetenv("KS_BUILD_DIR");
    if (build.isEmpty())
        GTEST_SKIP() << "KS_BUILD_DIR does not name a build";
    KsUnixPlatform platform(ksSystemHost(), QStringLiteral(KS_DOC_DIR));
    platform.setupPlatformSpecific({u"Scm"_s, u"Kestrum"_s}, QFile::decodeName(build) + u"/scm-kestrum"_s);
    const QString guide = platform.getDocUserGuide();
    EXPECT_EQ(guide, QFile::decodeName(build) + u"/Documentation/scm-kestrum.html"_s);
    QFile built(guide), source(guidePath());
    ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << guide.toStdString();
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(built.readAll(), source.readAll());
}

TEST(UserGuideTools, EveryQuotedToolIsInTheSideBySideWindow) {
    QPointer<DiffSideBySideView> view =
        new DiffSideBySideView(u"diff"_s, {u"a"_s, u"b"_s}, u"old"_s, {u"a"_s, u"c"_s}, u"new"_s);
    QStringList tools;
    for (QAction *action : view->tool_bar_diff->actions())
        if (!action->isSeparator())
            tools << action->text();
    view->close();
    delete view;

    const QStringList quotes = quoted(readGuide(), u"tool"_s);
    EXPECT_EQ(quotes.size(), tools.size());
    for (const QString &quote : quotes)
        EXPECT_TRUE(tools.contains(quote)) << "no such tool: " << quote.toStdString();
}

}  // namespace

// The folder node the backends' trees share: the order its folders are
// listed in, which each backend chooses with its map, and the failures it
// reports in the backend's own words.

#include "shell/ks_scm_tree_node.h"

#include <QMap>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;
using Context = KsScmScanContext<ScmProject>;

// Sets no project, only its path and name, which is enough for nodes to work out their absolute
// paths.
std::shared_ptr<const Context> context() {
    auto c = std::make_shared<Context>();
    c->project_path = u"/work/p"_s;
    c->project_name = u"p"_s;
    return c;
}

// Lists its folders by name.
class SortedNode : public KsScmTreeNode<ScmProject, SortedNode, QMap> {
public:
    SortedNode(std::shared_ptr<const Context> context, QString name, QString path)
        : KsScmTreeNode(std::move(context), std::move(name), std::move(path)) {}
    // The tests here are about folders alone, so the node reports no files and no states.
    QStringList getAllFileNames() const override { return {}; }
    KsScmFileStatePtr getStatusEntry(const QString &) const override { return {}; }
};

// Lists its folders as they were added, and says in its own words that one
// is missing.
class AddedNode : public KsScmTreeNode<ScmProject, AddedNode, KsScmInsertionOrderedMap> {
public:
    AddedNode(std::shared_ptr<const Context> context, QString name, QString path)
        : KsScmTreeNode(std::move(context), std::move(name), std::move(path)) {}
    QStringList getAllFileNames() const override { return {}; }
    KsScmFileStatePtr getStatusEntry(const QString &) const override { return {}; }
    // The base class finds this through its Node parameter. The parameters come folder first, but
    // the text puts the name first: "." and "zz" give "no zz in .". SortedNode has no such
    // function and gets the shared wording.
    static QString missingFolderText(const QString &relative_path, const QString &name) {
        return u"no %1 in %2"_s.arg(name, relative_path);
    }
};

// Each name serves as the folder's name and also as its relative path, which is right because all
// of them sit directly under the root ".". An empty list gives a bare root.
template <typename Node>
std::shared_ptr<Node> treeOf(const QStringList &added) {
    auto root = std::make_shared<Node>(context(), u"p"_s, u"."_s);
    for (const QString &name : added)
        root->addFolder(name, std::make_shared<Node>(context(), name, name));
    return root;
}

// Returns a text even when nothing was thrown, so a missing failure shows up as a differing
// message. Exceptions of other types pass through to the test framework.
template <typename F>
QString failure(F &&f) {
    try {
        f();
    } catch (const KsError &e) {
        return e.message();
    }
    return u"no failure"_s;
}

QStringList names(const std::vector<ScmProjectTreeNodePtr> &nodes) {
    QStringList out;
    for (const auto &node : nodes)
        out.append(node->name());
    return out;
}

}  // namespace

TEST(KsScmInsertionOrderedMap, KeepsTheFirstPlaceOfEachKey) {
    struct Case {
        std::vector<std::pair<QString, int>> inserted;
        QStringList keys;
        std::vector<int> values;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{{u"b"_s, 1}, {u"a"_s, 2}, {u"c"_s, 3}}, {u"b"_s, u"a"_s, u"c"_s}, {1, 2, 3}},
        // Added again: the new value, in the old place.
        {{{u"b"_s, 1}, {u"a"_s, 2}, {u"b"_s, 3}}, {u"b"_s, u"a"_s}, {3, 2}},
        {{{u"x"_s, 1}, {u"x"_s, 2}, {u"x"_s, 3}}, {u"x"_s}, {3}},
    };
    for (const Case &c : cases) {
        // A new map for each case. In the third, inserting b=1, a=2, b=3 must leave the keys b, a
        // with the values 3, 2: the second b changes the value but does not move the key.
        KsScmInsertionOrderedMap<QString, int> map;
        for (const auto &[key, value] : c.inserted)
            map.insert(key, value);
        EXPECT_EQ(map.keys(), c.keys);
        EXPECT_EQ(map.size(), c.keys.size());
        // Iterating yields values, not pairs, in the same order as keys().
        EXPECT_EQ(std::vector<int>(map.begin(), map.end()), c.values);
        for (qsizetype i = 0; i < c.keys.size(); ++i) {
            EXPECT_TRUE(map.contains(c.keys[i]));
            EXPECT_EQ(map.value(c.keys[i]), c.values[size_t(i)]);
        }
        EXPECT_FALSE(map.contains(u"missing"_s));
        // An absent key gives a default-made value, 0 for int, so contains() is what tells it from
        // a stored 0.
        EXPECT_EQ(map.value(u"missing"_s), 0);
    }
}

// Both trees get b, a, c. The QMap tree lists a, b, c, and the other keeps b, a, c, for names and
// nodes alike.
TEST(KsScmTreeNode, ListsFoldersInTheOrderOfItsMap) {
    const QStringList added{u"b"_s, u"a"_s, u"c"_s};
    auto sorted = treeOf<SortedNode>(added);
    auto in_order = treeOf<AddedNode>(added);
    const QStringList by_name{u"a"_s, u"b"_s, u"c"_s};
    EXPECT_EQ(sorted->getAllFolderNames(), by_name);
    EXPECT_EQ(names(sorted->getAllFolderNodes()), by_name);
    EXPECT_EQ(in_order->getAllFolderNames(), added);
    EXPECT_EQ(names(in_order->getAllFolderNodes()), added);
    for (const QString &name : added) {
        EXPECT_TRUE(in_order->hasFolder(name));
        EXPECT_EQ(in_order->getFolder(name)->relativePath(), name);
        EXPECT_EQ(in_order->getFolder(name)->absolutePath(), u"/work/p/"_s + name);
        // Both lookups must return the very same node, not an equal copy.
        EXPECT_EQ(in_order->folderForBuilding(name), in_order->typedFolder(name));
    }
    // The root's "." is left out, so the result is not "/work/p/.".
    EXPECT_EQ(in_order->absolutePath(), u"/work/p"_s);
    EXPECT_FALSE(in_order->hasFolder(u"d"_s));
    // A missing folder gives null here, whereas getFolder() throws for one.
    EXPECT_FALSE(in_order->folderForBuilding(u"d"_s));
    // No project behind the context.
    EXPECT_FALSE(in_order->project());
}

TEST(KsScmTreeNode, FailuresInTheBackendsWords) {
    auto sorted = treeOf<SortedNode>({u"a"_s});
    auto in_order = treeOf<AddedNode>({u"a"_s});
    const QString needs = u"addFolder needs a name and a node"_s;
    // The node is valid here, so the empty name alone causes the failure.
    EXPECT_EQ(failure([&] { sorted->addFolder(QString(), treeOf<SortedNode>({})); }), needs);
    EXPECT_EQ(failure([&] { sorted->addFolder(u"x"_s, nullptr); }), needs);
    // AddedNode has words of its own only for a missing folder; this message is the shared one.
    EXPECT_EQ(failure([&] { in_order->addFolder(u"x"_s, nullptr); }), needs);
    EXPECT_EQ(failure([&] { sorted->getFolder(u"zz"_s); }), u"'.' has no folder 'zz'"_s);
    EXPECT_EQ(failure([&] { in_order->getFolder(u"zz"_s); }), u"no zz in ."_s);
    // The refused call left nothing behind under its name.
    EXPECT_FALSE(sorted->hasFolder(u"x"_s));
}

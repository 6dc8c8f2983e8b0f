#include "foundation/ks_xmlscheme.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A small scheme of its own, so the engine is tested apart from the records.
class Leaf : public PreferencesNode {
public:
    std::optional<QString> label;
    std::optional<int> count;
    QString note = u"initial"_s;
    KS_PREF_NODE(Leaf)
};

const KsPrefFields &Leaf::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"label"_s, &Leaf::label, ksTextConverter()),
        ksAttr(u"count"_s, &Leaf::count, ksIntConverter()),
        ksAttr(u"note"_s, &Leaf::note, ksTextConverter()),
    });
    return fields;
}

class Item : public PreferencesNode {
public:
    explicit Item(QString key_) : key(std::move(key_)) {}
    QString key;
    std::optional<QString> value;
    KS_PREF_NODE(Item)
};

const KsPrefFields &Item::nodeFields() {
    static const KsPrefFields fields({ksAttr(u"value"_s, &Item::value, ksTextConverter())}, {},
                                     ksKey(u"key"_s, &Item::key));
    return fields;
}

class Items : public PreferencesMapNode {
public:
    KS_PREF_NODE(Items)
};

const KsPrefFields &Items::nodeFields() {
    static const KsPrefFields fields;
    return fields;
}

class Root : public PreferencesNode {
public:
    std::shared_ptr<Leaf> leaf;
    std::shared_ptr<Items> items;
    int finalised = 0;
    void finaliseNode() override { ++finalised; }
    KS_PREF_NODE(Root)
};

const KsPrefFields &Root::nodeFields() {
    static const KsPrefFields fields({}, {ksChild(u"leaf"_s, &Root::leaf), ksChild(u"all_items"_s, &Root::items)});
    return fields;
}

// root: leaf (default label "dflt"), items/item keyed by key, a bare element
// with no class fields of its own (attributes kept by name), and an optional
// element that is not made by default.
SchemeNodePtr testScheme() {
    auto root = SchemeNode::make(ksFactory<Root>(), u"root"_s);
    root << SchemeNode::make(ksFactory<Leaf>(), u"leaf"_s, {.default_attributes = {{u"label"_s, u"dflt"_s}}})
         << (SchemeNode::make(ksFactory<Items>(), u"items"_s, {.store_as = u"all_items"_s})
             << SchemeNode::make(ksFactory<Item>(), u"item"_s, {.key_attribute = u"key"_s}))
         << SchemeNode::make(
                ksFactory<PreferencesNode>(), u"bare"_s,
                {.all_attribute_info = std::vector<KsPrefAttribute>{{u"zeta"_s}, {u"alpha"_s, ksIntConverter()}}})
         << SchemeNode::make(ksFactory<Leaf>(), u"optional"_s, {.make_default = false});
    return root;
}

std::shared_ptr<Root> loadRoot(XmlPreferences &xml, const QString &text) {
    return std::dynamic_pointer_cast<Root>(xml.loadString(text));
}

QString written(const XmlPreferences &xml, const PreferencesNode &node) {
    return QString::fromUtf8(xml.saveToBytes(node));
}

TEST(XmlScheme, SchemeConstructionRules) {
    auto keyed = SchemeNode::make(ksFactory<Item>(), u"item"_s, {.key_attribute = u"key"_s});
    EXPECT_TRUE(keyed->element_plurality);
    EXPECT_FALSE(keyed->make_default);
    ASSERT_EQ(keyed->all_attribute_info.size(), 1u);  // taken from the class
    EXPECT_EQ(keyed->all_attribute_info[0].name, u"value"_s);

    try {
        SchemeNode::make(ksFactory<Item>(), u"item"_s,
                         {.all_attribute_info = std::vector<KsPrefAttribute>{{u"key"_s}}, .key_attribute = u"key"_s});
        FAIL() << "key among the attributes";
    } catch (const SchemeError &e) {
        EXPECT_EQ(e.message(), u"must not put key_attribute in all_attribute_info"_s);
    }

    auto collection = SchemeNode::make(ksFactory<Items>(), u"items"_s);
    try {
        collection << SchemeNode::make(ksFactory<Item>(), u"item"_s,
                                       {.key_attribute = u"key"_s, .collection_name = u"x"_s});
        FAIL() << "collection name under a collection node";
    } catch (const SchemeError &e) {
        EXPECT_EQ(e.message(), u"collection_name cannot be set if parent is a collection node."_s);
    }
    collection << keyed;
    EXPECT_EQ(keyed->collection_name, u"data"_s);
    EXPECT_EQ(keyed->parent_node, collection.get());

    // Plural children of a plain node take their store name as collection.
    auto plain = SchemeNode::make(ksFactory<Root>(), u"r"_s);
    auto plural =
        SchemeNode::make(ksFactory<Item>(), u"entry"_s, {.key_attribute = u"key"_s, .store_as = u"entries"_s});
    plain << plural;
    EXPECT_EQ(plural->collection_name, u"entries"_s);

    // a << b << c: siblings; a << (b << c): nested; a later name replaces.
    auto a = SchemeNode::make(ksFactory<Root>(), u"a"_s);
    auto b = SchemeNode::make(ksFactory<Root>(), u"b"_s);
    auto c = SchemeNode::make(ksFactory<Leaf>(), u"c"_s);
    a << b << c;
    EXPECT_EQ(a->childNames(), (QStringList{u"b"_s, u"c"_s}));
    auto d = SchemeNode::make(ksFactory<Root>(), u"d"_s);
    auto e = SchemeNode::make(ksFactory<Leaf>(), u"e"_s);
    a << (d << e);
    EXPECT_EQ(a->childNames(), (QStringList{u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_EQ(d->childNames(), QStringList{u"e"_s});
    auto b2 = SchemeNode::make(ksFactory<Leaf>(), u"b"_s);
    a << b2;
    EXPECT_EQ(a->childNames(), (QStringList{u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_EQ(a->child(u"b"_s), b2);

    XmlPreferences xml(Scheme{keyed});
    EXPECT_THROW(xml.defaultNode(), SchemeError);
}

TEST(XmlScheme, WritesTheFixedLayout) {
    XmlPreferences xml(Scheme{testScheme()});
    auto root = std::dynamic_pointer_cast<Root>(xml.defaultNode());
    ASSERT_TRUE(root);
    root->leaf->count = 3;
    root->leaf->note = QString();  // empty text: an empty value
    for (const char16_t *key : {u"beta", u"Zed", u"alpha", u"b"}) {
        auto item = std::make_shared<Item>(QString::fromUtf16(key));
        item->value = u"v-"_s + item->key;
        root->items->setItem(item->key, item);
    }
    root->items->get(u"b"_s)->setAttr(u"value"_s, std::any());  // none: left out
    auto bare = root->getChildNode(u"bare"_s);
    bare->setAttr(u"zeta"_s, std::any(u"z"_s));
    bare->setAttr(u"alpha"_s, std::any(7));

    const QString expected =
        u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<root>\n"
        "    <bare alpha=\"7\" zeta=\"z\"/>\n"
        "    <items>\n"
        "        <item key=\"Zed\" value=\"v-Zed\"/>\n"
        "        <item key=\"alpha\" value=\"v-alpha\"/>\n"
        "        <item key=\"b\"/>\n"
        "        <item key=\"beta\" value=\"v-beta\"/>\n"
        "    </items>\n"
        "    <leaf count=\"3\" label=\"dflt\" note=\"\"/>\n"
        "</root>\n"_s;
    EXPECT_EQ(written(xml, *root), expected);

    // An empty collection: opening and closing tag lines; a leaf without
    // attributes is still self-closing.
    auto empty = std::dynamic_pointer_cast<Root>(xml.defaultNode());
    empty->leaf->label.reset();
    empty->leaf->note = u"n"_s;
    empty->setChildNode(u"bare"_s, nullptr);
    EXPECT_EQ(written(xml, *empty),
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<root>\n"
              "    <items>\n"
              "    </items>\n"
              "    <leaf note=\"n\"/>\n"
              "</root>\n"_s);
}

TEST(XmlScheme, QuotesAndEscapesValues) {
    struct Case {
        QString value;
        QString quoted;
    };
    const Case cases[] = {
        {u"a & b <c> d"_s, u"\"a &amp; b &lt;c&gt; d\""_s},
        {u"line\nnext\r\ttab"_s, u"\"line&#10;next&#13;&#9;tab\""_s},
        {u"say \"hi\""_s, u"'say \"hi\"'"_s},
        {u"it's"_s, u"\"it's\""_s},
        {u"both ' and \""_s, u"\"both ' and &quot;\""_s},
        {u"  spaced  "_s, u"\"  spaced  \""_s},
        {u"True"_s, u"\"True\""_s},
    };
    XmlPreferences xml(Scheme{testScheme()});
    for (const auto &c : cases) {
        auto root = std::dynamic_pointer_cast<Root>(xml.defaultNode());
        root->leaf->label = c.value;
        const QString text = written(xml, *root);
        EXPECT_TRUE(text.contains(u"label="_s + c.quoted)) << text.toStdString();
        auto back = loadRoot(xml, text);
        EXPECT_EQ(back->leaf->label, c.value) << c.value.toStdString();
    }
}

// Texts XML 1.0 cannot carry must still give a file that reads back to the
// same texts, in values and in keys.
TEST(XmlScheme, TextsXmlCannotCarryRoundTrip) {
    const QString values[] = {
        QString(QChar(0x01)),
        u"nul"_s + QChar(0x00) + u"inside"_s,
        u"esc"_s + QChar(0x1b) + u"[0m"_s,
        QString(QChar(0x1f)) + QChar(0x7f),
        QString(QChar(0xfffe)) + QChar(0xffff),
        u"high "_s + QChar(0xd800) + u" alone"_s,
        u"low "_s + QChar(0xdc00),
        QString(QChar(0xe000)),
        QString(QChar(0xe000)) + u"0041"_s,
        u"pair \U0001F600 kept"_s,
        u"tab\tand\nline"_s,
    };
    XmlPreferences xml(Scheme{testScheme()});
    for (const QString &value : values) {
        auto root = std::dynamic_pointer_cast<Root>(xml.defaultNode());
        root->leaf->label = value;
        auto item = std::make_shared<Item>(value);
        item->value = value;
        root->items->setItem(value, item);
        const QByteArray bytes = xml.saveToBytes(*root);
        QDomDocument check;
        QString message;
        EXPECT_TRUE(check.setContent(bytes, &message)) << message.toStdString();
        auto back = std::dynamic_pointer_cast<Root>(xml.loadBytes(bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->leaf->label, value);
        ASSERT_TRUE(back->items->contains(value));
        EXPECT_EQ(std::static_pointer_cast<Item>(back->items->getItem(value))->value, value);
    }
}

TEST(XmlScheme, LoadsByTheScheme) {
    XmlPreferences xml(Scheme{testScheme()});
    const QString text =
        u"<?xml version=\"1.0\"?>\n"
        "<anything>\n"
        "  <!-- a comment -->\n"
        "  <?pi ignored?>\n"
        "  text between\n"
        "  <leaf count=\"1\" unknown=\"x\"/>\n"
        "  <leaf count=\"2\"><nested/></leaf>\n"
        "  <unknown><leaf count=\"99\"/></unknown>\n"
        "  <items>\n"
        "    <item key=\"k\" value=\"first\"/>\n"
        "    <item key=\"\" value=\"empty key\"/>\n"
        "    <item key=\"k\" value=\"second\"/>\n"
        "    <stray key=\"s\"/>\n"
        "  </items>\n"
        "  <optional label=\"set\"/>\n"
        "</anything>\n"_s;
    auto root = loadRoot(xml, text);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->finalised, 1);
    // The later single element wins; an element that lacks attributes keeps
    // the class's initial values, not the scheme's default attributes.
    EXPECT_EQ(root->leaf->count, 2);
    EXPECT_EQ(root->leaf->label, std::nullopt);
    EXPECT_EQ(root->leaf->note, u"initial"_s);
    ASSERT_EQ(root->items->size(), 2);
    EXPECT_EQ(std::static_pointer_cast<Item>(root->items->getItem(u"k"_s))->value, u"second"_s);
    EXPECT_EQ(root->items->keys(), (QStringList{u"k"_s, u""_s}));
    EXPECT_TRUE(root->getChildNode(u"optional"_s));
    // Absent elements with the default flag are made by default.
    EXPECT_TRUE(root->getChildNode(u"bare"_s));

    // Unknown elements and attributes vanish at the next write; an absent
    // optional element stays none.
    const QString out = written(xml, *root);
    EXPECT_FALSE(out.contains(u"unknown"_s));
    EXPECT_FALSE(out.contains(u"stray"_s));
    EXPECT_FALSE(out.contains(u"nested"_s));
    auto without = loadRoot(xml, u"<r/>"_s);
    EXPECT_EQ(without->getChildNode(u"optional"_s), nullptr);
    EXPECT_EQ(without->leaf->label, u"dflt"_s);
}

TEST(XmlScheme, LoadFailures) {
    XmlPreferences xml(Scheme{testScheme()});
    struct Case {
        const char *name;
        QByteArray bytes;
        QString message;  // empty: only the parser's own wording, with its position
    };
    const Case cases[] = {
        {"empty file", QByteArray(), QString()},
        {"not well-formed", "<root><leaf></root>", QString()},
        {"two roots", "<root/><root/>", QString()},
        {"missing key", "<root><items><item value=\"v\"/></items></root>",
         u"Element item missing mandated attribute key"_s},
        {"not UTF-8", "<root><leaf label=\"caf\xe9\"/></root>", u"text is not UTF-8: byte 0xe9 at offset 22"_s},
        {"overlong UTF-8", "<root><leaf label=\"\xc0\xaf\"/></root>", u"text is not UTF-8: byte 0xc0 at offset 19"_s},
        {"integer rejected", "<root><leaf count=\"12x\"/></root>",
         u"invalid literal for an integer with base 10: '12x'"_s},
        {"integer too big", "<root><leaf count=\"99999999999\"/></root>",
         u"invalid literal for an integer with base 10: '99999999999'"_s},
        {"control character reference", "<root><leaf label=\"&#1;\"/></root>", QString()},
    };
    for (const auto &c : cases) {
        try {
            xml.loadBytes(c.bytes);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ParseError &e) {
            if (c.message.isEmpty())
                EXPECT_TRUE(e.message().contains(u"line "_s)) << c.name << ": " << e.message().toStdString();
            else
                EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }

    QTemporaryDir dir;
    EXPECT_THROW(xml.load(dir.filePath(u"missing.xml"_s)), PreferencesFileError);
    EXPECT_THROW(xml.load(dir.path()), PreferencesFileError);

    // A byte-order mark is not a fault.
    auto root = std::dynamic_pointer_cast<Root>(xml.loadBytes("\xEF\xBB\xBF<root><leaf count=\"4\"/></root>"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->leaf->count, 4);
}

TEST(XmlScheme, SaveAndLoadFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"p.xml"_s);
    XmlPreferences xml(Scheme{testScheme()});
    auto root = std::dynamic_pointer_cast<Root>(xml.defaultNode());
    root->leaf->label = u"gr\u00fc\u00df"_s;
    xml.saveAs(*root, file);
    EXPECT_EQ(xml.filename, file);
    auto back = std::dynamic_pointer_cast<Root>(xml.load(file));
    EXPECT_EQ(back->leaf->label, u"gr\u00fc\u00df"_s);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("gr\xc3\xbc\xc3\x9f"));
}

TEST(XmlScheme, MapNodeOperations) {
    Items map;
    auto node = [](const char16_t *key) { return std::make_shared<Item>(QString::fromUtf16(key)); };
    map.setItem(u"b"_s, node(u"b"));
    map.setItem(u"a"_s, node(u"a"));
    map.setItem(u"C"_s, node(u"C"));
    auto replacement = node(u"b");
    map.setItem(u"b"_s, replacement);  // keeps its place
    EXPECT_EQ(map.keys(), (QStringList{u"b"_s, u"a"_s, u"C"_s}));
    EXPECT_EQ(map.values().front(), replacement);
    QStringList sorted;
    for (const auto &item : map.getChildNodeMap(u"data"_s))
        sorted << item.first;
    EXPECT_EQ(sorted, (QStringList{u"C"_s, u"a"_s, u"b"_s}));

    auto fallback = node(u"f");
    EXPECT_EQ(map.get(u"zz"_s, fallback), fallback);
    EXPECT_EQ(map.setdefault(u"a"_s, fallback), map.get(u"a"_s));
    EXPECT_EQ(map.setdefault(u"new"_s, fallback), fallback);
    EXPECT_EQ(map.popitem().first, u"new"_s);
    EXPECT_EQ(map.pop(u"zz"_s, fallback), fallback);
    EXPECT_THROW(map.pop(u"zz"_s), SchemeError);
    EXPECT_THROW(map.getItem(u"zz"_s), SchemeError);
    map.pop(u"b"_s);
    EXPECT_EQ(map.keys(), (QStringList{u"a"_s, u"C"_s}));
    EXPECT_TRUE(map.contains(u"C"_s));  // the index follows the removal

    Items other;
    other.update(map.copy());
    EXPECT_EQ(other.keys(), (QStringList{u"a"_s, u"C"_s}));
    map.clear();
    EXPECT_EQ(map.size(), 0);
    EXPECT_THROW(map.popitem(), SchemeError);
}

TEST(XmlScheme, PathConverter) {
    struct Case {
        QString text;
        QString value;
    };
    const Case cases[] = {
        {u""_s, u"."_s},
        {u"."_s, u"."_s},
        {u"/"_s, u"/"_s},
        {u"a//b/"_s, u"a/b"_s},
        {u"./a/./b"_s, u"a/b"_s},
        {u"/home/u/../w"_s, u"/home/u/../w"_s},
        {u"back\\slash"_s, u"back\\slash"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::any_cast<QString>(ksPathConverter().fromText(c.text)), c.value) << c.text.toStdString();
    EXPECT_EQ(ksPathConverter().toText(std::any(QString())), QString());
    EXPECT_TRUE(ksPrefPathEqual(u"/w/a/"_s, u"/w//a"_s));
    EXPECT_FALSE(ksPrefPathEqual(u"/w/A"_s, u"/w/a"_s));
    EXPECT_FALSE(ksPrefPathEqual(u"."_s, std::nullopt));
    EXPECT_TRUE(ksPrefPathEqual(std::nullopt, std::nullopt));
}

TEST(XmlScheme, IntegerReader) {
    EXPECT_EQ(ksPrefParseInt(u" 42 "_s), 42);
    EXPECT_EQ(ksPrefParseInt(u"-7"_s), -7);
    EXPECT_EQ(ksPrefParseInt(u"fF"_s, 16), 255);
    for (const QString &bad : {u""_s, u"-"_s, u"1.5"_s, u"0x10"_s, u"1 2"_s})
        EXPECT_THROW(ksPrefParseInt(bad), PrefValueError) << bad.toStdString();
    EXPECT_THROW(ksPrefParseInt(u"g0"_s, 16), PrefValueError);
}

}  // namespace

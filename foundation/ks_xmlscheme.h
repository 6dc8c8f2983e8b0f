#pragma once
// The preferences file engine. A scheme of elements says which node class
// holds each element, which attributes it has and how their texts become
// values, whether it occurs once or many times (keyed), and under which field
// of its parent the node is stored. A document is loaded into a tree of nodes
// and written back in one fixed layout.

#include "foundation/ks_error.h"

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// The document cannot be loaded: bad XML, a missing key, text that is not
// UTF-8, a value its converter rejects.
KS_DECLARE_ERROR(ParseError, KsError);
// A scheme or node used against its rules: a programming error.
KS_DECLARE_ERROR(SchemeError, KsError);
// A converter rejects a text.
KS_DECLARE_ERROR(PrefValueError, KsError);
// A preferences file cannot be opened, read, written or renamed.
KS_DECLARE_ERROR(PreferencesFileError, KsError);

class PreferencesNode;
using PreferencesNodePtr = std::shared_ptr<PreferencesNode>;

// Attribute text to value and back. A value of none is an empty std::any.
struct KsPrefConverter {
    std::function<std::any(const QString &)> fromText;  // throws PrefValueError
    std::function<QString(const std::any &)> toText;

    template <class T>
    static KsPrefConverter of(T (*from)(const QString &), QString (*to)(const T &)) {
        return {[from](const QString &text) { return std::any(from(text)); },
                [to](const std::any &value) { return to(std::any_cast<const T &>(value)); }};
    }
};

// The engine's converters: text (QString as it is), integer (int, decimal),
// path (QString in Qt's form, read from and written in the platform's native
// form; an empty text reads as "."), bytes (QByteArray, read and written as
// UTF-8 text).
const KsPrefConverter &ksTextConverter();
const KsPrefConverter &ksIntConverter();
const KsPrefConverter &ksPathConverter();
const KsPrefConverter &ksBytesConverter();

// The integer reader, also used for other bases; fails with PrefValueError.
int ksPrefParseInt(const QString &text, int base = 10);

// Paths as the lookups compare them: separators in Qt's form, repeated
// separators, "." components and a trailing separator dropped, empty as ".".
QString ksPrefPathNormal(const QString &path);
// Equality as the platform's file names compare (ignoring case on Windows).
bool ksPrefPathEqual(const std::optional<QString> &a, const std::optional<QString> &b);
// A key for maps over paths, equal exactly when ksPrefPathEqual holds.
std::optional<QString> ksPrefPathKey(const std::optional<QString> &path);

// Attribute texts that XML 1.0 cannot carry (most control characters, lone
// surrogates, U+FFFE, U+FFFF) are written with a private escape that the
// reader undoes, so every value survives the round trip.
QString ksPrefEncodeText(const QString &text);
QString ksPrefDecodeText(const QString &text);

// The field table of one node class: how the engine reaches the fields that
// hold the element's attributes (in declaration order: the class's
// xml_attribute_info), its key and its single children.
class KsPrefFields {
public:
    struct Attr {
        QString name;
        KsPrefConverter converter;
        std::function<std::any(const PreferencesNode &)> get;
        std::function<void(PreferencesNode &, std::any)> set;
    };
    struct Child {
        QString name;
        std::function<PreferencesNodePtr(const PreferencesNode &)> get;
        std::function<void(PreferencesNode &, PreferencesNodePtr)> set;
    };

    KsPrefFields() = default;
    explicit KsPrefFields(std::vector<Attr> attributes, std::vector<Child> children = {},
                          std::optional<Attr> key = std::nullopt);

    const std::vector<Attr> &attributes() const { return m_attributes; }
    const std::optional<Attr> &key() const { return m_key; }
    const Attr *findAttr(const QString &name) const;  // the key included
    const Child *findChild(const QString &name) const;

private:
    std::vector<Attr> m_attributes;
    std::vector<Child> m_children;
    std::optional<Attr> m_key;
};

template <class T>
inline constexpr bool ksIsOptional = false;
template <class T>
inline constexpr bool ksIsOptional<std::optional<T>> = true;

// One attribute field. A std::optional field holds none; a plain field always
// holds a value (its initial value until the document sets another).
template <class N, class T>
KsPrefFields::Attr ksAttr(const QString &name, T N::*member, const KsPrefConverter &converter) {
    auto get = [member](const PreferencesNode &node) -> std::any {
        const T &field = static_cast<const N &>(node).*member;
        if constexpr (ksIsOptional<T>)
            return field ? std::any(*field) : std::any();
        else
            return std::any(field);
    };
    auto set = [member, name](PreferencesNode &node, std::any value) {
        T &field = static_cast<N &>(node).*member;
        if constexpr (ksIsOptional<T>) {
            if (!value.has_value())
                field.reset();
            else
                field = std::any_cast<typename T::value_type>(std::move(value));
        } else {
            if (!value.has_value())
                throw SchemeError(QStringLiteral("attribute %1 cannot be none").arg(name));
            field = std::any_cast<T>(std::move(value));
        }
    };
    return {name, converter, std::move(get), std::move(set)};
}

// The key field (always text).
template <class N>
KsPrefFields::Attr ksKey(const QString &name, QString N::*member) {
    return ksAttr(name, member, ksTextConverter());
}

// One single-child field, named as the child's store_as.
template <class N, class C>
KsPrefFields::Child ksChild(const QString &name, std::shared_ptr<C> N::*member) {
    auto get = [member](const PreferencesNode &node) -> PreferencesNodePtr {
        return static_cast<const N &>(node).*member;
    };
    auto set = [member, name](PreferencesNode &node, PreferencesNodePtr child) {
        auto typed = std::dynamic_pointer_cast<C>(child);
        if (child && !typed)
            throw SchemeError(QStringLiteral("child %1 is made by the wrong node class").arg(name));
        static_cast<N &>(node).*member = std::move(typed);
    };
    return {name, std::move(get), std::move(set)};
}

// Declares a node class's field table; define T::nodeFields() in the source.
#define KS_PREF_NODE(Class)                  \
    static const KsPrefFields &nodeFields(); \
    const KsPrefFields &fields() const override { return Class::nodeFields(); }

// Keyed nodes in insertion order (document order after a load); a node set
// under an existing key keeps that key's place.
class KsNodeDict {
public:
    using Item = std::pair<QString, PreferencesNodePtr>;

    qsizetype size() const { return qsizetype(m_items.size()); }
    bool empty() const { return m_items.empty(); }
    bool contains(const QString &key) const { return m_index.contains(key); }
    PreferencesNodePtr get(const QString &key) const;  // null when absent
    void set(const QString &key, PreferencesNodePtr node);
    PreferencesNodePtr take(const QString &key);  // null when absent
    void clear();
    const std::vector<Item> &items() const { return m_items; }
    std::vector<Item> sortedItems() const;  // ascending key, by character code

private:
    std::vector<Item> m_items;
    QHash<QString, qsizetype> m_index;
};

// Base of every node class. Fields the class table does not name (records
// added by other parts to an existing element) are kept by name.
class PreferencesNode {
public:
    PreferencesNode() = default;
    virtual ~PreferencesNode() = default;
    PreferencesNode(const PreferencesNode &) = delete;
    PreferencesNode &operator=(const PreferencesNode &) = delete;

    static const KsPrefFields &nodeFields();
    virtual const KsPrefFields &fields() const { return nodeFields(); }

    void setAttr(const QString &name, std::any value);
    std::any getAttr(const QString &name) const;

    void setChildNode(const QString &name, PreferencesNodePtr node);
    PreferencesNodePtr getChildNode(const QString &name) const;  // null when unset
    template <class T>
    std::shared_ptr<T> child(const QString &name) const {
        return std::dynamic_pointer_cast<T>(getChildNode(name));
    }

    virtual void setChildNodeMap(const QString &collection_name, const QString &key, PreferencesNodePtr node);
    // The collection's nodes ordered by key, ascending by character code.
    virtual std::vector<KsNodeDict::Item> getChildNodeMap(const QString &collection_name) const;

    // Runs once after the node's attributes and children are all set.
    virtual void finaliseNode() {}

private:
    std::map<QString, std::any> m_other_attributes;
    std::map<QString, PreferencesNodePtr> m_other_children;
    std::map<QString, KsNodeDict> m_other_collections;
};

// A node whose keyed children live in `data`.
class PreferencesCollectionNode : public PreferencesNode {
public:
    KsNodeDict data;

    qsizetype size() const { return data.size(); }
    bool contains(const QString &key) const { return data.contains(key); }
    PreferencesNodePtr getItem(const QString &key) const;  // the key must exist
    void setItem(const QString &key, PreferencesNodePtr node);
    void delItem(const QString &key);  // the key must exist

    void setChildNodeMap(const QString &collection_name, const QString &key, PreferencesNodePtr node) override;
    std::vector<KsNodeDict::Item> getChildNodeMap(const QString &collection_name) const override;
};

// The map operations over `data`.
class PreferencesMapNode : public PreferencesCollectionNode {
public:
    QStringList keys() const;
    std::vector<PreferencesNodePtr> values() const;  // insertion order
    const std::vector<KsNodeDict::Item> &items() const { return data.items(); }
    PreferencesNodePtr get(const QString &key, PreferencesNodePtr fallback = nullptr) const;
    void clear() { data.clear(); }
    PreferencesNodePtr setdefault(const QString &key, PreferencesNodePtr node);
    PreferencesNodePtr pop(const QString &key);  // the key must exist
    PreferencesNodePtr pop(const QString &key, PreferencesNodePtr fallback);
    KsNodeDict::Item popitem();  // the last inserted; the map must not be empty
    KsNodeDict copy() const { return data; }
    void update(const KsNodeDict &other);

    template <class T>
    std::vector<std::shared_ptr<T>> valuesAs() const {
        std::vector<std::shared_ptr<T>> out;
        out.reserve(data.items().size());
        for (const auto &item : data.items())
            out.push_back(std::static_pointer_cast<T>(item.second));
        return out;
    }
};

// The maker of one node class.
struct KsNodeFactory {
    std::function<PreferencesNodePtr(const std::optional<QString> &key)> make;
    bool makes_collection = false;
    const KsPrefFields *fields = nullptr;
};

// A keyed class takes its key as its only constructor argument; a class
// without such a constructor gets the key through its key field.
template <class T>
KsNodeFactory ksFactory() {
    static_assert(std::is_base_of_v<PreferencesNode, T>);
    KsNodeFactory factory;
    factory.make = [](const std::optional<QString> &key) -> PreferencesNodePtr {
        if constexpr (std::is_constructible_v<T, QString>) {
            if (key)
                return std::make_shared<T>(*key);
        }
        if constexpr (std::is_default_constructible_v<T>) {
            auto node = std::make_shared<T>();
            if (key) {
                const auto &k = T::nodeFields().key();
                if (!k)
                    throw SchemeError(QStringLiteral("node class has no key field"));
                node->setAttr(k->name, std::any(*key));
            }
            return node;
        } else {
            throw SchemeError(QStringLiteral("node class needs its key"));
        }
    };
    factory.makes_collection = std::is_base_of_v<PreferencesCollectionNode, T>;
    factory.fields = &T::nodeFields();
    return factory;
}

// One attribute of a scheme element: a bare name reads the text as it is.
struct KsPrefAttribute {
    QString name;
    KsPrefConverter converter;
    KsPrefAttribute(QString name_);  // a bare name: a text attribute
    KsPrefAttribute(QString name_, KsPrefConverter converter_);
};

class SchemeNode;
using SchemeNodePtr = std::shared_ptr<SchemeNode>;

// The optional constructor arguments of a SchemeNode, with their defaults.
struct SchemeNodeOptions {
    // None: the factory class's attributes.
    std::optional<std::vector<KsPrefAttribute>> all_attribute_info = std::nullopt;
    bool element_plurality = false;
    std::optional<QString> key_attribute = std::nullopt;
    std::optional<QString> collection_name = std::nullopt;
    std::optional<QString> store_as = std::nullopt;  // none: the element name
    bool make_default = true;                        // the `default` flag
    std::map<QString, QString> default_attributes = {};
};

class SchemeNode {
public:
    SchemeNode(KsNodeFactory factory, QString element_name, SchemeNodeOptions options = {});
    static SchemeNodePtr make(KsNodeFactory factory, QString element_name, SchemeNodeOptions options = {});

    KsNodeFactory factory;
    QString element_name;
    std::vector<KsPrefAttribute> all_attribute_info;
    bool element_plurality = false;
    std::optional<QString> key_attribute;
    std::optional<QString> collection_name;
    QString store_as;
    bool make_default = true;
    std::map<QString, QString> default_attributes;
    SchemeNode *parent_node = nullptr;

    // Adds the child under its element name (replacing one of the same name)
    // and returns this node.
    SchemeNode &addSchemeChild(SchemeNodePtr child);
    bool hasChild(const QString &element_name) const;
    SchemeNodePtr child(const QString &element_name) const;  // null when absent
    QStringList childNames() const;                          // order of addition
    const std::vector<SchemeNodePtr> &allChildSchemeNodes() const { return m_children; }
    const KsPrefAttribute *findAttribute(const QString &name) const;

private:
    std::vector<SchemeNodePtr> m_children;
};

// a << b << c adds b and c to a; a << (b << c) nests c under b.
SchemeNodePtr operator<<(SchemeNodePtr parent, SchemeNodePtr child);

struct Scheme {
    SchemeNodePtr document_root;
};

class XmlPreferences {
public:
    explicit XmlPreferences(Scheme scheme);

    Scheme scheme;
    std::optional<QString> filename;

    // A missing or unreadable file fails with PreferencesFileError; every
    // fault of the content with ParseError.
    PreferencesNodePtr load(const QString &filename);
    PreferencesNodePtr loadBytes(const QByteArray &bytes);  // must be UTF-8
    PreferencesNodePtr loadString(const QString &text);
    // The tree an absent file gives.
    PreferencesNodePtr defaultNode() const;

    void saveAs(const PreferencesNode &node, const QString &filename);
    void save(const PreferencesNode &node);
    // The declaration line and the document element, in the fixed layout.
    void saveToFile(const PreferencesNode &node, QIODevice &stream) const;
    QByteArray saveToBytes(const PreferencesNode &node) const;
};

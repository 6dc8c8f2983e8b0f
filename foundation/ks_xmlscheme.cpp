/*
 * Reads and writes trees of preference nodes as XML, guided by a parallel tree of SchemeNode
 * objects that name the elements, attributes, converters and defaults. Loading goes from bytes
 * through a UTF-8 check and a DOM document to loadElement, which builds nodes top down and
 * finalises them bottom up; saving walks the same scheme in writeElement. Nodes keep a value in a
 * declared field when their field table has its name and in a by-name map otherwise. The scheme
 * has to be complete before the first load or save. Bad input ends in ParseError, misuse of nodes
 * or scheme in SchemeError, and file trouble in PreferencesFileError.
 */
#include "foundation/ks_xmlscheme.h"

#include "foundation/ks_format.h"

#include <QBuffer>
#include <QDir>
#include <QDomAttr>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// Put into the text by hand, because save opens its file without QIODevice::Text; adding that flag
// would turn "\r\n" into "\r\r\n".
constexpr auto kLineEnd = "\r\n";
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr auto kLineEnd = "\n";
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// Marks an escaped code unit in attribute texts; a private-use character
// that XML carries but no user text is expected to hold.
constexpr char16_t kEscape = 0xE000;

// Judges one UTF-16 unit by its neighbours: a surrogate passes only next to its other half.
// kEscape counts as uncarriable too, so that a mark in the user's own text is escaped itself and
// decoding stays unambiguous.
bool xmlCannotCarry(const QString &text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    if (c < 0x20)
        return c != 0x09 && c != 0x0A && c != 0x0D;
    if (c == 0xFFFE || c == 0xFFFF || c == kEscape)
        return true;
    if (QChar::isHighSurrogate(c))
        return i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode());
    if (QChar::isLowSurrogate(c))
        return i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode());
    return false;
}

// Gives 0 to 15 or -1. A caller with a smaller base has to refuse the larger digits itself, as
// ksPrefParseInt does.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or -1.
qsizetype firstInvalidUtf8(const QByteArray &bytes) {
    // The offset returned is that of the sequence's lead byte, even when a later byte of it is the
    // wrong one.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        char32_t least;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, least = 0x10000;
        } else {
            return i;
        }
        // A sequence cut off by the end of the input is invalid at its lead byte; the test also
        // keeps the loop below inside the buffer.
        if (i + len > n)
            return i;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // "least" refuses overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs
        // in one byte. Surrogates and values above 0x10FFFF are no characters of UTF-8 either.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += len;
    }
    return -1;
}

QString quoteAttribute(const QString &raw) {
    // Encoding comes before the XML escapes, so the two layers are undone in reverse: the parser
    // resolves the entities, then ksPrefDecodeText the marks.
    const QString value = ksPrefEncodeText(raw);
    QString escaped;
    escaped.reserve(value.size() + 8);
    bool double_quote = false;
    bool apostrophe = false;
    for (QChar ch : value) {
        switch (ch.unicode()) {
        case u'&':
            escaped += u"&amp;"_s;
            break;
        case u'<':
            escaped += u"&lt;"_s;
            break;
        case u'>':
            escaped += u"&gt;"_s;
            break;
        // A parser turns a literal line break or tab in an attribute into a blank; as character
        // references they survive the round trip.
        case u'\n':
            escaped += u"&#10;"_s;
            break;
        case u'\r':
            escaped += u"&#13;"_s;
            break;
        case u'\t':
            escaped += u"&#9;"_s;
            break;
        case u'"':
            double_quote = true;
            escaped += ch;
            break;
        case u'\'':
            apostrophe = true;
            escaped += ch;
            break;
        default:
            escaped += ch;
        }
    }
    // The delimiter is chosen to need the fewest escapes: say "hi" is wrapped in apostrophes
    // unchanged, and only a value with both kinds of quote gets &quot;. The late replace is
    // possible because no entity inserted above contains a double quote.
    if (double_quote && !apostrophe)
        return u'\'' + escaped + u'\'';
    if (double_quote)
        escaped.replace(u'"', u"&quot;"_s);
    return u'"' + escaped + u'"';
}

QString keyText(const PreferencesNode &node, const SchemeNode &scheme) {
    // The pointer form of any_cast gives null for an empty value or another type instead of
    // throwing, so both cases end in the SchemeError below.
    const std::any key = node.getAttr(*scheme.key_attribute);
    if (const auto *text = std::any_cast<QString>(&key))
        return *text;
    throw SchemeError(ksFormat("Element %s has no text in its key %s", scheme.element_name, *scheme.key_attribute));
}

PreferencesNodePtr makeDefaultNode(const SchemeNode &scheme) {
    // An element that may occur many times has no single instance to invent, and a keyed one would
    // also lack its key.
    if (scheme.element_plurality)
        throw SchemeError(ksFormat("Element %s occurs many times and has no default node", scheme.element_name));
    PreferencesNodePtr node = scheme.factory.make(std::nullopt);
    for (const auto &attribute : scheme.all_attribute_info) {
        auto it = scheme.default_attributes.find(attribute.name);
        // Defaults are given as text and take the same converter as loaded values, but they are
        // not run through ksPrefDecodeText. An attribute without a default keeps what the factory
        // gave it.
        if (it != scheme.default_attributes.end())
            node->setAttr(attribute.name, attribute.converter.fromText(it->second));
    }
    for (const auto &child : scheme.allChildSchemeNodes())
        if (child->make_default)
            node->setChildNode(child->store_as, makeDefaultNode(*child));
    // Called after the attributes and children are in place, so the node's own hook sees a whole
    // subtree; the children were finalised in the recursion.
    node->finaliseNode();
    return node;
}

PreferencesNodePtr loadElement(const SchemeNode &scheme, QDomElement element) {
    PreferencesNodePtr node;
    // The key goes to the factory rather than through setAttr, so the node has it from its
    // creation. It is the one attribute whose absence fails the load.
    if (scheme.key_attribute) {
        if (!element.hasAttribute(*scheme.key_attribute))
            throw ParseError(
                ksFormat("Element %s missing mandated attribute %s", scheme.element_name, *scheme.key_attribute));
        node = scheme.factory.make(ksPrefDecodeText(element.attribute(*scheme.key_attribute)));
    } else {
        node = scheme.factory.make(std::nullopt);
    }
    for (const auto &attribute : scheme.all_attribute_info) {
        const QDomAttr present = element.attributeNode(attribute.name);
        // An absent attribute is not an error: the node keeps its initial value, and the scheme's
        // default_attributes are not consulted here.
        if (present.isNull())
            continue;
        std::any value;
        // A converter's exception becomes a ParseError, so that a malformed value reaches the
        // caller of load the same way as malformed XML.
        try {
            value = attribute.converter.fromText(ksPrefDecodeText(present.value()));
        } catch (const KsError &e) {
            throw ParseError(e.message());
        } catch (const std::exception &e) {
            throw ParseError(QString::fromUtf8(e.what()));
        }
        node->setAttr(attribute.name, std::move(value));
    }
    const auto &children = scheme.allChildSchemeNodes();
    // One flag for each scheme child, by its position in children; what is still false after the
    // loop may need a default node.
    std::vector<bool> seen(children.size(), false);
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement child_element = n.toElement();
        const QString tag = child_element.tagName();
        auto it = std::find_if(children.begin(), children.end(),
                               [&](const SchemeNodePtr &c) { return c->element_name == tag; });
        // Elements the scheme does not know are passed over with all their content, and are
        // therefore gone after the next save.
        if (it == children.end())
            continue;
        const SchemeNode &child_scheme = **it;
        seen[size_t(it - children.begin())] = true;
        PreferencesNodePtr child = loadElement(child_scheme, child_element);
        // The map is keyed by what the finished child reports as its key, not by the raw
        // attribute, so a node that changes its key while being built is filed under the changed
        // one.
        if (child_scheme.key_attribute)
            node->setChildNodeMap(child_scheme.collection_name.value_or(child_scheme.store_as),
                                  keyText(*child, child_scheme), child);
        else
            node->setChildNode(child_scheme.store_as, child);
    }
    // Only children missing from the document are made up. Plural ones never qualify at
    // construction, since SchemeNode clears their make_default; makeDefaultNode would throw for
    // them.
    for (size_t i = 0; i < children.size(); ++i)
        if (!seen[i] && children[i]->make_default)
            node->setChildNode(children[i]->store_as, makeDefaultNode(*children[i]));
    node->finaliseNode();
    return node;
}

void writeElement(QString &out, const SchemeNode &scheme, const PreferencesNode &node, int depth) {
    const QString indent(4 * depth, u' ');
    const QLatin1StringView line_end(kLineEnd);
    out += indent;
    out += u'<';
    out += scheme.element_name;
    if (scheme.key_attribute) {
        out += u' ';
        out += *scheme.key_attribute;
        out += u'=';
        out += quoteAttribute(keyText(node, scheme));
    }
    // Sorted through pointers, leaving the scheme's own order alone. Together with the sorted
    // children and map items this makes equal trees give equal files, whatever order they were
    // built in.
    std::vector<const KsPrefAttribute *> attributes;
    attributes.reserve(scheme.all_attribute_info.size());
    for (const auto &attribute : scheme.all_attribute_info)
        attributes.push_back(&attribute);
    std::sort(attributes.begin(), attributes.end(), [](auto *a, auto *b) { return a->name < b->name; });
    for (const KsPrefAttribute *attribute : attributes) {
        const std::any value = node.getAttr(attribute->name);
        // An empty std::any means "not set" and is left out, so that loading the file again leaves
        // the attribute untouched.
        if (!value.has_value())
            continue;
        QString text;
        try {
            text = attribute->converter.toText(value);
        } catch (const std::bad_any_cast &) {
            throw SchemeError(
                ksFormat("attribute %s of %s holds a value of another kind", attribute->name, scheme.element_name));
        }
        out += u' ';
        out += attribute->name;
        out += u'=';
        out += quoteAttribute(text);
    }
    // The scheme decides the form, not the node: an element that could have children gets an
    // opening and a closing tag even when it holds none.
    if (scheme.allChildSchemeNodes().empty()) {
        out += u"/>"_s;
        out += line_end;
        return;
    }
    out += u'>';
    out += line_end;
    // A copy, so that the scheme keeps its order. Element names are unique among siblings because
    // addSchemeChild replaces a duplicate, so the unstable sort has no ties.
    std::vector<SchemeNodePtr> children = scheme.allChildSchemeNodes();
    std::sort(children.begin(), children.end(),
              [](const auto &a, const auto &b) { return a->element_name < b->element_name; });
    for (const auto &child : children) {
        if (child->key_attribute) {
            // The collection name must be worked out exactly as in loadElement, or items would be
            // loaded into one map and saved from another.
            for (const auto &item : node.getChildNodeMap(child->collection_name.value_or(child->store_as)))
                writeElement(out, *child, *item.second, depth + 1);
        } else if (PreferencesNodePtr single = node.getChildNode(child->store_as)) {
            writeElement(out, *child, *single, depth + 1);
        }
    }
    out += indent;
    out += u"</"_s;
    out += scheme.element_name;
    out += u'>';
    out += line_end;
}

}  // namespace

// Converters.

int ksPrefParseInt(const QString &text, int base) {
    const QString digits = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-'))
        negative = digits[i++] == u'-';
    long long value = 0;
    bool any = false;
    for (; i < digits.size(); ++i) {
        const int d = hexDigit(digits[i]);
        // The bound stops long input before it overflows: value is at most 2^40 here, and 16 times
        // that plus 15 still fits a long long. Stopping early leaves i short of the end, which the
        // check below turns into an error.
        if (d < 0 || d >= base || value > (1LL << 40))
            break;
        value = value * base + d;
        any = true;
    }
    if (negative)
        value = -value;
    // The whole text must be used up: "12x" stops with i at 2 of 3 and throws, as do "" and "-",
    // which have no digit. Since the range is tested after the sign is applied, -2147483648 is
    // accepted.
    if (!any || i != digits.size() || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        throw PrefValueError(ksFormat("invalid literal for an integer with base %d: %r", base, text));
    return int(value);
}

namespace {
QString textFromText(const QString &text) { return text; }
QString textToText(const QString &value) { return value; }
int intFromText(const QString &text) { return ksPrefParseInt(text, 10); }
QString intToText(const int &value) { return QString::number(value); }
QString pathFromText(const QString &text) { return ksPrefPathNormal(text); }
QString pathToText(const QString &value) { return QDir::toNativeSeparators(value); }
QByteArray bytesFromText(const QString &text) { return text.toUtf8(); }
// The bytes must be UTF-8 to come back the same, because fromUtf8 replaces an invalid sequence
// with U+FFFD.
QString bytesToText(const QByteArray &value) { return QString::fromUtf8(value); }
}  // namespace

const KsPrefConverter &ksTextConverter() {
    // Built on first use, so a scheme that is itself a static object can take the converter during
    // start-up, whatever the order of initialisation.
    static const KsPrefConverter converter = KsPrefConverter::of<QString>(textFromText, textToText);
    return converter;
}

const KsPrefConverter &ksIntConverter() {
    static const KsPrefConverter converter = KsPrefConverter::of<int>(intFromText, intToText);
    return converter;
}

const KsPrefConverter &ksPathConverter() {
    static const KsPrefConverter converter = KsPrefConverter::of<QString>(pathFromText, pathToText);
    return converter;
}

const KsPrefConverter &ksBytesConverter() {
    static const KsPrefConverter converter = KsPrefConverter::of<QByteArray>(bytesFromText, bytesToText);
    return converter;
}

// Paths.

namespace {
// Most stored paths are normal already; this saves splitting them.
bool isNormalPath(const QString &path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    // Separators and drive prefixes need the full treatment here, so there is no shortcut.
    return false;
#else
    // An empty path is not normal, as ksPrefPathNormal turns it into ".".
    if (path.isEmpty())
        return false;
    qsizetype start = path.front() == u'/' ? 1 : 0;
    if (start == path.size())
        return true;
    while (true) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = path.size();
        const qsizetype length = end - start;
        // An empty part means a doubled or a trailing slash: "a/" leaves a part of length 0 after
        // its slash. A "." part is refused except when it is the whole path, which is its normal
        // form.
        if (length == 0 || (length == 1 && path[start] == u'.' && path.size() > 1))
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
#endif
}
}  // namespace

QString ksPrefPathNormal(const QString &path) {
    if (isNormalPath(path))
        return path;
    // Gives "a/b" for "./a//b/" and "." for "". A ".." part stays, since removing it with the
    // folder before it would change the target when that folder is a link.
    QString p = QDir::fromNativeSeparators(path);
    QString prefix;
#ifdef Q_OS_WIN
    // The prefix is taken off first because the split drops empty parts and with them the leading
    // slashes. "C:/x" keeps "C:/", while "C:x", which is relative to the drive's current folder,
    // keeps only "C:".
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) {
        prefix = p.left(2);
        p = p.mid(2);
        if (p.startsWith(u'/'))
            prefix += u'/';
    } else if (p.startsWith(u"//"_s)) {
        prefix = u"//"_s;
    } else if (p.startsWith(u'/')) {
        prefix = u"/"_s;
    }
#else
    if (p.startsWith(u'/'))
        prefix = u"/"_s;
#endif
    QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(u"."_s);
    const QString out = prefix + parts.join(u'/');
    return out.isEmpty() ? u"."_s : out;
}

bool ksPrefPathEqual(const std::optional<QString> &a, const std::optional<QString> &b) {
    // Two absent paths are equal, but an absent one differs from an empty one, which stands for
    // ".".
    if (!a || !b)
        return !a && !b;
    return ksPrefPathNormal(*a).compare(ksPrefPathNormal(*b), kPathCase) == 0;
}

std::optional<QString> ksPrefPathKey(const std::optional<QString> &path) {
    if (!path)
        return std::nullopt;
    QString key = ksPrefPathNormal(*path);
    // Folded only where paths ignore case, so that spellings such as "C:/Work" and "c:/work" share
    // one key. The key is for comparing, not for showing.
    if (kPathCase == Qt::CaseInsensitive)
        key = key.toCaseFolded();
    return key;
}

// Texts XML cannot carry.

QString ksPrefEncodeText(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && !xmlCannotCarry(text, i))
        ++i;
    // Most texts need no escape and are returned as they are.
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        if (xmlCannotCarry(text, i)) {
            out += QChar(kEscape);
            // Exactly four hex digits, with leading zeros, since the decoder counts on that width:
            // the unit 0x01 becomes the mark and "0001", and the mark itself becomes the mark and
            // "e000".
            out += QStringLiteral("%1").arg(uint(text.at(i).unicode()), 4, 16, QChar(u'0'));
        } else {
            out += text.at(i);
        }
    }
    return out;
}

QString ksPrefDecodeText(const QString &text) {
    qsizetype i = text.indexOf(QChar(kEscape));
    if (i < 0)
        return text;
    QString out = text.left(i);
    while (i < text.size()) {
        const QChar ch = text.at(i);
        // A mark without four hex digits after it did not come from the encoder and is copied as
        // an ordinary character instead of failing the load.
        if (ch.unicode() == kEscape && i + 4 < text.size()) {
            int code = 0;
            int k = 1;
            for (; k <= 4; ++k) {
                const int d = hexDigit(text.at(i + k));
                if (d < 0)
                    break;
                code = code * 16 + d;
            }
            // k reaches 5 only when all four digits were valid. Stepping over the whole escape
            // keeps its result from being read again, so a decoded mark followed by the text
            // "0001" stays text.
            if (k == 5) {
                out += QChar(char16_t(code));
                i += 5;
                continue;
            }
        }
        out += ch;
        ++i;
    }
    return out;
}

// Field tables.

KsPrefFields::KsPrefFields(std::vector<Attr> attributes, std::vector<Child> children, std::optional<Attr> key)
    : m_attributes(std::move(attributes)), m_children(std::move(children)), m_key(std::move(key)) {}

const KsPrefFields::Attr *KsPrefFields::findAttr(const QString &name) const {
    for (const auto &attribute : m_attributes)
        if (attribute.name == name)
            return &attribute;
    // The key is held apart from the other attributes but answers to the same lookup; this is how
    // keyText can read a declared key through getAttr.
    if (m_key && m_key->name == name)
        return &*m_key;
    return nullptr;
}

const KsPrefFields::Child *KsPrefFields::findChild(const QString &name) const {
    for (const auto &child : m_children)
        if (child.name == name)
            return &child;
    return nullptr;
}

// Ordered map of nodes.

PreferencesNodePtr KsNodeDict::get(const QString &key) const {
    // m_index holds the position of each key in m_items. The methods below that change one must
    // change the other with it.
    auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : m_items[size_t(*it)].second;
}

void KsNodeDict::set(const QString &key, PreferencesNodePtr node) {
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        // Replacing a node keeps the key's place in the insertion order.
        m_items[size_t(*it)].second = std::move(node);
        return;
    }
    m_index.insert(key, qsizetype(m_items.size()));
    m_items.emplace_back(key, std::move(node));
}

PreferencesNodePtr KsNodeDict::take(const QString &key) {
    auto it = m_index.find(key);
    if (it == m_index.end())
        return nullptr;
    // Copied out because erasing the entry invalidates the iterator.
    const size_t pos = size_t(*it);
    m_index.erase(it);
    PreferencesNodePtr node = std::move(m_items[pos].second);
    m_items.erase(m_items.begin() + qsizetype(pos));
    // The items behind the gap have moved up by one: with a, b and c, taking b moves c from 2 to
    // 1. Without this, later lookups would hit a neighbour or run past the end.
    for (size_t i = pos; i < m_items.size(); ++i)
        m_index[m_items[i].first] = qsizetype(i);
    return node;
}

void KsNodeDict::clear() {
    m_items.clear();
    m_index.clear();
}

std::vector<KsNodeDict::Item> KsNodeDict::sortedItems() const {
    // Works on a copy, so saving in key order does not disturb the insertion order that keys() and
    // popitem() rely on.
    std::vector<Item> sorted = m_items;
    std::sort(sorted.begin(), sorted.end(), [](const Item &a, const Item &b) { return a.first < b.first; });
    return sorted;
}

// Nodes.

const KsPrefFields &PreferencesNode::nodeFields() {
    // The base class declares no fields, so the names given to a plain node end up in its by-name
    // maps.
    static const KsPrefFields fields;
    return fields;
}

void PreferencesNode::setAttr(const QString &name, std::any value) {
    if (const auto *attribute = fields().findAttr(name)) {
        // A declared field has a fixed type, and a mismatch surfaces as bad_any_cast. Undeclared
        // names below take a value of any type, so a wrong one shows only when writeElement
        // converts it.
        try {
            attribute->set(*this, std::move(value));
        } catch (const std::bad_any_cast &) {
            throw SchemeError(ksFormat("attribute %s given a value of another kind", name));
        }
        return;
    }
    m_other_attributes[name] = std::move(value);
}

std::any PreferencesNode::getAttr(const QString &name) const {
    if (const auto *attribute = fields().findAttr(name))
        return attribute->get(*this);
    auto it = m_other_attributes.find(name);
    // An unknown name gives an empty value, not an error; writeElement takes that as "not set".
    return it == m_other_attributes.end() ? std::any() : it->second;
}

void PreferencesNode::setChildNode(const QString &name, PreferencesNodePtr node) {
    if (const auto *child = fields().findChild(name))
        child->set(*this, std::move(node));
    else
        m_other_children[name] = std::move(node);
}

PreferencesNodePtr PreferencesNode::getChildNode(const QString &name) const {
    if (const auto *child = fields().findChild(name))
        return child->get(*this);
    auto it = m_other_children.find(name);
    return it == m_other_children.end() ? nullptr : it->second;
}

void PreferencesNode::setChildNodeMap(const QString &collection_name, const QString &key, PreferencesNodePtr node) {
    // Null is refused on the way in because writeElement dereferences the items of a map without a
    // check.
    if (!node)
        throw SchemeError(ksFormat("no node given for %r in %s", key, collection_name));
    m_other_collections[collection_name].set(key, std::move(node));
}

std::vector<KsNodeDict::Item> PreferencesNode::getChildNodeMap(const QString &collection_name) const {
    auto it = m_other_collections.find(collection_name);
    return it == m_other_collections.end() ? std::vector<KsNodeDict::Item>{} : it->second.sortedItems();
}

PreferencesNodePtr PreferencesCollectionNode::getItem(const QString &key) const {
    PreferencesNodePtr node = data.get(key);
    if (!node)
        throw SchemeError(ksFormat("no entry %r", key));
    return node;
}

void PreferencesCollectionNode::setItem(const QString &key, PreferencesNodePtr node) {
    if (!node)
        throw SchemeError(ksFormat("no node given for %r", key));
    data.set(key, std::move(node));
}

void PreferencesCollectionNode::delItem(const QString &key) {
    if (!data.take(key))
        throw SchemeError(ksFormat("no entry %r", key));
}

void PreferencesCollectionNode::setChildNodeMap(const QString &collection_name, const QString &key,
                                                PreferencesNodePtr node) {
    // "data" is the collection name addSchemeChild gives to the children of a collection node, so
    // loaded items land in the dictionary itself; other names go to the base class's maps.
    if (collection_name == u"data"_s)
        setItem(key, std::move(node));
    else
        PreferencesNode::setChildNodeMap(collection_name, key, std::move(node));
}

std::vector<KsNodeDict::Item> PreferencesCollectionNode::getChildNodeMap(const QString &collection_name) const {
    if (collection_name == u"data"_s)
        return data.sortedItems();
    return PreferencesNode::getChildNodeMap(collection_name);
}

QStringList PreferencesMapNode::keys() const {
    QStringList out;
    out.reserve(data.size());
    // In insertion order, unlike getChildNodeMap, which sorts by key.
    for (const auto &item : data.items())
        out << item.first;
    return out;
}

std::vector<PreferencesNodePtr> PreferencesMapNode::values() const {
    std::vector<PreferencesNodePtr> out;
    out.reserve(data.items().size());
    for (const auto &item : data.items())
        out.push_back(item.second);
    return out;
}

PreferencesNodePtr PreferencesMapNode::get(const QString &key, PreferencesNodePtr fallback) const {
    PreferencesNodePtr node = data.get(key);
    return node ? node : fallback;
}

PreferencesNodePtr PreferencesMapNode::setdefault(const QString &key, PreferencesNodePtr node) {
    if (PreferencesNodePtr existing = data.get(key))
        return existing;
    // Throws for a null node, but only when the key is missing; with an existing entry the
    // argument is not looked at.
    setItem(key, node);
    return node;
}

PreferencesNodePtr PreferencesMapNode::pop(const QString &key) {
    PreferencesNodePtr node = data.take(key);
    if (!node)
        throw SchemeError(ksFormat("no entry %r", key));
    return node;
}

PreferencesNodePtr PreferencesMapNode::pop(const QString &key, PreferencesNodePtr fallback) {
    PreferencesNodePtr node = data.take(key);
    return node ? node : fallback;
}

KsNodeDict::Item PreferencesMapNode::popitem() {
    if (data.empty())
        throw SchemeError(u"popitem of an empty map"_s);
    // A copy, since take erases the item this text lives in before the result is put together.
    const QString key = data.items().back().first;
    return {key, data.take(key)};
}

void PreferencesMapNode::update(const KsNodeDict &other) {
    for (const auto &item : other.items())
        setItem(item.first, item.second);
}

// Scheme.

KsPrefAttribute::KsPrefAttribute(QString name_) : name(std::move(name_)), converter(ksTextConverter()) {}

KsPrefAttribute::KsPrefAttribute(QString name_, KsPrefConverter converter_)
    : name(std::move(name_)), converter(std::move(converter_)) {}

// store_as falls back to the member element_name, the parameter having been moved from already.
// Members are initialised in the order of their declaration, so element_name has to stay declared
// before store_as.
SchemeNode::SchemeNode(KsNodeFactory factory_, QString element_name_, SchemeNodeOptions options)
    : factory(std::move(factory_)),
      element_name(std::move(element_name_)),
      element_plurality(options.element_plurality),
      key_attribute(std::move(options.key_attribute)),
      collection_name(std::move(options.collection_name)),
      store_as(options.store_as.value_or(element_name)),
      make_default(options.make_default),
      default_attributes(std::move(options.default_attributes)) {
    if (!factory.make)
        throw SchemeError(ksFormat("Element %s has no node class", element_name));
    // An explicit list, even an empty one, replaces the attributes of the factory's field table;
    // the two are not merged.
    if (options.all_attribute_info) {
        all_attribute_info = std::move(*options.all_attribute_info);
    } else if (factory.fields) {
        for (const auto &attribute : factory.fields->attributes())
            all_attribute_info.emplace_back(attribute.name, attribute.converter);
    }
    for (const auto &attribute : all_attribute_info)
        if (attribute.name.isEmpty() || !attribute.converter.fromText || !attribute.converter.toText)
            throw SchemeError(ksFormat("Element %s has an attribute without a name or converter", element_name));
    // A key implies many elements, and many elements rule out a default node. The two steps must
    // stay in this order, or a keyed element could keep make_default.
    if (key_attribute)
        element_plurality = true;
    if (element_plurality)
        make_default = false;
    // writeElement writes the key on its own before the other attributes; listed here as well, it
    // would appear twice in the tag, which is not well-formed XML.
    if (key_attribute && findAttribute(*key_attribute))
        throw SchemeError(u"must not put key_attribute in all_attribute_info"_s);
}

SchemeNodePtr SchemeNode::make(KsNodeFactory factory, QString element_name, SchemeNodeOptions options) {
    return std::make_shared<SchemeNode>(std::move(factory), std::move(element_name), std::move(options));
}

SchemeNode &SchemeNode::addSchemeChild(SchemeNodePtr child) {
    // A collection node keeps its items under "data", so the child may not choose a name. As the
    // name is set here, adding the same child to a collection a second time throws.
    if (factory.makes_collection) {
        if (child->collection_name)
            throw SchemeError(u"collection_name cannot be set if parent is a collection node."_s);
        child->collection_name = u"data"_s;
    } else if (child->element_plurality && !child->collection_name) {
        child->collection_name = child->store_as;
    }
    // A link back to the parent that does not own it: the parent must outlive its use.
    child->parent_node = this;
    // A child with a known element name takes the earlier one's place. This keeps names unique,
    // which loadElement needs to match a tag to one scheme node.
    for (auto &existing : m_children) {
        if (existing->element_name == child->element_name) {
            existing = std::move(child);
            return *this;
        }
    }
    m_children.push_back(std::move(child));
    return *this;
}

bool SchemeNode::hasChild(const QString &name) const { return child(name) != nullptr; }

SchemeNodePtr SchemeNode::child(const QString &name) const {
    // Matched by the name of the XML element, not by store_as, which may differ.
    for (const auto &c : m_children)
        if (c->element_name == name)
            return c;
    return nullptr;
}

QStringList SchemeNode::childNames() const {
    QStringList names;
    for (const auto &c : m_children)
        names << c->element_name;
    return names;
}

const KsPrefAttribute *SchemeNode::findAttribute(const QString &name) const {
    for (const auto &attribute : all_attribute_info)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

SchemeNodePtr operator<<(SchemeNodePtr parent, SchemeNodePtr child) {
    // Returning the parent makes a chain add siblings: a << b << c puts both b and c under a.
    // Nesting needs parentheses, as in a << (b << c).
    parent->addSchemeChild(std::move(child));
    return parent;
}

// Documents.

XmlPreferences::XmlPreferences(Scheme scheme_) : scheme(std::move(scheme_)) {
    // Checked once here, since loading, saving and defaultNode all dereference the root.
    if (!scheme.document_root)
        throw SchemeError(u"scheme without a document root"_s);
}

PreferencesNodePtr XmlPreferences::load(const QString &filename_) {
    // Remembered before the file is opened, so a later save goes to this name even when the load
    // fails, for instance because the file does not exist yet.
    filename = filename_;
    QFile file(filename_);
    if (!file.open(QIODevice::ReadOnly))
        throw PreferencesFileError(ksFormat("Cannot open %s: %s", filename_, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got when reading fails midway, so only the file's error state tells
    // a cut-off file from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw PreferencesFileError(ksFormat("Cannot read %s: %s", filename_, file.errorString()));
    return loadBytes(bytes);
}

PreferencesNodePtr XmlPreferences::loadBytes(const QByteArray &bytes) {
    // Checked ahead of fromUtf8, which would silently put U+FFFD in place of bad bytes. The
    // reported offset counts from the start of the input, a byte order mark included.
    const qsizetype bad = firstInvalidUtf8(bytes);
    if (bad >= 0)
        throw ParseError(ksFormat("text is not UTF-8: byte 0x%s at offset %d",
                                  QString::number(uchar(bytes[bad]), 16).rightJustified(2, u'0'), bad));
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return loadString(QString::fromUtf8(view));
}

PreferencesNodePtr XmlPreferences::loadString(const QString &text) {
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, &message, &line, &column))
        throw ParseError(ksFormat("line %d, column %d: %s", line, column, message));
    return loadElement(*scheme.document_root, document.documentElement());
}

PreferencesNodePtr XmlPreferences::defaultNode() const { return makeDefaultNode(*scheme.document_root); }

void XmlPreferences::saveAs(const PreferencesNode &node, const QString &filename_) {
    // The new name stays in force for later calls of save.
    filename = filename_;
    save(node);
}

void XmlPreferences::save(const PreferencesNode &node) {
    if (!filename)
        throw SchemeError(u"save without a file name"_s);
    QFile file(*filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PreferencesFileError(ksFormat("Cannot write %s: %s", *filename, file.errorString()));
    saveToFile(node, file);
    // QFile buffers its writes, so a full disk may show only at the flush; without it the error
    // would be lost when the file closes.
    if (!file.flush())
        throw PreferencesFileError(ksFormat("Cannot write %s: %s", *filename, file.errorString()));
}

void XmlPreferences::saveToFile(const PreferencesNode &node, QIODevice &stream) const {
    const QByteArray bytes = saveToBytes(node);
    // Covers both a failure, reported as -1, and a write that took only part of the bytes.
    if (stream.write(bytes) != bytes.size())
        throw PreferencesFileError(ksFormat("Cannot write preferences: %s", stream.errorString()));
}

QByteArray XmlPreferences::saveToBytes(const PreferencesNode &node) const {
    QString out;
    out += uR"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"_s;
    out += QLatin1StringView(kLineEnd);
    // The whole document is built in memory first, so saveToFile writes nothing to its stream when
    // a node or converter throws here.
    writeElement(out, *scheme.document_root, node, 0);
    return out.toUtf8();
}

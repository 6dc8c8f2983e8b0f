/*
 * Wraps Scintilla's numbered messages in typed calls and adds ways to append styled text.
 * Positions and lengths are UTF-8 bytes, not QString characters, because the constructor sets the
 * code page. Text can go in piece by piece through insertStyledText, or be gathered in a
 * KsStyledText, which records style and indicator runs and sends the text in one append. Styling
 * and indicator calls depend on state in the editor: startStyling must precede setStyling, and
 * setIndicatorCurrent must precede indicatorFillRange.
 */
#include "textviews/ks_scintilla.h"

#include "foundation/ks_format.h"

#include <QByteArray>

#include <cstdint>
#include <utility>

namespace {

const std::pair<const char16_t *, const char16_t *> _colour_names[] = {
    {u"white", u"#ffffff"},
    {u"black", u"#000000"},
    {u"grey", u"#cccccc"},
};

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

// Accepts # with six hex digits, or one of the table's names in exactly that spelling, and throws
// KsColourError for the rest. Scintilla wants red in the lowest byte: #ff8000 gives 255 + 128 *
// 256 + 0 * 65536 = 33023.
int parseColourToRgbInt(const QString &colour) {
    QString text = colour;
    for (const auto &[name, value] : _colour_names)
        if (colour == QStringView(name))
            text = QString::fromUtf16(value);
    int rgb[3] = {0, 0, 0};
    // The length test comes first, so the reads of text[0] and of the digits up to index 6 stay in
    // bounds, also for an empty string.
    bool valid = text.size() == 7 && text[0] == u'#';
    for (int k = 0; valid && k < 3; ++k) {
        const int high = hexValue(text[1 + 2 * k]);
        const int low = hexValue(text[2 + 2 * k]);
        valid = high >= 0 && low >= 0;
        rgb[k] = high * 16 + low;
    }
    if (!valid)
        throw KsColourError(ksFormat("colour %r not supported", colour));
    return rgb[0] + rgb[1] * 256 + rgb[2] * 65536;
}

KsScintilla::KsScintilla(QWidget *parent) : QsciScintilla(parent) { send(SCI_SETCODEPAGE, SC_CP_UTF8); }

// No length is sent, so the editor reads up to the first NUL; appendText sends the length and
// takes the bytes after a NUL too.
void KsScintilla::insertText(long pos, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    SendScintilla(SCI_INSERTTEXT, std::uintptr_t(pos), utf8.constData());
}

void KsScintilla::appendText(const QByteArray &utf8) {
    SendScintilla(SCI_APPENDTEXT, (unsigned long)utf8.size(), utf8.constData());
}

// While on, the editor refuses text changes from code as well, so text must be put in with it off.
void KsScintilla::setReadOnly(bool readonly) { send(SCI_SETREADONLY, readonly); }

void KsScintilla::emptyUndoBuffer() { send(SCI_EMPTYUNDOBUFFER); }

// Text changed while collection is off no longer matches the undo steps recorded before, so the
// undo buffer needs emptying as well.
void KsScintilla::setUndoCollection(bool collect) { send(SCI_SETUNDOCOLLECTION, collect); }

void KsScintilla::setModEventMask(int mask) { send(SCI_SETMODEVENTMASK, mask); }

int KsScintilla::getModEventMask() const { return int(send(SCI_GETMODEVENTMASK)); }

long KsScintilla::getLength() const { return send(SCI_GETLENGTH); }

int KsScintilla::getLineCount() const { return int(send(SCI_GETLINECOUNT)); }

long KsScintilla::positionFromLine(int line) const { return send(SCI_POSITIONFROMLINE, line); }

long KsScintilla::getLineEndPosition(int line) const { return send(SCI_GETLINEENDPOSITION, line); }

int KsScintilla::lineFromPosition(long pos) const { return int(send(SCI_LINEFROMPOSITION, pos)); }

// Counts display lines, where hidden lines drop out and wrapped lines count more than once;
// gotoLine takes a document line.
void KsScintilla::setFirstVisibleLine(int line) { send(SCI_SETFIRSTVISIBLELINE, line); }

int KsScintilla::getFirstVisibleLine() const { return int(send(SCI_GETFIRSTVISIBLELINE)); }

void KsScintilla::gotoLine(int line) { send(SCI_GOTOLINE, line); }

void KsScintilla::setScrollWidth(int width) { send(SCI_SETSCROLLWIDTH, width); }

void KsScintilla::setHScrollBar(bool visible) { send(SCI_SETHSCROLLBAR, visible); }

void KsScintilla::setVScrollBar(bool visible) { send(SCI_SETVSCROLLBAR, visible); }

void KsScintilla::setViewWs(int mode) { send(SCI_SETVIEWWS, mode); }

void KsScintilla::setViewWhiteSpace(bool visible) { setViewWs(visible ? SCWS_VISIBLEALWAYS : SCWS_INVISIBLE); }

void KsScintilla::startStyling(long pos) { send(SCI_STARTSTYLING, pos, 0); }

void KsScintilla::setStyling(long length, int style_number) { send(SCI_SETSTYLING, length, style_number); }

// Takes pairs such as fore:#000000,back:grey with no spaces, since names are compared as they
// stand. Pairs are applied in turn, so those before a faulty one stay in effect when it throws. An
// empty css throws too, as it splits into one pair with an empty name.
void KsScintilla::styleSetFromSpec(int style_number, const QString &css) {
    for (const QString &pair : css.split(u',')) {
        const QString name = pair.section(u':', 0, 0);
        const QString value = pair.section(u':', 1);
        if (name == u"fore")
            send(SCI_STYLESETFORE, style_number, parseColourToRgbInt(value));
        else if (name == u"back")
            send(SCI_STYLESETBACK, style_number, parseColourToRgbInt(value));
        else
            throw KsColourError(ksFormat("Unknown name %r in css %r", name, css));
    }
}

void KsScintilla::setMarginWidth(int margin, int width) { send(SCI_SETMARGINWIDTHN, margin, width); }

void KsScintilla::setMarginMask(int margin, int mask) { send(SCI_SETMARGINMASKN, margin, mask); }

void KsScintilla::setMarginSensitive(int margin, bool sensitive) { send(SCI_SETMARGINSENSITIVEN, margin, sensitive); }

void KsScintilla::markerDefine(int marker_number, int marker_symbol) {
    send(SCI_MARKERDEFINE, marker_number, marker_symbol);
}

void KsScintilla::markerSetFore(int marker_number, const QString &colour) {
    send(SCI_MARKERSETFORE, marker_number, parseColourToRgbInt(colour));
}

void KsScintilla::markerSetBack(int marker_number, const QString &colour) {
    send(SCI_MARKERSETBACK, marker_number, parseColourToRgbInt(colour));
}

void KsScintilla::indicSetStyle(int indic_number, int style) { send(SCI_INDICSETSTYLE, indic_number, style); }

void KsScintilla::indicSetFore(int indic_number, const QString &color) {
    send(SCI_INDICSETFORE, indic_number, parseColourToRgbInt(color));
}

void KsScintilla::setIndicatorCurrent(int indic_number) { send(SCI_SETINDICATORCURRENT, indic_number); }

void KsScintilla::indicatorFillRange(long position, long fill_length) {
    send(SCI_INDICATORFILLRANGE, position, fill_length);
}

void KsScintilla::setFoldLevel(int line, int level) { send(SCI_SETFOLDLEVEL, line, level); }

int KsScintilla::getFoldLevel(int line) const { return int(send(SCI_GETFOLDLEVEL, line)); }

void KsScintilla::setFoldExpanded(int line, bool expand) { send(SCI_SETFOLDEXPANDED, line, expand); }

bool KsScintilla::getFoldExpanded(int line) const { return send(SCI_GETFOLDEXPANDED, line) != 0; }

void KsScintilla::showLines(int line_start, int line_end) { send(SCI_SHOWLINES, line_start, line_end); }

void KsScintilla::hideLines(int line_start, int line_end) { send(SCI_HIDELINES, line_start, line_end); }

void KsScintilla::setProperty(const QString &prop, const QString &value) {
    const QByteArray key = prop.toUtf8();
    const QByteArray text = value.toUtf8();
    SendScintilla(SCI_SETPROPERTY, key.constData(), text.constData());
}

void KsScintilla::insertStyledText(const QString &text, int style_number, std::optional<int> indic_number) {
    const long start = getLength();
    insertText(start, text);
    // What the editor took: the UTF-8 length, unless the text held a NUL,
    // where the editor's insertion stops; styling further would reach into
    // the next append.
    const long length = getLength() - start;
    startStyling(start);
    setStyling(length, style_number);
    if (indic_number) {
        setIndicatorCurrent(*indic_number);
        indicatorFillRange(start, length);
    }
}

// The end position lies before the line end characters, so these keep their style.
void KsScintilla::changeLineStyle(int line, int style) {
    const long start = positionFromLine(line);
    const long end = getLineEndPosition(line);
    startStyling(start);
    setStyling(end - start, style);
}

// Records runs in bytes from the start of the buffer and joins a run to the one before where it
// can. "ab" and then "é", both in style 1, make one run of start 0 and length 4.
void KsStyledText::append(const QString &text, int style_number, std::optional<int> indic_number) {
    const long start = long(m_utf8.size());
    m_utf8 += text.toUtf8();
    const long length = long(m_utf8.size()) - start;
    if (length == 0)
        return;
    m_line_ends += int(text.count(u'\n'));
    // Each non-empty append extends the style runs, so the last one ends at start and the number
    // alone decides. An append may carry no indicator, so indicator runs must also be adjacent to
    // be joined.
    if (!m_styles.empty() && m_styles.back().number == style_number)
        m_styles.back().length += length;
    else
        m_styles.push_back({start, length, style_number});
    if (indic_number) {
        if (!m_indicators.empty() && m_indicators.back().number == *indic_number &&
            m_indicators.back().start + m_indicators.back().length == start)
            m_indicators.back().length += length;
        else
            m_indicators.push_back({start, length, *indic_number});
    }
}

void KsStyledText::writeTo(KsScintilla &editor) {
    // Taken before the append, the old length turns run offsets into editor positions: with 100
    // bytes present, a run at 4 is styled at 104.
    const long base = editor.getLength();
    editor.appendText(m_utf8);
    for (const Run &run : m_styles) {
        editor.startStyling(base + run.start);
        editor.setStyling(run.length, run.number);
    }
    for (const Run &run : m_indicators) {
        editor.setIndicatorCurrent(run.number);
        editor.indicatorFillRange(base + run.start, run.length);
    }
    // Text, runs and line count are emptied together, so the object can gather its next batch from
    // offset 0.
    m_utf8.clear();
    m_styles.clear();
    m_indicators.clear();
    m_line_ends = 0;
}

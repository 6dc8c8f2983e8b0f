/*
 * Exercises the editor wrapper by calling its methods and asking Scintilla itself, through raw
 * messages, what state resulted. The tests cover colour and style parsing, styled text, folding
 * and view settings, margins, and read-only and undo handling. Each test that needs an editor
 * makes its own, so no text or style carries over. Positions count UTF-8 bytes, not characters,
 * and lines count from 0, which the expected numbers rely on.
 */
#include "textviews/ks_scintilla.h"
#include "foundation/ks_format.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

long styleAt(const KsScintilla &ed, long pos) { return ed.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos); }
bool indicatorAt(const KsScintilla &ed, int indicator, long pos) {
    return ed.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, pos) != 0;
}

TEST(KsScintilla, ParseColour) {
    // Scintilla keeps red in the lowest byte, so the byte order is reversed: #102030 has red 0x10,
    // green 0x20 and blue 0x30 and becomes 0x302010. Hex digits may be of either case.
    const std::pair<QString, int> valid[] = {
        {u"white"_s, 0xffffff},   {u"black"_s, 0},          {u"grey"_s, 0xcccccc},
        {u"#102030"_s, 0x302010}, {u"#ABCdef"_s, 0xefcdab},
    };
    for (const auto &[text, value] : valid)
        EXPECT_EQ(parseColourToRgbInt(text), value) << text.toStdString();
    // Rejected are an empty text, too few or too many digits, an unknown name, digits that are not
    // hex, and a hash sign that is not the first character.
    for (const QString &text :
         {u""_s, u"#12345"_s, u"#1234567"_s, u"red"_s, u"#gg0000"_s, u"102030#"_s, u" #102030"_s}) {
        // Without an exception ADD_FAILURE reports the accepted text and the loop goes on to the
        // next one.
        try {
            parseColourToRgbInt(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const KsColourError &e) {
            EXPECT_EQ(e.message(), u"colour "_s + ksRepr(text) + u" not supported"_s);
        }
    }
}

TEST(KsScintilla, StylesFromSpec) {
    KsScintilla ed;
    ed.styleSetFromSpec(40, u"fore:#102030,back:grey"_s);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, 40), 0x302010);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, 40), 0xcccccc);
    try {
        // The first pair is valid, so the error must come from the second. Its message gives both
        // the unknown name and the whole spec.
        ed.styleSetFromSpec(41, u"fore:#000000,bold:#ffffff"_s);
        ADD_FAILURE() << "accepted bold";
    } catch (const KsColourError &e) {
        EXPECT_EQ(e.message(), u"Unknown name 'bold' in css 'fore:#000000,bold:#ffffff'"_s);
    }
}

TEST(KsScintilla, StyledTextIsUtf8Bytes) {
    KsScintilla ed;
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE), long(QsciScintillaBase::SC_CP_UTF8));
    // An empty document already has one line, and each line feed adds one.
    EXPECT_EQ(ed.getLineCount(), 1);
    ed.insertStyledText(u"ab\n"_s, 32);
    EXPECT_EQ(ed.getLineCount(), 2);
    // This one character takes two bytes, so it fills positions 3 and 4 and the length becomes 3 +
    // 2 = 5. The last argument is the indicator to set over the inserted text.
    ed.insertStyledText(QString::fromUtf8("\xc3\xa9"), 40, 8);
    EXPECT_EQ(ed.getLength(), 5);
    for (long pos : {0L, 1L, 2L})
        EXPECT_EQ(styleAt(ed, pos), 32) << pos;
    for (long pos : {3L, 4L}) {
        EXPECT_EQ(styleAt(ed, pos), 40) << pos;
        EXPECT_TRUE(indicatorAt(ed, 8, pos)) << pos;
    }
    EXPECT_FALSE(indicatorAt(ed, 8, 2));
    // Inserted without an indicator, so the one that ends at position 4 must not spread to the new
    // text at 5.
    ed.insertStyledText(u"x\ny\n"_s, 41);
    EXPECT_EQ(styleAt(ed, 5), 41);
    EXPECT_FALSE(indicatorAt(ed, 8, 5));
    EXPECT_EQ(ed.getLineCount(), 4);
    EXPECT_EQ(ed.text(), QString::fromUtf8("ab\n\xc3\xa9x\ny\n"));
    EXPECT_EQ(ed.positionFromLine(1), 3);
    EXPECT_EQ(ed.getLineEndPosition(1), 6);
    EXPECT_EQ(ed.lineFromPosition(4), 1);
}

TEST(KsScintilla, ChangeLineStyleLeavesTheLineEnd) {
    KsScintilla ed;
    // The first line's text fills positions 0 to 4, its line feed is at 5, and the second line
    // starts at 6.
    ed.insertStyledText(u"   12\n   13\n"_s, 40);
    ed.changeLineStyle(0, 39);
    for (long pos = 0; pos < 5; ++pos)
        EXPECT_EQ(styleAt(ed, pos), 39) << pos;
    EXPECT_EQ(styleAt(ed, 5), 40);
    EXPECT_EQ(styleAt(ed, 6), 40);
}

TEST(KsScintilla, FoldsLinesAndViewSettings) {
    KsScintilla ed;
    ed.insertText(0, u"a\nb\nc\nd\n"_s);
    const int base = QsciScintillaBase::SC_FOLDLEVELBASE;
    EXPECT_EQ(ed.getFoldLevel(1), base);
    // A line past the end of the document answers the base level rather than failing.
    EXPECT_EQ(ed.getFoldLevel(100), base);
    // Level and header flag share one number, and the getter returns them together, so a caller
    // must mask the flag off to compare levels.
    ed.setFoldLevel(0, (base + 1) | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(ed.getFoldLevel(0), (base + 1) | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    EXPECT_TRUE(ed.getFoldExpanded(0));
    ed.setFoldExpanded(0, false);
    EXPECT_FALSE(ed.getFoldExpanded(0));

    auto visible = [&](int line) { return ed.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, line) != 0; };
    ed.hideLines(1, 2);
    EXPECT_TRUE(visible(0));
    EXPECT_FALSE(visible(1));
    EXPECT_FALSE(visible(2));
    EXPECT_TRUE(visible(3));
    ed.showLines(1, 2);
    EXPECT_TRUE(visible(1) && visible(2));

    ed.setViewWhiteSpace(true);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_GETVIEWWS), long(QsciScintillaBase::SCWS_VISIBLEALWAYS));
    ed.setViewWhiteSpace(false);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_GETVIEWWS), long(QsciScintillaBase::SCWS_INVISIBLE));

    ed.markerDefine(QsciScintillaBase::SC_MARKNUM_FOLDER, QsciScintillaBase::SC_MARK_BOXPLUS);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_MARKERSYMBOLDEFINED,
                               (unsigned long)QsciScintillaBase::SC_MARKNUM_FOLDER),
              long(QsciScintillaBase::SC_MARK_BOXPLUS));
    ed.setMarginWidth(1, 15);
    // The folder mask uses the top bits of a 32-bit word, so it turns negative as an int. The
    // check below casts the same way so that both sides are widened to long alike.
    ed.setMarginMask(1, int(QsciScintillaBase::SC_MASK_FOLDERS));
    ed.setMarginSensitive(1, true);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, 1), 15);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_GETMARGINMASKN, 1),
              long(int(QsciScintillaBase::SC_MASK_FOLDERS)));
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_GETMARGINSENSITIVEN, 1), 1);

    ed.setProperty(u"fold"_s, u"1"_s);
    // Scintilla writes the value and a terminating zero into this buffer, so it must be larger
    // than the value. Only the first byte is compared.
    QByteArray value(8, '\0');
    ed.SendScintilla(QsciScintillaBase::SCI_GETPROPERTY, "fold", value.data());
    EXPECT_EQ(value.left(1), QByteArray("1"));
}

TEST(KsScintilla, ReadOnlyAndUndo) {
    KsScintilla ed;
    // Collection is off during the insert, so the text leaves nothing to undo.
    ed.setUndoCollection(false);
    ed.insertText(0, u"abc"_s);
    EXPECT_EQ(ed.SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0);
    ed.setUndoCollection(true);
    ed.setReadOnly(true);
    // A read-only editor ignores the insert without an error, so the length stays at the 3 bytes
    // put in before.
    ed.insertText(0, u"x"_s);
    EXPECT_EQ(ed.getLength(), 3);
}

}  // namespace

#include "textviews/ks_diff_unified_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_config.h"
#include "foundation/ks_main_window.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

KsDiffViewBase::KsDiffViewBase(KsApp *app_, const QString &title) : app(app_ ? app_ : ksApp()) {
    const bool dark = app->isDarkMode();
    all_style_colours = {{
        {style_header, dark ? ks_config::diff_dark_colour_header : ks_config::diff_light_colour_header, QString()},
        {style_normal, QString(), QString()},
        {style_delete, dark ? ks_config::diff_dark_colour_delete_line : ks_config::diff_light_colour_delete_line,
         QString()},
        {style_add, dark ? ks_config::diff_dark_colour_insert_line : ks_config::diff_light_colour_insert_line,
         QString()},
    }};
    setWindowTitle(title);
    setWindowIcon(KsMainWindow::getQIcon(QStringLiteral("ks.png")));
}

KsDiffViewText::KsDiffViewText(KsApp *app_, const QString &title)
    : KsDiffViewBase(app_, title), code_font(app->codeFont()), text_edit(new QTextEdit(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text_edit);
    // The style sheet's UI font would otherwise replace the code font.
    app->applyCodeFont(text_edit);
    for (const auto &colours : all_style_colours) {
        QTextCharFormat format;
        format.setFont(code_font);
        const QBrush back = app->makeBgBrush(colours.bg);
        // Readable on the palette in force, also when the mode was changed
        // in this session and its palette comes only at the next start.
        format.setForeground(ksReadableOn(app->makeFgBrush(colours.fg).color(), {back.color()}));
        format.setBackground(back);
        all_text_formats[colours.style] = format;
    }
    text_edit->setReadOnly(true);
    // Written once and never edited: no undo history to keep.
    text_edit->setUndoRedoEnabled(false);
    const auto [em, ex] = app->defaultFontEmEx(u'm');
    resize(em * 130, ex * 45);
}

int KsDiffViewText::styleOfLine(const QString &line) {
    if (line.startsWith(u'-'))
        return style_delete;
    if (line.startsWith(u'+'))
        return style_add;
    if (line.startsWith(u' '))
        return style_normal;
    return style_header;
}

void KsDiffViewText::setUnifiedDiffText(const QStringList &all_lines) {
    // One outer block: the document is laid out once, not after every line.
    QTextCursor outer(text_edit->document());
    outer.beginEditBlock();
    for (const QString &line : all_lines)
        writeStyledText(line + u'\n', styleOfLine(line));
    outer.endEditBlock();
    ensureStartVisible();
}

void KsDiffViewText::writeStyledText(const QString &text, int style) {
    QTextCursor cursor(text_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(text, all_text_formats.at(style));
    cursor.endEditBlock();
}

void KsDiffViewText::ensureStartVisible() {
    QTextCursor cursor = text_edit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    text_edit->setTextCursor(cursor);
    text_edit->ensureCursorVisible();
}

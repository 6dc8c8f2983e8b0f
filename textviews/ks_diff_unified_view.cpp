#include "textviews/ks_diff_unified_view.h"

#include "textviews/ks_diff_text_area.h"

#include "foundation/ks_app.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_config.h"
#include "foundation/ks_format.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_translate.h"

#include <QCloseEvent>
#include <QLabel>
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
    : KsDiffViewBase(app_, title),
      code_font(app->codeFont()),
      text_edit(new KsDiffTextArea(this)),
      m_part_note(new QLabel(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text_edit);
    m_part_note->setWordWrap(true);
    m_part_note->setTextFormat(Qt::PlainText);
    m_part_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_part_note->hide();
    layout->addWidget(m_part_note);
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
    text_edit->setTextFont(code_font);
    text_edit->setFormatOfLine(
        [this](QStringView line) -> const QTextCharFormat & { return all_text_formats.at(styleOfLine(line)); });
    const auto [em, ex] = app->defaultFontEmEx(u'm');
    resize(em * 130, ex * 45);
}

KsDiffViewText::~KsDiffViewText() { endFeed(); }

int KsDiffViewText::styleOfLine(QStringView line) {
    if (line.startsWith(u'-'))
        return style_delete;
    if (line.startsWith(u'+'))
        return style_add;
    if (line.startsWith(u' '))
        return style_normal;
    return style_header;
}

void KsDiffViewText::setUnifiedDiffText(const QStringList &all_lines) {
    setUnifiedDiffFeed(KsDiffLineFeed::ofLines(all_lines));
}

void KsDiffViewText::setUnifiedDiffFeed(KsDiffLineFeedPtr feed) {
    endFeed();
    m_feed = std::move(feed);
    m_slices_taken = 0;
    if (!m_feed)
        return;
    m_feed->setReceiver([this] { takeSlices(); });
    takeSlices();
    ensureStartVisible();
}

bool KsDiffViewText::isLoaded() const {
    if (!m_feed)
        return true;
    // The end first: no slice comes after it.
    return m_feed->isEnded() && !m_feed->isFailed() && m_slices_taken == m_feed->sliceCount();
}

QString KsDiffViewText::partNote() const { return m_part_note->isHidden() ? QString() : m_part_note->text(); }

void KsDiffViewText::takeSlices() {
    const bool failed = m_feed->isFailed();
    // Each slice is appended whole: the area draws only what is in sight.
    const std::vector<KsDiffLineFeed::SlicePtr> slices = m_feed->slicesFrom(m_slices_taken);
    m_slices_taken += slices.size();
    for (const KsDiffLineFeed::SlicePtr &slice : slices)
        text_edit->appendSlice(slice);
    if (failed)
        showPart();
}

void KsDiffViewText::showPart() {
    if (!m_part_note->isHidden())
        return;
    // The lines that came look like a whole difference: the title and a
    // line below them say they are not.
    const QString why = m_feed->failure();
    m_part_note->setText(why.isEmpty() ? T_("Only a part of the difference is shown: the read failed")
                                       : ksFormat(T_("Only a part of the difference is shown: %s"), why));
    m_part_note->show();
    setWindowTitle(ksFormat(T_("%s (incomplete)"), windowTitle()));
}

void KsDiffViewText::endFeed() {
    if (m_feed)
        m_feed->close();
}

void KsDiffViewText::closeEvent(QCloseEvent *event) {
    KsDiffViewBase::closeEvent(event);
    // Closed, the window ends the read at once, before it is deleted.
    if (event->isAccepted())
        endFeed();
}

void KsDiffViewText::ensureStartVisible() { text_edit->scrollToStart(); }

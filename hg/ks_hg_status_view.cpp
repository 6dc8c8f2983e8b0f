/*
 * Shows a status report as four titled, read-only text panes stacked in one window. The
 * constructor builds the panes empty, and setStatus() formats the four lists and replaces the text
 * of every pane, so it can be called again with new lists.
 */
#include "hg/ks_hg_status_view.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

KsHgStatusView::KsHgStatusView(KsScmApp *app, const QString &title)
    : outgoing_text(new QPlainTextEdit()),
      incoming_text(new QPlainTextEdit()),
      modified_text(new QPlainTextEdit()),
      untracked_text(new QPlainTextEdit()) {
    setWindowTitle(title);
    // Without an app the window simply keeps the default icon.
    if (app)
        setWindowIcon(app->getAppQIcon());
    auto *layout = new QVBoxLayout(this);
    const std::pair<QString, QPlainTextEdit *> panes[] = {{T_("Outgoing commits"), outgoing_text},
                                                          {T_("Incoming commits"), incoming_text},
                                                          {T_("Modified Files"), modified_text},
                                                          {T_("Untracked Files"), untracked_text}};
    for (const auto &[label, pane] : panes) {
        pane->setReadOnly(true);
        layout->addWidget(new QLabel(label));
        // Adding to the layout makes the window the parent, so it deletes the labels and panes.
        layout->addWidget(pane);
    }
    // The size follows the font: with an "m" 8 pixels wide, the window is 800 pixels wide, and it
    // is 50 lines high.
    const QFontMetrics fm(font());
    resize(100 * fm.horizontalAdvance(u'm'), 50 * fm.lineSpacing());
}

void KsHgStatusView::setStatus(std::vector<KsHgLogBasic> &outgoing, std::vector<KsHgLogBasic> &incoming,
                               std::vector<std::pair<QString, QString>> modified,
                               std::vector<std::pair<QString, QString>> untracked) {
    // Works on the caller's own vectors, so passing the same ones again would turn the order back.
    std::reverse(incoming.begin(), incoming.end());
    std::reverse(outgoing.begin(), outgoing.end());
    auto commits = [](const std::vector<KsHgLogBasic> &all) {
        QStringList lines;
        for (const KsHgLogBasic &log : all)
            lines << ksFormat("\"%s\": r%d", log.messageFirstLine(), log.rev);
        return lines.join(u'\n');
    };
    auto files = [](std::vector<std::pair<QString, QString>> all) {
        // By status first, then by path: "A: z" comes before "M: a".
        std::sort(all.begin(), all.end());
        QStringList lines;
        for (const auto &[status, path] : all)
            lines << ksFormat("%s: %s", status, path);
        return lines.join(u'\n');
    };
    // An empty list gives an empty text, which clears what the pane showed before.
    outgoing_text->setPlainText(commits(outgoing));
    incoming_text->setPlainText(commits(incoming));
    modified_text->setPlainText(files(std::move(modified)));
    untracked_text->setPlainText(files(std::move(untracked)));
}

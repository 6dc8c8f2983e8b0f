#include "foundation/ks_log_widget.h"

#include "foundation/ks_colour_contrast.h"

#include <QApplication>
#include <QBrush>
#include <QMetaObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include <cstring>
#include <vector>

namespace {

struct StyleColours {
    const char *name;
    const char *light_fg;
    const char *light_bg;
    const char *dark_fg;
    const char *dark_bg;
};

// An empty colour stands for the palette: the text colour for the
// foreground, no band of its own for the background. On a dark palette the
// debug lines keep a band, in the palette's alternate shade rather than a
// light grey one.
constexpr const char *kAlternateBase = "alternate-base";
constexpr StyleColours kStyles[] = {
    {"error", "#DC143C", "", "#DC143C", ""},    {"warning", "#008000", "", "#00d000", ""},
    {"critical", "#BA55D3", "", "#BA55D3", ""}, {"debug", "#191970", "#cccccc", "#4040f0", kAlternateBase},
    {"divider", "#cccccc", "", "#cccccc", ""},  {"infoheader", "#191970", "", "#8080ff", ""},
    {"info", "#803080", "", "#f060f0", ""},
};

// Marks each written run with its style's name, so that a new choice of
// styles can reach it.
constexpr int kStyleProperty = QTextFormat::UserProperty + 1;

}  // namespace

KsLogTextWidget::KsLogTextWidget(KsLogHost *host, QWidget *parent) : QTextEdit(parent), m_host(host) {
    // Only the program writes here; the user selects and copies. Without an
    // undo history an undo cannot wipe the messages, and a long run does not
    // keep a copy of every append.
    setReadOnly(true);
    setUndoRedoEnabled(false);
    initStyles();
}

QString KsLogTextWidget::dividerText() { return QString(60, QChar(0x2500)) + u'\n'; }

void KsLogTextWidget::initStyles() {
    const bool dark = m_host->isDarkMode();
    // A new application palette reaches the widget only once the event loop
    // has delivered the change; the styles are chosen right after it is set.
    const QPalette pal = testAttribute(Qt::WA_SetPalette) ? palette() : QApplication::palette(this);
    m_styles.clear();
    for (const auto &s : kStyles) {
        const QString fg_name = QString::fromLatin1(dark ? s.dark_fg : s.light_fg);
        const char *bg_name = dark ? s.dark_bg : s.light_bg;
        QTextCharFormat format;
        format.setProperty(kStyleProperty, QString::fromLatin1(s.name));
        QColor background = pal.color(QPalette::Base);
        if (std::strcmp(bg_name, kAlternateBase) == 0) {
            background = pal.color(QPalette::AlternateBase);
            format.setBackground(background);
        } else if (*bg_name) {
            background = m_host->makeBgBrush(QString::fromLatin1(bg_name)).color();
            format.setBackground(background);
        }
        if (!fg_name.isEmpty())
            format.setForeground(ksReadableOn(m_host->makeFgBrush(fg_name).color(), {background}));
        m_styles[QString::fromLatin1(s.name)] = format;
    }
    restyleWrittenText();
}

void KsLogTextWidget::restyleWrittenText() {
    struct Run {
        int position;
        int length;
        QString style;
    };
    std::vector<Run> runs;
    // A block's own format is what an empty line (the one after the last
    // line end) carries.
    std::vector<std::pair<int, QString>> blocks;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString block_style = block.charFormat().property(kStyleProperty).toString();
        if (!block_style.isEmpty())
            blocks.emplace_back(block.position(), block_style);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString style = fragment.charFormat().property(kStyleProperty).toString();
            if (!style.isEmpty())
                runs.push_back({fragment.position(), fragment.length(), style});
        }
    }
    if (runs.empty() && blocks.empty())
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const auto &[position, style] : blocks) {
        cursor.setPosition(position);
        cursor.setBlockCharFormat(styleFormat(style));
    }
    for (const Run &run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(styleFormat(run.style));
    }
    cursor.endEditBlock();
}

QTextCharFormat KsLogTextWidget::styleFormat(const QString &style) const {
    auto it = m_styles.find(style);
    return it == m_styles.end() ? QTextCharFormat() : it->second;
}

void KsLogTextWidget::writeStyled(const QString &style, const QString &text) {
    // Always at the end, whatever the user has selected.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.setCharFormat(styleFormat(style));
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void KsLogTextWidget::writeInfoHeader(const QString &text) {
    writeStyled(QStringLiteral("divider"), dividerText());
    writeStyled(QStringLiteral("infoheader"), text);
}

namespace {

void showRecord(KsLogTextWidget *widget, int level, const QString &message) {
    const QString text = message + u'\n';
    if (level >= KsLevel::Critical)
        widget->writeCritical(text);
    else if (level >= KsLevel::Error)
        widget->writeError(text);
    else if (level >= KsLevel::Warning)
        widget->writeWarning(text);
    else if (level >= KsLevel::InfoHeader)
        widget->writeInfoHeader(text);
    else if (level >= KsLevel::Info)
        widget->writeInfo(text);
    else if (level >= KsLevel::Debug)
        widget->writeDebug(text);
    else
        widget->writeError(text);
}

}  // namespace

void WidgetLogHandler::emitRecord(const KsLogRecord &record) {
    KsLogTextWidget *widget = m_widget.data();
    if (!widget)
        return;
    if (QThread::currentThread() == widget->thread()) {
        showRecord(widget, record.level, record.message);
        return;
    }
    QPointer<KsLogTextWidget> target(widget);
    QMetaObject::invokeMethod(
        widget,
        [target, level = record.level, message = record.message]() {
            if (target)
                showRecord(target.data(), level, message);
        },
        Qt::QueuedConnection);
}

#include "foundation/ks_log_widget.h"

#include <QBrush>
#include <QMetaObject>
#include <QTextCursor>
#include <QThread>

namespace {

struct StyleColours {
    const char *name;
    const char *light_fg;
    const char *light_bg;
    const char *dark_fg;
    const char *dark_bg;
};

// An empty colour stands for the palette's Text (foreground) or Base
// (background) brush.
constexpr StyleColours kStyles[] = {
    {"error", "#DC143C", "", "#DC143C", ""},
    {"warning", "#008000", "", "#00d000", ""},
    {"critical", "#BA55D3", "", "#BA55D3", ""},
    {"debug", "#191970", "#cccccc", "#4040f0", "#cccccc"},
    {"divider", "#cccccc", "", "#cccccc", ""},
    {"infoheader", "#191970", "", "#8080ff", ""},
    {"info", "#803080", "", "#f060f0", ""},
};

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
    m_styles.clear();
    for (const auto &s : kStyles) {
        QTextCharFormat format;
        format.setForeground(m_host->makeFgBrush(QString::fromLatin1(dark ? s.dark_fg : s.light_fg)));
        format.setBackground(m_host->makeBgBrush(QString::fromLatin1(dark ? s.dark_bg : s.light_bg)));
        m_styles[QString::fromLatin1(s.name)] = format;
    }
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

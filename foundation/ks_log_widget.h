#pragma once
// The log pane: a rich-text edit showing each record's message in the colour
// of its level, section headers under a divider line.

#include "foundation/ks_logging.h"

#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <map>

class KsLogTextWidget : public QTextEdit {
    Q_OBJECT
public:
    explicit KsLogTextWidget(KsLogHost *host, QWidget *parent = nullptr);

    // Picks the light or dark table and gives the text already written the
    // new styles, so that lines from before a change of palette stay
    // readable. An empty colour follows the palette; every text colour is
    // kept readable on its background.
    void initStyles();

    void writeError(const QString &text) { writeStyled(QStringLiteral("error"), text); }
    void writeWarning(const QString &text) { writeStyled(QStringLiteral("warning"), text); }
    void writeCritical(const QString &text) { writeStyled(QStringLiteral("critical"), text); }
    void writeInfo(const QString &text) { writeStyled(QStringLiteral("info"), text); }
    void writeDebug(const QString &text) { writeStyled(QStringLiteral("debug"), text); }
    void writeInfoHeader(const QString &text);

    // The format of a style ("error", "divider", ...).
    QTextCharFormat styleFormat(const QString &style) const;
    // Sixty box-drawing lines and a line end.
    static QString dividerText();

private:
    void writeStyled(const QString &style, const QString &text);
    void restyleWrittenText();

    KsLogHost *m_host;
    std::map<QString, QTextCharFormat> m_styles;
};

// The pane's handler on the main logger. Records arrive on the GUI thread;
// one that does not is passed there before it touches the pane.
class WidgetLogHandler : public KsLogHandler {
public:
    WidgetLogHandler(KsLogHost *host, KsLogTextWidget *widget) : m_host(host), m_widget(widget) {}
    KsLogTextWidget *widget() const { return m_widget.data(); }

protected:
    void emitRecord(const KsLogRecord &record) override;

private:
    KsLogHost *m_host;
    QPointer<KsLogTextWidget> m_widget;
};

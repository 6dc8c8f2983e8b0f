/*
 * Keeps the counts of one running operation and renders them through a format with named fields
 * into a status label, redrawing at each change once start() has supplied the format.
 */
#include "shell/ks_scm_progress.h"

#include "foundation/ks_format.h"

KsScmProgress::KsScmProgress(QLabel *status_widget) : status_widget(status_widget) {
    if (status_widget)
        status_widget->setText(QString());
}

void KsScmProgress::start(const QString &format, int total) {
    progress_format = format;
    m_total = total;
    m_event_count = 0;
    m_conflict_count = 0;
    show();
}

void KsScmProgress::incEventCount() {
    ++m_event_count;
    show();
}

void KsScmProgress::setEventCount(int count) {
    m_event_count = count;
    show();
}

void KsScmProgress::incInConflictCount() {
    ++m_conflict_count;
    show();
}

void KsScmProgress::end() {
    if (status_widget)
        status_widget->setText(QString());
}

QString KsScmProgress::text() const {
    if (!progress_format)
        return {};
    KsFmtNamed values{{QStringLiteral("count"), ksFmtValue(m_event_count)},
                      {QStringLiteral("conflict"), ksFmtValue(m_conflict_count)},
                      {QStringLiteral("total"), ksFmtValue(m_total)}};
    // Without a total there is no percent value, which also avoids dividing by zero; 5 of 20 gives
    // 25.0.
    if (m_total > 0)
        values[QStringLiteral("percent")] = ksFmtValue(double(m_event_count) * 100.0 / double(m_total));
    return ksFormatNamed(*progress_format, values);
}

void KsScmProgress::show() {
    // The QPointer becomes null when the label is destroyed, so later updates are dropped.
    if (!progress_format || !status_widget)
        return;
    status_widget->setText(text());
}

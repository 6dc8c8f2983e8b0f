#pragma once
// One line of progress text in the main window's status bar.

#include <QLabel>
#include <QPointer>
#include <QString>

#include <optional>

class KsScmProgress {
public:
    explicit KsScmProgress(QLabel *status_widget);
    // Begins a new run with zero counts; total 0 means none given.
    void start(const QString &format, int total = 0);
    void incEventCount();
    void incInConflictCount();
    // For reports that skip counts (throttled ones): the count as reported.
    void setEventCount(int count);
    int getEventCount() const { return m_event_count; }
    int getInConflictCount() const { return m_conflict_count; }
    // Empties the text only; the format and counts stay.
    void end();
    QString text() const;

private:
    void show();
    QPointer<QLabel> status_widget;
    std::optional<QString> progress_format;
    int m_total = 0;
    int m_event_count = 0;
    int m_conflict_count = 0;
};

#pragma once
// Which commits a history command loads: all, those since a tag, or those
// selected by a count limit and a since / until day range.

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class KsApp;
class QButtonGroup;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QRadioButton;
class QSpinBox;

// The initial choices; the shell fills them from the log_history record.
struct KsLogHistoryDefaults {
    int default_limit = 20;
    bool use_default_limit = false;
    bool use_default_since_tag = false;
    int default_until_days_interval = 0;
    bool use_default_until_days_interval = false;
    int default_since_days_interval = 7;
    bool use_default_since_days_interval = false;
};

class KsLogHistoryOptions : public QDialog {
    Q_OBJECT
public:
    // Without tags there is no "Show Since Tag" choice. The tags are offered
    // in the order given, the first one current.
    KsLogHistoryOptions(KsApp *app, const KsLogHistoryDefaults &defaults, const QStringList &all_tags,
                        QWidget *parent = nullptr);

    static constexpr int limit_minimum = 1;
    static constexpr int limit_maximum = 1000000;
    static QDate earliestDate() { return QDate(1990, 1, 1); }

    // Read after the dialog was accepted. The limit and the days apply only
    // while "Show only:" is selected.
    std::optional<QString> getTag() const;
    std::optional<int> getLimit() const;
    // POSIX seconds of the local start of the since day.
    std::optional<double> getSince() const;
    // POSIX seconds of the local end of the until day (the start of the day
    // after), so that the until day's commits are included.
    std::optional<double> getUntil() const;

    KsApp *app;
    QRadioButton *radio_show_all;
    QRadioButton *radio_show_tag = nullptr;  // only with tags
    QComboBox *tag_choice = nullptr;         // only with tags
    QRadioButton *radio_show_only;
    QCheckBox *use_limit;
    QSpinBox *limit;
    QCheckBox *use_since;
    QCalendarWidget *since;
    QCheckBox *use_until;
    QCalendarWidget *until;
    QDialogButtonBox *buttons;

private:
    bool tagInForce() const;
    bool showOnlyInForce() const;
    void sinceChanged();
    void untilChanged();

    QButtonGroup *m_group;
};

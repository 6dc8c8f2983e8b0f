/*
 * Lets the user choose how much of a commit history to load and turns the choice into optional
 * values. The constructor creates the widgets, sets them from the defaults and only then connects
 * the signals that enable fields and keep the two calendars in order. The getters read the widgets
 * directly, and each returns nothing unless its radio button, and for the limit and the days also
 * its check box, is set. One time zone serves both today's date and the conversion of days to
 * seconds, so the two agree.
 */
#include "textviews/ks_log_history_options_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_translate.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeZone>

namespace {

// The zone the application shows dates in; the system's local time when
// the platform names none that resolves.
QTimeZone localZone() {
    QTimeZone zone(ks_platform::getTimezoneName().toUtf8());
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// startOfDay gives the first moment that exists on the day, also where a clock change skips
// midnight. In UTC, 2 January 1970 gives 86400.0.
double secondsAtStartOf(QDate day) { return double(day.startOfDay(localZone()).toMSecsSinceEpoch()) / 1000.0; }

QCalendarWidget *makeCalendar(QDate today) {
    auto *calendar = new QCalendarWidget;
    // A date selected outside this range is moved to its nearer end, which matters for the default
    // dates and for the since / until rules.
    calendar->setDateRange(KsLogHistoryOptions::earliestDate(), today);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(true);
    calendar->setDateEditEnabled(true);
    return calendar;
}

}  // namespace

KsLogHistoryOptions::KsLogHistoryOptions(KsApp *app_, const KsLogHistoryDefaults &defaults, const QStringList &all_tags,
                                         QWidget *parent)
    : QDialog(parent), app(app_ ? app_ : ksApp()) {
    setWindowTitle(ksFormat(T_("Commit Log History Options - %s"), app->app_name_parts.join(u' ')));
    // The date in the application's zone, which near midnight can differ from the UTC date.
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(localZone()).date();

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    radio_show_all = new QRadioButton(T_("Show All Commits"));
    m_group->addButton(radio_show_all);
    // Without tags both pointers stay null; the code below and tagInForce test for that.
    if (!all_tags.isEmpty()) {
        radio_show_tag = new QRadioButton(T_("Show Since Tag"));
        m_group->addButton(radio_show_tag);
        tag_choice = new QComboBox;
        tag_choice->addItems(all_tags);
        tag_choice->setCurrentIndex(0);
    }
    radio_show_only = new QRadioButton(T_("Show only:"));
    m_group->addButton(radio_show_only);

    use_limit = new QCheckBox(T_("Limit"));
    limit = new QSpinBox;
    limit->setRange(limit_minimum, limit_maximum);
    limit->setSuffix(T_(" Commits"));
    use_since = new QCheckBox(T_("Since"));
    since = makeCalendar(today);
    use_until = new QCheckBox(T_("Until"));
    until = makeCalendar(today);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(radio_show_all, row++, 0, 1, 6);
    if (radio_show_tag) {
        grid->addWidget(radio_show_tag, row, 0, 1, 2);
        grid->addWidget(tag_choice, row++, 2, 1, 4);
    }
    grid->addWidget(radio_show_only, row++, 0, 1, 6);
    grid->addWidget(use_limit, row, 1);
    grid->addWidget(limit, row++, 2, 1, 4);
    grid->addWidget(use_since, row, 1);
    grid->addWidget(since, row, 2);
    grid->addWidget(use_until, row, 3);
    grid->addWidget(until, row++, 4);
    grid->addWidget(buttons, row, 0, 1, 6);

    // The initial state, before the rules below are wired.
    if (radio_show_tag && defaults.use_default_since_tag)
        radio_show_tag->setChecked(true);
    else if (defaults.use_default_limit || defaults.use_default_until_days_interval ||
             defaults.use_default_since_days_interval)
        radio_show_only->setChecked(true);
    else
        radio_show_all->setChecked(true);
    if (tag_choice)
        tag_choice->setEnabled(defaults.use_default_since_tag);

    use_limit->setChecked(defaults.use_default_limit);
    // The spin box clamps to its range, so a default of 0 shows as 1.
    limit->setValue(defaults.default_limit);
    limit->setEnabled(defaults.use_default_limit);

    use_until->setChecked(defaults.use_default_until_days_interval);
    // The interval counts days back from today: 0 is today, and 7 on 15 March gives 8 March.
    until->setSelectedDate(today.addDays(-defaults.default_until_days_interval));
    until->setEnabled(defaults.use_default_until_days_interval);

    use_since->setChecked(defaults.use_default_since_days_interval);
    since->setSelectedDate(today.addDays(-defaults.default_since_days_interval));
    since->setEnabled(defaults.use_default_since_days_interval);

    if (radio_show_tag)
        connect(radio_show_tag, &QRadioButton::toggled, tag_choice, &QWidget::setEnabled);
    connect(radio_show_only, &QRadioButton::toggled, this, [this](bool on) {
        use_limit->setEnabled(on);
        use_since->setEnabled(on);
        use_until->setEnabled(on);
    });
    connect(use_limit, &QCheckBox::toggled, limit, &QWidget::setEnabled);
    connect(use_since, &QCheckBox::toggled, since, &QWidget::setEnabled);
    connect(use_until, &QCheckBox::toggled, until, &QWidget::setEnabled);
    connect(since, &QCalendarWidget::selectionChanged, this, &KsLogHistoryOptions::sinceChanged);
    connect(until, &QCalendarWidget::selectionChanged, this, &KsLogHistoryOptions::untilChanged);
}

// Since stays before until. A calendar clamps to its range without telling,
// so each rule checks again after moving the other day.
void KsLogHistoryOptions::sinceChanged() {
    if (since->selectedDate() < until->selectedDate())
        return;
    // With both on 10 March, until moves to 11 March. When both are today, until can go no
    // further, so since steps back to yesterday below. These moves can raise the change signals
    // again; a nested call returns as soon as the days are in order.
    until->setSelectedDate(since->selectedDate().addDays(1));
    if (since->selectedDate() >= until->selectedDate())
        since->setSelectedDate(until->selectedDate().addDays(-1));
}

void KsLogHistoryOptions::untilChanged() {
    if (since->selectedDate() < until->selectedDate())
        return;
    // The mirror case: with since on 20 March, until set to 12 March puts since on 11 March. With
    // until on 1 January 1990, since can go no earlier, so until moves to 2 January.
    since->setSelectedDate(until->selectedDate().addDays(-1));
    if (since->selectedDate() >= until->selectedDate())
        until->setSelectedDate(since->selectedDate().addDays(1));
}

bool KsLogHistoryOptions::tagInForce() const { return radio_show_tag && radio_show_tag->isChecked(); }

bool KsLogHistoryOptions::showOnlyInForce() const { return radio_show_only->isChecked(); }

std::optional<QString> KsLogHistoryOptions::getTag() const {
    if (!tagInForce())
        return std::nullopt;
    // tag_choice exists here, since it is created together with the radio button that tagInForce
    // tests.
    return tag_choice->currentText();
}

std::optional<int> KsLogHistoryOptions::getLimit() const {
    // The check box can stay ticked while another radio button is selected, so both are tested.
    if (!showOnlyInForce() || !use_limit->isChecked())
        return std::nullopt;
    return limit->value();
}

std::optional<double> KsLogHistoryOptions::getSince() const {
    if (!showOnlyInForce() || !use_since->isChecked())
        return std::nullopt;
    return secondsAtStartOf(since->selectedDate());
}

std::optional<double> KsLogHistoryOptions::getUntil() const {
    if (!showOnlyInForce() || !use_until->isChecked())
        return std::nullopt;
    // The step is a calendar day, taken before the conversion, so a day of 23 or 25 hours still
    // ends at its true end; adding 86400 seconds would miss it.
    return secondsAtStartOf(until->selectedDate().addDays(1));
}

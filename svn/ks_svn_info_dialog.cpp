/*
 * Builds a read-only form from one KsSvnInfo, all of it during construction. addGroup opens a
 * titled box and makes its grid the current one, and addRow appends a label and a value field to
 * that grid, so a group has to be open before its first row is added. Most values that the record
 * lacks get no row at all, rather than an empty one.
 */
#include "svn/ks_svn_info_dialog.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// In pixels, the minimum for each value field, so the second column of a grid does not get
// narrower than this.
constexpr int value_min_width = 600;

QString nodeKindText(KsSvnNodeKind kind) {
    switch (kind) {
    case KsSvnNodeKind::File:
        return T_("file");
    case KsSvnNodeKind::Dir:
        return T_("directory");
    case KsSvnNodeKind::None:
        return T_("none");
    default:
        return T_("unknown");
    }
}

// The library's working-copy schedules: normal, add, delete, replace.
QString scheduleText(int schedule) {
    switch (schedule) {
    case 0:
        return T_("normal");
    case 1:
        return T_("add");
    case 2:
        return T_("delete");
    case 3:
        return T_("replace");
    // A number outside 0 to 3 is shown as it is: 7 gives "7".
    default:
        return QString::number(schedule);
    }
}

}  // namespace

InfoDialog::InfoDialog(KsScmApp *app_, QWidget *parent, const QString &rel_path, const QString &abs_path,
                       const KsSvnInfo &info)
    : QDialog(parent), app(app_) {
    setWindowTitle(ksFormat(T_("Svn Info for %s"), rel_path));
    m_layout = new QVBoxLayout(this);

    // The group has to be open before initFromInfo, which adds its first rows without opening one.
    // The path takes row 0, and the rows from the record follow from row 1.
    addGroup(T_("Entry"));
    addRow(T_("Path:"), abs_path);
    initFromInfo(info);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so a click on it arrives as rejected and not as
    // accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_layout->addWidget(buttons);
}

QString InfoDialog::formatTime(double seconds) const { return app->formatDatetime(seconds); }

void InfoDialog::initFromInfo(const KsSvnInfo &info) {
    if (!info.URL.isEmpty())
        addRow(T_("URL:"), info.URL);
    if (!info.repos_root_URL.isEmpty())
        addRow(T_("Repository root URL:"), info.repos_root_URL);
    if (!info.repos_UUID.isEmpty())
        addRow(T_("Repository UUID:"), info.repos_UUID);
    // The library's invalid revision is -1; any other is a number.
    if (info.rev >= 0)
        addRow(T_("Revision:"), qlonglong(info.rev));
    addRow(T_("Node kind:"), nodeKindText(info.kind));
    if (!info.last_changed_author.isEmpty())
        addRow(T_("Last Changed Author:"), info.last_changed_author);
    // Stricter than the test for the revision above: there 0 is shown, here 0 counts as no known
    // change.
    if (info.last_changed_rev > 0)
        addRow(T_("Last Changed Revision:"), qlonglong(info.last_changed_rev));
    if (info.last_changed_date != 0)
        addRow(T_("Last Changed Date:"), formatTime(info.last_changed_date));

    addGroup(T_("Lock"));
    if (info.lock) {
        const KsSvnLock &lock = *info.lock;
        addRow(T_("Lock Owner:"), lock.owner);
        addRow(T_("Lock Creation Date:"), formatTime(lock.creation_date));
        // Zero means that the lock does not expire, so it must not be formatted as a date.
        if (lock.expiration_date != 0)
            addRow(T_("Lock Expiration Date:"), formatTime(lock.expiration_date));
        addRow(T_("Lock Token:"), lock.token);
        addRow(T_("Lock Comment:"), lock.comment);
    } else {
        // An item without a lock keeps the group, with one empty token row in it.
        addRow(T_("Lock Token:"), QString());
    }

    // Ends the method for an item without a working-copy record, so a row meant for such items too
    // has to be added above this point.
    if (!info.wc_info)
        return;
    const KsSvnInfo::Wc &wc = *info.wc_info;
    addGroup(T_("Working copy"));
    addRow(T_("Schedule:"), scheduleText(wc.schedule));
    if (!wc.copyfrom_url.isEmpty()) {
        addRow(T_("Copied From URL:"), wc.copyfrom_url);
        if (wc.copyfrom_rev != 0)
            addRow(T_("Copied From Revision:"), qlonglong(wc.copyfrom_rev));
    }
    // The library keeps the time of the working file; it keeps none for
    // the properties.
    if (wc.recorded_time != 0)
        addRow(T_("Text Last Updated:"), formatTime(wc.recorded_time));
    if (!wc.checksum.isEmpty())
        addRow(T_("Checksum:"), wc.checksum);
}

// Row numbers start at 0 again with the new grid. The group before it keeps its rows, but addRow
// can no longer reach it.
void InfoDialog::addGroup(const QString &label) {
    m_group = new QGroupBox(label);
    m_grid = new QGridLayout(m_group);
    m_grid->setColumnStretch(0, 0);
    m_grid->setColumnStretch(1, 1);
    m_layout->addWidget(m_group);
    m_next_row = 0;
}

void InfoDialog::addRow(const QString &label, const QString &value) {
    const int row = m_next_row++;
    auto *label_widget = new QLabel(label);
    m_grid->addWidget(label_widget, row, 0, Qt::AlignRight);
    QWidget *value_widget = nullptr;
    // A QLineEdit shows a single line, so text with a line break, as a lock comment may have, goes
    // into a multi-line box.
    if (value.contains(u'\n')) {
        auto *box = new QPlainTextEdit(value);
        box->setReadOnly(true);
        value_widget = box;
    } else {
        auto *line = new QLineEdit(value);
        line->setReadOnly(true);
        value_widget = line;
    }
    value_widget->setMinimumWidth(value_min_width);
    label_widget->setBuddy(value_widget);
    m_grid->addWidget(value_widget, row, 1);
}

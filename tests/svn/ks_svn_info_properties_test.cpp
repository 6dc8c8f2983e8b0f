// The information window over real working-copy items, and the properties
// dialogs' rows and the changes they report.
#include "tests/svn/ks_svn_test_support.h"

#include "svn/ks_svn_info_dialog.h"
#include "svn/ks_svn_properties_dialogs.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace {

using namespace ks_svn_test;

// One line of the window as a user sees it. multi_line is true when the value stands in a text box
// and not in a line edit.
struct InfoRow {
    QString group;
    QString label;
    QString value;
    bool multi_line = false;
};

// What the window shows, read from its widgets.
std::vector<InfoRow> shownRows(const InfoDialog &dialog) {
    std::vector<InfoRow> rows;
    for (QGroupBox *group : dialog.findChildren<QGroupBox *>()) {
        auto *grid = qobject_cast<QGridLayout *>(group->layout());
        if (!grid)
            continue;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QLayoutItem *label_item = grid->itemAtPosition(r, 0);
            QLayoutItem *value_item = grid->itemAtPosition(r, 1);
            // A grid can count rows that have no widgets, so a row is taken only when both label
            // and value are there.
            if (!label_item || !value_item)
                continue;
            InfoRow row;
            row.group = group->title();
            row.label = qobject_cast<QLabel *>(label_item->widget())->text();
            if (auto *line = qobject_cast<QLineEdit *>(value_item->widget())) {
                row.value = line->text();
                EXPECT_TRUE(line->isReadOnly());
            } else if (auto *box = qobject_cast<QPlainTextEdit *>(value_item->widget())) {
                row.value = box->toPlainText();
                row.multi_line = true;
                EXPECT_TRUE(box->isReadOnly());
            }
            EXPECT_GE(value_item->widget()->minimumWidth(), 600);
            rows.push_back(row);
        }
    }
    return rows;
}

// Joins group and label, as in "Lock|Lock Token:". Comparing the whole list finds a missing row,
// an extra one, a wrong order and a row in the wrong group.
QStringList labelsOf(const std::vector<InfoRow> &rows) {
    QStringList out;
    for (const InfoRow &row : rows)
        out << row.group + u'|' + row.label;
    return out;
}

// Returns the first row with the label, or null. The pointer leads into the vector and is good
// only while that vector lives.
const InfoRow *rowOf(const std::vector<InfoRow> &rows, const QString &label) {
    for (const InfoRow &row : rows)
        if (row.label == label)
            return &row;
    return nullptr;
}

KsScmApp *scmApp() { return qobject_cast<KsScmApp *>(KsApp::instance()); }

class SvnInfoWindow : public SvnProjectTest {};

TEST_F(SvnInfoWindow, RowsOfRealItems) {
    // The file in "sub" becomes r1 and the next one r2. That is where the expected revisions come
    // from: "sub" was last changed in 1, and the copy is made from revision 2, which the source
    // was at, although it was last changed in 1.
    repo.commitFile(S("sub/i.txt"), "i\n");
    repo.commitFile(S("one-line.txt"), "l\n");
    // Two lock comments, one with a line break and one without, because the line break decides
    // which kind of field shows the value.
    repo.svn({S("lock"), S("-m"), S("first line\nsecond line"), S("sub/i.txt")});
    repo.svn({S("lock"), S("-m"), S("just one line"), S("one-line.txt")});
    repo.write(S("new.txt"), "n\n");
    repo.svn({S("add"), S("new.txt")});
    repo.svn({S("copy"), S("sub/i.txt"), S("copy.txt")});
    auto project = makeProject();
    // A commit may be recorded without an author, depending on how the tests reach the repository,
    // and then the window has no author row. The expectation is taken from svn itself.
    const bool has_author =
        !repo.svn({S("info"), S("--show-item"), S("last-changed-author"), S("sub/i.txt")}).trimmed().isEmpty();
    const QString author = has_author ? S("Entry|Last Changed Author:") : QString();

    struct Case {
        const char *path;
        QStringList labels;
        std::vector<std::pair<QString, QString>> values;
    };
    // Without an author its label is an empty string, which is removed here, so one list serves
    // both situations.
    auto without_blank = [](QStringList list) {
        list.removeAll(QString());
        return list;
    };
    // The lock token row is there even without a lock, with an empty value, while owner, date and
    // comment need a lock. The date of the last update and the checksum are expected for committed
    // or copied files, but neither for a folder nor for a file that was only added.
    const Case cases[] = {
        {"sub",
         without_blank({S("Entry|Path:"), S("Entry|URL:"), S("Entry|Repository root URL:"), S("Entry|Repository UUID:"),
                        S("Entry|Revision:"), S("Entry|Node kind:"), author, S("Entry|Last Changed Revision:"),
                        S("Entry|Last Changed Date:"), S("Lock|Lock Token:"), S("Working copy|Schedule:")}),
         {{S("Node kind:"), S("directory")},
          {S("Schedule:"), S("normal")},
          {S("Lock Token:"), QString()},
          {S("URL:"), repo.repoUrl() + S("/sub")},
          {S("Repository root URL:"), repo.repoUrl()},
          {S("Last Changed Revision:"), S("1")}}},
        {"sub/i.txt",
         without_blank({S("Entry|Path:"), S("Entry|URL:"), S("Entry|Repository root URL:"), S("Entry|Repository UUID:"),
                        S("Entry|Revision:"), S("Entry|Node kind:"), author, S("Entry|Last Changed Revision:"),
                        S("Entry|Last Changed Date:"), S("Lock|Lock Owner:"), S("Lock|Lock Creation Date:"),
                        S("Lock|Lock Token:"), S("Lock|Lock Comment:"), S("Working copy|Schedule:"),
                        S("Working copy|Text Last Updated:"), S("Working copy|Checksum:")}),
         {{S("Node kind:"), S("file")},
          {S("Lock Comment:"), S("first line\nsecond line")},
          {S("Path:"), repo.wcPath() + S("/sub/i.txt")}}},
        // Added, never committed: nothing changed it yet.
        {"new.txt",
         {S("Entry|Path:"), S("Entry|URL:"), S("Entry|Repository root URL:"), S("Entry|Repository UUID:"),
          S("Entry|Node kind:"), S("Lock|Lock Token:"), S("Working copy|Schedule:")},
         {{S("Schedule:"), S("add")}}},
        {"copy.txt",
         without_blank({S("Entry|Path:"), S("Entry|URL:"), S("Entry|Repository root URL:"), S("Entry|Repository UUID:"),
                        S("Entry|Revision:"), S("Entry|Node kind:"), author, S("Entry|Last Changed Revision:"),
                        S("Entry|Last Changed Date:"), S("Lock|Lock Token:"), S("Working copy|Schedule:"),
                        S("Working copy|Copied From URL:"), S("Working copy|Copied From Revision:"),
                        S("Working copy|Text Last Updated:"), S("Working copy|Checksum:")}),
         {{S("Schedule:"), S("add")},
          {S("Copied From URL:"), repo.repoUrl() + S("/sub/i.txt")},
          {S("Copied From Revision:"), S("2")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = S(c.path);
        InfoDialog dialog(scmApp(), nullptr, path, project->pathForSvn(path).text(), project->cmdInfo(path));
        EXPECT_EQ(dialog.windowTitle(), S("Svn Info for ") + path);
        const auto rows = shownRows(dialog);
        // Compared as text with one label to a line, so a failure prints two lists that can be
        // read side by side.
        EXPECT_EQ(labelsOf(rows).join(u'\n').toStdString(), c.labels.join(u'\n').toStdString());
        for (const auto &[label, value] : c.values) {
            const InfoRow *row = rowOf(rows, label);
            ASSERT_NE(row, nullptr) << label.toStdString();
            EXPECT_EQ(row->value, value) << label.toStdString();
            // The text box is used exactly when the value has a line break.
            EXPECT_EQ(row->multi_line, value.contains(u'\n')) << label.toStdString();
        }
        // The times differ from run to run, so only their form is checked, as in "2001-02-03
        // 04:05:06".
        static const QRegularExpression stamp(S("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        for (const InfoRow &row : rows) {
            if (row.label.endsWith(S("Date:")) || row.label.endsWith(S("Updated:"))) {
                EXPECT_TRUE(stamp.match(row.value).hasMatch()) << row.label.toStdString() << row.value.toStdString();
            }
        }
    }

    // A one-line comment stays in a one-line field.
    InfoDialog dialog(scmApp(), nullptr, S("one-line.txt"), S("/x"), project->cmdInfo(S("one-line.txt")));
    const auto rows = shownRows(dialog);
    const InfoRow *comment = rowOf(rows, S("Lock Comment:"));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->value, S("just one line"));
    EXPECT_FALSE(comment->multi_line);
}

// The record is filled in by hand to reach values that are hard to get from a real working copy:
// an unknown node kind, a lock that expires, a schedule without a name and a copy source without a
// usable revision.
TEST_F(SvnInfoWindow, RecordsTheLibraryCanGiveButAWorkingCopyRarelyShows) {
    KsSvnInfo info;
    info.kind = KsSvnNodeKind::Unknown;
    info.lock = KsSvnLock{S("/p"), S("opaquelocktoken:1"), S("carol"), S("c"), 1000.0, 2000.0};
    info.wc_info = KsSvnInfo::Wc{};
    // A schedule that has no name is shown as its number, so the row reads "7" and is not left
    // out.
    info.wc_info->schedule = 7;
    info.wc_info->copyfrom_url = S("file:///r/elsewhere");
    // With revision 0 the row for the copy's URL is still shown, but the one for its revision is
    // not.
    info.wc_info->copyfrom_rev = 0;
    InfoDialog dialog(scmApp(), nullptr, S("p"), S("/p"), info);
    const auto rows = shownRows(dialog);
    // Fields that were not set, such as URL, UUID and revision, have no row. Path, node kind and
    // lock token stay, as the bare record below shows too.
    EXPECT_EQ(labelsOf(rows).join(u'\n'),
              QStringList({S("Entry|Path:"), S("Entry|Node kind:"), S("Lock|Lock Owner:"),
                           S("Lock|Lock Creation Date:"), S("Lock|Lock Expiration Date:"), S("Lock|Lock Token:"),
                           S("Lock|Lock Comment:"), S("Working copy|Schedule:"), S("Working copy|Copied From URL:")})
                  .join(u'\n'));
    EXPECT_EQ(rowOf(rows, S("Node kind:"))->value, S("unknown"));
    EXPECT_EQ(rowOf(rows, S("Schedule:"))->value, S("7"));
    // Formatted by the application's own method, so the expectation follows the same time zone and
    // format as the window.
    EXPECT_EQ(rowOf(rows, S("Lock Expiration Date:"))->value, scmApp()->formatDatetime(2000.0));

    // Without a working-copy record the window ends after the lock.
    InfoDialog bare(scmApp(), nullptr, S("u"), S("/u"), KsSvnInfo{});
    EXPECT_EQ(labelsOf(shownRows(bare)).join(u'\n'),
              QStringList({S("Entry|Path:"), S("Entry|Node kind:"), S("Lock|Lock Token:")}).join(u'\n'));
    // The rows are a temporary here. It lives until the end of the whole statement, so the pointer
    // from rowOf can still be read within it.
    EXPECT_EQ(rowOf(shownRows(bare), S("Node kind:"))->value, S("none"));
}

// Properties dialogs.

using Props = QMap<QString, QByteArray>;
using Change = PropertiesDialogBase::Change;

// A name without a row is reported as a failure and gives null, so callers must pass a name that
// the dialog has.
QCheckBox *box(PropertiesDialogBase &d, const char *name) {
    SingleProperty *row = d.propertyRow(S(name));
    EXPECT_NE(row, nullptr) << name;
    return row ? row->checkbox : nullptr;
}

// Gives null when there is no such row and also when its control is of another type, so a test for
// null checks which kind of control a property got.
template <typename T>
T *control(PropertiesDialogBase &d, const char *name) {
    SingleProperty *row = d.propertyRow(S(name));
    return row ? dynamic_cast<T *>(row->value_ctrl) : nullptr;
}

// OK pressed; any message box is answered and its text recorded.
bool pressOk(PropertiesDialogBase &dialog, QStringList *warnings = nullptr) {
    KsScopedModalRunner runner([warnings](QDialog &d, const std::function<int()> &) {
        if (auto *message = qobject_cast<QMessageBox *>(&d)) {
            if (warnings)
                *warnings << message->windowTitle() + S(": ") + message->text();
            return int(QMessageBox::Close);
        }
        return int(QDialog::Rejected);
    });
    dialog.accept();
    return dialog.result() == QDialog::Accepted;
}

// The known properties come first in a fixed order, whether the item has them or not, followed by
// the others by name, "alpha" before "zeta". svn:mergeinfo has no row even when it is set. In the
// names below "+" marks a property the item has and "-" one it lacks.
TEST(SvnPropertiesDialog, RowsInOrder) {
    const Props file_props{{S("svn:mergeinfo"), "/trunk:1-3"},
                           {S("zeta"), "z"},
                           {S("alpha"), "a"},
                           {S("svn:executable"), "*"},
                           {S("svn:eol-style"), "CRLF"}};
    FilePropertiesDialog file(nullptr, nullptr, S("f"), file_props);
    QStringList names;
    for (const auto &row : file.property_ctrls)
        names << row->getName() + (row->isPresent() ? S("+") : S("-"));
    EXPECT_EQ(names, QStringList({S("svn:needs-lock-"), S("svn:executable+"), S("svn:special-"), S("svn:eol-style+"),
                                  S("svn:mime-type-"), S("svn:keywords-"), S("alpha+"), S("zeta+")}));
    // svn:special cannot be switched by hand, so its box is disabled, unlike the one for
    // svn:executable.
    EXPECT_FALSE(box(file, "svn:special")->isEnabled());
    EXPECT_TRUE(box(file, "svn:executable")->isEnabled());
    auto *eol = control<QComboBox>(file, "svn:eol-style");
    ASSERT_NE(eol, nullptr);
    EXPECT_EQ(eol->currentText(), S("CRLF"));
    EXPECT_TRUE(eol->isEnabled());
    // The control of an absent property is disabled until its box is checked.
    EXPECT_FALSE(control<QLineEdit>(file, "svn:mime-type")->isEnabled());
    EXPECT_EQ(control<QLineEdit>(file, "zeta")->text(), S("z"));
    EXPECT_EQ(file.windowTitle(), QString());

    const Props folder_props{{S("svn:ignore"), "*.o\n*.a\n"}, {S("tool:setting"), "on"}, {S("svn:mergeinfo"), "/b:2"}};
    FolderPropertiesDialog folder(nullptr, nullptr, S("."), folder_props);
    names.clear();
    for (const auto &row : folder.property_ctrls)
        names << row->getName() + (row->isPresent() ? S("+") : S("-"));
    // A folder has its own set of known properties, and a name that is not among them comes last,
    // as for files.
    EXPECT_EQ(names,
              QStringList({S("svn:global-ignores-"), S("svn:ignore+"), S("svn:externals-"), S("tool:setting+")}));
    // svn:ignore holds one pattern per line, so it needs a text box. The line break at the end has
    // to survive, or the property would differ without an edit.
    auto *ignore = control<QPlainTextEdit>(folder, "svn:ignore");
    ASSERT_NE(ignore, nullptr);
    EXPECT_EQ(ignore->toPlainText(), S("*.o\n*.a\n"));
    EXPECT_NE(control<QLineEdit>(folder, "tool:setting"), nullptr);

    // Checking a box enables its control; unchecking disables it again.
    QCheckBox *mime = box(file, "svn:mime-type");
    mime->setChecked(true);
    EXPECT_TRUE(control<QLineEdit>(file, "svn:mime-type")->isEnabled());
    mime->setChecked(false);
    EXPECT_FALSE(control<QLineEdit>(file, "svn:mime-type")->isEnabled());
}

TEST(SvnPropertiesDialog, ChangesReported) {
    const Props present{
        {S("svn:keywords"), "Id"}, {S("svn:executable"), "*"}, {S("svn:mergeinfo"), "/trunk:1"}, {S("colour"), "blue"}};
    // A case opens the dialog on props, applies edit to its widgets, presses OK and compares the
    // reported changes with expected, including their order.
    struct Case {
        const char *what;
        Props props;
        std::function<void(FilePropertiesDialog &)> edit;
        std::vector<Change> expected;
    };
    // A change is written as whether the property is to be present, its name and its value. A
    // removal carries the old value: unchecking svn:keywords reports false with "Id". Checking
    // svn:executable reports an empty value, although the property is held as "*". Checking
    // svn:eol-style without a choice reports "native".
    const Case cases[] = {
        {"no edit", present, [](FilePropertiesDialog &) {}, {}},
        {"uncheck a present one",
         present,
         [](FilePropertiesDialog &d) { box(d, "svn:keywords")->setChecked(false); },
         {{false, S("svn:keywords"), S("Id")}}},
        {"check svn:executable",
         {},
         [](FilePropertiesDialog &d) { box(d, "svn:executable")->setChecked(true); },
         {{true, S("svn:executable"), QString()}}},
        {"check svn:eol-style untouched",
         {},
         [](FilePropertiesDialog &d) { box(d, "svn:eol-style")->setChecked(true); },
         {{true, S("svn:eol-style"), S("native")}}},
        {"choose another eol style",
         {{S("svn:eol-style"), "native"}},
         [](FilePropertiesDialog &d) { control<QComboBox>(d, "svn:eol-style")->setCurrentText(S("LF")); },
         {{true, S("svn:eol-style"), S("LF")}}},
        {"edit keeps blanks",
         present,
         [](FilePropertiesDialog &d) { control<QLineEdit>(d, "colour")->setText(S(" dark blue ")); },
         {{true, S("colour"), S(" dark blue ")}}},
        {"an unchecked, absent row never counts",
         {},
         [](FilePropertiesDialog &d) { control<QLineEdit>(d, "svn:mime-type")->setText(S("text/plain")); },
         {}},
        {"a blank new name adds nothing",
         {},
         [](FilePropertiesDialog &d) {
             // The name is trimmed before it is tested, so three blanks count as no name and the
             // value beside it is dropped. In the later case " flag " becomes "flag" for the same
             // reason.
             d.new_name_ctrl->setText(S("   "));
             d.new_value_ctrl->setText(S("v"));
         },
         {}},
        {"a new value without a name is ignored",
         {},
         [](FilePropertiesDialog &d) { d.new_value_ctrl->setText(S("v")); },
         {}},
        {"a new name with an empty value",
         {},
         [](FilePropertiesDialog &d) { d.new_name_ctrl->setText(S(" flag ")); },
         {{true, S("flag"), QString()}}},
        {"a new name equal to a row comes after the row",
         present,
         [](FilePropertiesDialog &d) {
             // Both changes are reported, the row's first, so whoever applies them in order ends
             // with "green". The new value loses its outer blanks, unlike the text of an existing
             // row, which " dark blue " above shows is kept as typed.
             control<QLineEdit>(d, "colour")->setText(S("red"));
             d.new_name_ctrl->setText(S("colour"));
             d.new_value_ctrl->setText(S(" green "));
         },
         {{true, S("colour"), S("red")}, {true, S("colour"), S("green")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FilePropertiesDialog dialog(nullptr, nullptr, S("f"), c.props);
        c.edit(dialog);
        QStringList warnings;
        // Pressed without a warning before the changes are read, which shows that these edits are
        // all valid input.
        ASSERT_TRUE(pressOk(dialog, &warnings));
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_EQ(dialog.getModifiedProperties(), c.expected);
        // The present properties include svn:mergeinfo, which has no row. It must not turn up as
        // changed or removed, or OK would damage the merge record.
        for (const auto &[p, name, value] : dialog.getModifiedProperties())
            EXPECT_NE(name, S("svn:mergeinfo"));
    }
}

TEST(SvnPropertiesDialog, ACheckedRowWithoutAValueWarnsAndStaysOpen) {
    // Nothing at all and only blanks are treated alike: neither is a value.
    for (const char *blank : {"", "  \t"}) {
        FilePropertiesDialog dialog(nullptr, nullptr, S("f"), {{S("svn:keywords"), "Id"}});
        box(dialog, "svn:mime-type")->setChecked(true);
        control<QLineEdit>(dialog, "svn:mime-type")->setText(S(blank));
        // Makes a second row invalid too. The svn:mime-type row stands before svn:keywords, so the
        // first press names svn:mime-type.
        control<QLineEdit>(dialog, "svn:keywords")->setText(S(""));
        QStringList warnings;
        EXPECT_FALSE(pressOk(dialog, &warnings));
        // One warning per press: the first row that is not valid.
        EXPECT_EQ(warnings, QStringList({S("Warning: Enter a value for svn:mime-type")}));
        // The refused text is left as typed. Once it is filled in, the next press gets as far as
        // svn:keywords and warns about that row.
        EXPECT_EQ(control<QLineEdit>(dialog, "svn:mime-type")->text(), S(blank));
        control<QLineEdit>(dialog, "svn:mime-type")->setText(S("text/plain"));
        // pressOk appends to the list, so the first warning has to go before the second press.
        warnings.clear();
        EXPECT_FALSE(pressOk(dialog, &warnings));
        EXPECT_EQ(warnings, QStringList({S("Warning: Enter a value for svn:keywords")}));
    }
    FolderPropertiesDialog folder(nullptr, nullptr, S("."), {});
    // The same rule for a text box: a checked svn:ignore without a pattern is refused.
    box(folder, "svn:ignore")->setChecked(true);
    QStringList warnings;
    EXPECT_FALSE(pressOk(folder, &warnings));
    EXPECT_EQ(warnings, QStringList({S("Warning: Enter a value for svn:ignore")}));
    // The no-value rows need none.
    FilePropertiesDialog file(nullptr, nullptr, S("f"), {});
    box(file, "svn:needs-lock")->setChecked(true);
    EXPECT_TRUE(pressOk(file));
}

// A style that is not one of the usual choices is still shown as the current one. Pressing OK
// without an edit reports no change, so looking at the properties does not replace "odd" with
// another style.
TEST(SvnPropertiesDialog, AnEolStyleSetElsewhereIsKept) {
    FilePropertiesDialog dialog(nullptr, nullptr, S("f"), {{S("svn:eol-style"), "odd"}});
    EXPECT_EQ(control<QComboBox>(dialog, "svn:eol-style")->currentText(), S("odd"));
    ASSERT_TRUE(pressOk(dialog));
    EXPECT_TRUE(dialog.getModifiedProperties().empty());
}

}  // namespace

/*
 * Drives the rename, new folder, confirmation and error dialogs and the file pickers without a
 * user. The name dialogs are never executed: their fields are set directly, and the OK button and
 * feedback text are read back. Modal dialogs go through a KsScopedModalRunner, which hands the
 * test the dialog and a function that runs its real loop, so a test can either answer from inside
 * that loop or skip it. Names are tried against real files, folders and dangling links in
 * temporary folders.
 */
#include "foundation/ks_common_dialogs.h"

#include "foundation/ks_app.h"
#include "foundation/ks_file_ops.h"
#include "foundation/ks_platform.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::string s(const QString &text) { return text.toStdString(); }

// Creates an empty file. The function returns void because the ASSERT macros need it, and a failed
// ASSERT leaves only this helper: the calling test goes on.
void makeFile(const QString &path,
              QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

// Without a folder argument the dialog judges the name alone. OK is on only when the trimmed text
// differs from the name given to setName.
TEST(KsRenameFilenameDialog, SelectsTheStemAndEnablesOkOnARealChange) {
    KsRenameFilenameDialog dialog(ksApp(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), u"Rename - Scm Kestrum"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    EXPECT_EQ(dialog.buttons->button(QDialogButtonBox::Cancel) != nullptr, true);

    const struct {
        QString name;
        QString selected;
    } cases[] = {
        {u"README"_s, u"README"_s},
        {u"archive.tar.gz"_s, u"archive"_s},
        {u".bashrc"_s, QString()},
    };
    // The selection ends at the first dot, not the last: archive.tar.gz selects archive. For
    // .bashrc nothing stands before the first dot, so nothing is selected and the cursor is left
    // at 0.
    for (const auto &c : cases) {
        dialog.setName(c.name);
        EXPECT_EQ(dialog.name->selectedText(), c.selected) << s(c.name);
        EXPECT_FALSE(dialog.ok_button->isEnabled()) << s(c.name);
    }
    EXPECT_EQ(dialog.name->cursorPosition(), 0);

    dialog.setName(u"main.cpp"_s);
    QTest::keyClicks(dialog.name, u"other"_s);  // replaces the stem
    EXPECT_EQ(dialog.getName(), u"other.cpp"_s);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // Blanks around the name do not count as a change: trimmed, this is the original name again,
    // so OK goes off.
    dialog.name->setText(u"  main.cpp "_s);
    EXPECT_EQ(dialog.getName(), u"main.cpp"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
}

TEST(KsRenameFilenameDialog, WithItsFolderRefusesANameThatExists) {
    QTemporaryDir tmp;
    makeFile(tmp.path() + u"/old.txt"_s);
    makeFile(tmp.path() + u"/kept.txt"_s);
    ASSERT_TRUE(QDir(tmp.path()).mkdir(u"taken"_s));
    // The link's target does not exist, so a check that follows links would call the name free.
    // The name is taken all the same, and the dialog must refuse it.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(tmp.path() + u"/dangling"_s).constData()), 0);
    // The third argument names the folder in which a new name is looked up.
    KsRenameFilenameDialog dialog(ksApp(), nullptr, tmp.path());
    dialog.setName(u"old.txt"_s);
    const struct {
        QString text;
        bool ok;
        QString feedback;
    } cases[] = {
        {u"kept.txt"_s, false, u"kept.txt already exists"_s},
        {u" taken "_s, false, u"taken already exists"_s},
        {u"dangling"_s, false, u"dangling already exists"_s},
        {u"free.txt"_s, true, QString()},
        {u"old.txt"_s, false, QString()},
    };
    // The last row goes back to the file's own name. OK is off because nothing would change, but
    // no feedback claims that the name already exists, although the file is there.
    for (const auto &c : cases) {
        dialog.name->setText(c.text);
        EXPECT_EQ(dialog.ok_button->isEnabled(), c.ok) << s(c.text);
        EXPECT_EQ(dialog.grid_layout->feedback->toPlainText(), c.feedback) << s(c.text);
    }
}

TEST(KsRenameFilenameDialog, RefusesANameThatLeavesTheFolder) {
    QTemporaryDir tmp;
    makeFile(tmp.path() + u"/old.txt"_s);
#if defined(Q_OS_WIN)
    // On Windows the backslash separates folders, so the name would lead into another one.
    const QString backslash = u"a\\b is not a name in the same folder"_s;
#else
    const QString backslash;  // an ordinary character of a name
#endif
    // The rule on names holds with and without a folder to look in, so both dialogs must give the
    // same answers.
    for (const QString &folder : {QString(), tmp.path()}) {
        KsRenameFilenameDialog dialog(ksApp(), nullptr, folder);
        dialog.setName(u"old.txt"_s);
        const struct {
            QString text;
            QString feedback;  // empty: OK is on
        } cases[] = {
            {QString(), u"The new name is empty"_s},
            {u"   "_s, u"The new name is empty"_s},
            {u"."_s, u". is not a name in the same folder"_s},
            {u" .. "_s, u".. is not a name in the same folder"_s},
            {u"../escaped.txt"_s, u"../escaped.txt is not a name in the same folder"_s},
            {u"sub/old.txt"_s, u"sub/old.txt is not a name in the same folder"_s},
            {u"/tmp/x"_s, u"/tmp/x is not a name in the same folder"_s},
            {u"new/"_s, u"new/ is not a name in the same folder"_s},
            {u"..."_s, QString()},
            {u"..old.txt"_s, QString()},
            {u"a\\b"_s, backslash},
            {u"new.txt"_s, QString()},
        };
        for (const auto &c : cases) {
            dialog.name->setText(c.text);
            // In these rows OK is on exactly when there is no feedback. That does not hold for the
            // unchanged name, which turns OK off silently and is therefore not among them.
            EXPECT_EQ(dialog.ok_button->isEnabled(), c.feedback.isEmpty()) << s(c.text) << " in " << s(folder);
            EXPECT_EQ(dialog.grid_layout->feedback->toPlainText(), c.feedback) << s(c.text) << " in " << s(folder);
        }
    }
}

// The same rule applied to whole paths. What follows the old path's folder must be a bare name:
// for sub/a.txt to sub/../b.txt the rest is ../b.txt, and it is refused as written. A new path
// outside that folder is reported in full, as b.txt is for sub/a.txt.
TEST(KsWhyNotARenameInPlace, OnlyANewNameInTheSameFolder) {
    const struct {
        // A null why means that the rename is allowed, for which the function returns nullopt.
        const char *path, *new_path, *why;
    } cases[] = {
        {"a.txt", "b.txt", nullptr},
        {"sub/a.txt", "sub/b.txt", nullptr},
        {"sub/a.txt", "b.txt", "b.txt is not a name in the same folder"},
        {"sub/a.txt", "sub/../b.txt", "../b.txt is not a name in the same folder"},
        {"sub/a.txt", "sub/", "The new name is empty"},
        {"sub/a.txt", "sub/..", ".. is not a name in the same folder"},
        {"a.txt", "../escaped.txt", "../escaped.txt is not a name in the same folder"},
        {"a.txt", "other/a.txt", "other/a.txt is not a name in the same folder"},
    };
    for (const auto &c : cases) {
        const std::optional<QString> why =
            ksWhyNotARenameInPlace(QString::fromUtf8(c.path), QString::fromUtf8(c.new_path));
        if (c.why)
            EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.path << " -> " << c.new_path;
        else
            EXPECT_EQ(why, std::nullopt) << c.path << " -> " << c.new_path;
    }
}

// The function returns nullopt on success and a message otherwise. A plain POSIX rename would
// silently replace an existing file or link, which is what must not happen here.
TEST(KsRenameNoReplace, RenamesOnlyOntoAFreeName) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    makeFile(dir + u"/from"_s);
    makeFile(dir + u"/kept"_s);
    ASSERT_TRUE(QDir(dir).mkdir(u"folder"_s));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir + u"/dangling"_s).constData()), 0);
    for (const QString &taken : {u"kept"_s, u"folder"_s, u"dangling"_s})
        EXPECT_EQ(ksRenameNoReplace(dir + u"/from"_s, dir + u'/' + taken), dir + u'/' + taken + u" already exists"_s)
            << s(taken);
    // The three refused attempts must have left the source in place, and the successful rename
    // below depends on it.
    EXPECT_TRUE(QFileInfo::exists(dir + u"/from"_s));
    EXPECT_EQ(ksRenameNoReplace(dir + u"/from"_s, dir + u"/free"_s), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(dir + u"/free"_s));
    EXPECT_FALSE(QFileInfo::exists(dir + u"/from"_s));
    // The source has just been moved away, so this attempt fails for a reason other than a taken
    // name. Only the presence of a message is checked, not its wording.
    EXPECT_TRUE(ksRenameNoReplace(dir + u"/from"_s, dir + u"/other"_s).has_value());
}

TEST(KsNewFolderDialog, OkOnlyForAFreeValidName) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkdir(u"taken"_s));
    makeFile(tmp.path() + u"/file"_s);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(tmp.path() + u"/dangling"_s).constData()), 0);

    // The folder is where the new one would go: names found there are refused, be they folders,
    // files or dangling links.
    KsNewFolderDialog dialog(ksApp(), nullptr, tmp.path());
    EXPECT_EQ(dialog.windowTitle(), u"New Folder - Scm Kestrum"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    const struct {
        QString text;
        bool ok;
    } cases[] = {
        {u"fresh"_s, true},    {QString(), false}, {u"   "_s, false},      {u"a/b"_s, false},    {u"taken"_s, false},
        {u" taken "_s, false}, {u"file"_s, false}, {u"dangling"_s, false}, {u" fresh "_s, true}, {u"x\u0000y"_s, false},
    };
    // Blanks are trimmed before the lookup, so " taken " is refused and " fresh " accepted. The
    // last row holds a NUL inside the name, which the string literal keeps because it carries its
    // own length.
    for (const auto &c : cases) {
        dialog.name->setText(c.text);
        EXPECT_EQ(dialog.ok_button->isEnabled(), c.ok) << s(c.text);
    }
    dialog.name->setText(u" fresh "_s);
    EXPECT_EQ(dialog.getFolderName(), u"fresh"_s);
    // Typing a name and reading it back creates nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u"/fresh"_s));
}

// What the are-you-sure box showed and how it was answered.
struct BoxSeen {
    QString title;
    QString text;
    bool no_is_default = false;
};

TEST(KsAreYouSure, AnswersAndText) {
    using Ask = bool (*)(QWidget *, const QStringList &);
    // Yes and No click the buttons. Enter, Escape and Close go the ways a user may take without
    // choosing a button, and each of them must count as no.
    enum class Answer { Yes, No, Enter, Escape, Close };
    const struct {
        // The three questions share one signature, so a row can name the function to call.
        Ask ask;
        QString title;
        QString question;
        Answer answer;
        bool result;
    } cases[] = {
        {KsAreYouSureDelete, u"Confirm Delete"_s, u"Are you sure you wish to delete:"_s, Answer::Yes, true},
        {KsAreYouSureDelete, u"Confirm Delete"_s, u"Are you sure you wish to delete:"_s, Answer::Enter, false},
        {KsAreYouSureRevert, u"Confirm Revert"_s, u"Are you sure you wish to revert:"_s, Answer::Yes, true},
        {KsAreYouSureRevert, u"Confirm Revert"_s, u"Are you sure you wish to revert:"_s, Answer::No, false},
        {KsAreYouSureRevert, u"Confirm Revert"_s, u"Are you sure you wish to revert:"_s, Answer::Escape, false},
        {KsAreYouSureResolveConflict, u"Confirm Resolve Conflict"_s, u"Are you sure you wish to mark as resolved:"_s,
         Answer::Close, false},
        {KsAreYouSureResolveConflict, u"Confirm Resolve Conflict"_s, u"Are you sure you wish to mark as resolved:"_s,
         Answer::Yes, true},
    };
    const QStringList files{u"a.txt"_s, u"dir/b.txt"_s, u"c d.txt"_s};
    for (const auto &c : cases) {
        BoxSeen seen;
        // Takes over the running of modal dialogs while it is in scope. A new one is made for each
        // row, since its lambda refers to that row's seen and answer.
        KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &exec) {
            // A cast to a reference throws if the dialog is not a message box, so a wrong dialog
            // cannot pass unnoticed.
            auto &box = dynamic_cast<QMessageBox &>(dialog);
            // Must be read before the loop runs, while the box is still unanswered.
            seen = {box.windowTitle(), box.text(), box.defaultButton() == box.button(QMessageBox::No)};
            // Answered from inside the box's own loop, as a user would.
            QTimer::singleShot(0, &box, [&box, answer = c.answer] {
                switch (answer) {
                case Answer::Yes:
                    box.button(QMessageBox::Yes)->click();
                    break;
                case Answer::No:
                    box.button(QMessageBox::No)->click();
                    break;
                case Answer::Enter:
                    // Return presses the default button. As that is No, an unthinking Enter
                    // deletes nothing.
                    QTest::keyClick(&box, Qt::Key_Return);
                    break;
                case Answer::Escape:
                    QTest::keyClick(&box, Qt::Key_Escape);
                    break;
                case Answer::Close:
                    box.close();
                    break;
                }
            });
            // Runs the real loop, so the box itself turns the click or key into the result that
            // the function under test reads.
            return exec();
        });
        EXPECT_EQ(c.ask(nullptr, files), c.result) << s(c.title) << " answer " << int(c.answer);
        EXPECT_EQ(seen.title, c.title);
        // The files follow the question one to a line, with their paths as given and no quoting,
        // even for a name with a blank.
        EXPECT_EQ(seen.text, c.question + u"\na.txt\ndir/b.txt\nc d.txt"_s);
        EXPECT_TRUE(seen.no_is_default);
    }
}

TEST(KsErrorDialog, OkOnlyCodeFontAndEscapeRejects) {
    const QString message = u"error: could not apply 1234abc... message\nhint: resolve all conflicts"_s;
    KsErrorDialog dialog(ksApp(), nullptr, u"Rebase failed"_s, message);
    EXPECT_EQ(dialog.windowTitle(), u"Rebase failed"_s);
    EXPECT_EQ(dialog.buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_NE(dialog.buttons->button(QDialogButtonBox::Ok), nullptr);
    EXPECT_EQ(dialog.error_message->toPlainText(), message);
    EXPECT_TRUE(dialog.error_message->isReadOnly());
    EXPECT_EQ(dialog.font(), ksApp()->codeFont());
    EXPECT_EQ(dialog.error_message->font(), ksApp()->codeFont());
    EXPECT_TRUE(dialog.error_message->property(KsApp::code_font_property).toBool());
    // Room for 60 capital Ms in the dialog's own font, so the expected width follows the font and
    // is not a fixed number of pixels.
    EXPECT_EQ(dialog.error_message->minimumWidth(), 60 * QFontMetrics(dialog.font()).horizontalAdvance(u'M'));
    // Spans the label and value columns.
    int row, column, rows, columns;
    dialog.grid_layout->getItemPosition(dialog.grid_layout->indexOf(dialog.error_message), &row, &column, &rows,
                                        &columns);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(columns, 2);

    KsScopedModalRunner runner([](QDialog &d, const std::function<int()> &exec) {
        // Posted with a zero timer because the loop does not run yet: the key arrives once exec
        // has started it.
        QTimer::singleShot(0, &d, [&d] { QTest::keyClick(&d, Qt::Key_Escape); });
        return exec();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

// ---- pickers

struct PickerSeen {
    // The folder shown when the picker opened, cleaned so that it compares equal however the path
    // was written.
    QString directory;
    QStringList selected;
    QFileDialog::FileMode mode{};
    QFileDialog::Options options;
    QDir::Filters filter;
    QFileDialog::ViewMode view{};
};

// Records how the dialog was opened, then picks `choice` (or cancels).
KsModalRunner pickerRunner(PickerSeen &seen, std::optional<QString> choice) {
    // The second argument, which would run the dialog's loop, is left unused: the picker is filled
    // in and closed directly. seen is held by reference and must outlive the runner, while choice
    // is copied.
    return [&seen, choice](QDialog &dialog, const std::function<int()> &) {
        auto &fd = dynamic_cast<QFileDialog &>(dialog);
        // Taken before anything is picked, because selectFile below changes the selection and can
        // change the folder.
        seen = {QDir::cleanPath(fd.directory().absolutePath()),
                fd.selectedFiles(),
                fd.fileMode(),
                fd.options(),
                fd.filter(),
                fd.viewMode()};
        if (!choice) {
            fd.reject();
        } else {
            fd.selectFile(*choice);
            dialog.accept();  // QFileDialog::accept checks the choice
        }
        // The dialog's own result is returned, not a fixed Accepted. If accept refuses the choice,
        // the dialog was not accepted and the caller sees a cancel.
        return fd.result();
    };
}

TEST(KsPickers, PickExecutable) {
    QTemporaryDir tmp;
    const QString tool = tmp.path() + u"/tool"_s;
    makeFile(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // On Unix this makes a symbolic link, so the link and its target are two different paths to
    // pick.
    ASSERT_TRUE(QFile::link(tool, tmp.path() + u"/tool-link"_s));

    PickerSeen seen;
    {
        // The inner block ends this runner before the loop below installs its own.
        KsScopedModalRunner runner(pickerRunner(seen, tmp.path() + u"/tool-link"_s));
        // A chosen link is returned as the link's own path.
        EXPECT_EQ(pickExecutable(nullptr, tool), tmp.path() + u"/tool-link"_s);
    }
    EXPECT_EQ(seen.directory, QDir::cleanPath(tmp.path()));
    // The program already in the field is preselected, and the picker opens in its folder.
    EXPECT_EQ(seen.selected, QStringList{tool});
    EXPECT_EQ(seen.mode, QFileDialog::ExistingFile);
    EXPECT_TRUE(seen.options.testFlag(QFileDialog::ReadOnly));
    EXPECT_TRUE(seen.options.testFlag(QFileDialog::DontResolveSymlinks));
    EXPECT_EQ(seen.view, QFileDialog::Detail);
    EXPECT_EQ(seen.filter, QDir::Files | QDir::Executable | QDir::Readable);

    // An empty field, or one naming a folder with a trailing slash, opens
    // in the default folder of programs; cancelling gives no value.
    for (const QString &field : {QString(), tmp.path() + u"/"_s}) {
        KsScopedModalRunner runner(pickerRunner(seen, std::nullopt));
        EXPECT_EQ(pickExecutable(nullptr, field), std::nullopt);
        // The temporary folder exists, yet the trailing slash leaves no file name to select, so
        // the picker falls back to the default folder just as for an empty field.
        EXPECT_EQ(seen.directory, QDir::cleanPath(ks_platform::getDefaultExecutableFolder())) << s(field);
    }
}

TEST(KsPickers, PickFolder) {
    QTemporaryDir tmp;
    const QString root = QDir::cleanPath(tmp.path());
    ASSERT_TRUE(QDir(root).mkpath(u"a/b"_s));
    ASSERT_TRUE(QDir(root).mkdir(u".hidden"_s));
    makeFile(root + u"/a/file.txt"_s);
    const QString home = QDir::cleanPath(ks_platform::getHomeFolder());

    // The picker opens in the parent of the folder to be offered and selects that folder there. No
    // value, an empty one and "." all stand for the home folder.
    const struct {
        std::optional<QString> orig;
        QString directory;
        QString selected;
    } cases[] = {
        {std::nullopt, QFileInfo(home).path(), home},
        {u""_s, QFileInfo(home).path(), home},
        {u"."_s, QFileInfo(home).path(), home},
        {root + u"/a/b"_s, root + u"/a"_s, root + u"/a/b"_s},
        // Last two components missing: the nearest existing ancestor.
        {root + u"/a/x/y"_s, root, root + u"/a"_s},
        {root + u"/a/file.txt"_s, root + u"/a"_s, root + u"/a/file.txt"_s},
    };
    // Shared by all rows, so the checks on mode, options and filter after the loop look at the
    // last picker opened.
    PickerSeen seen;
    for (const auto &c : cases) {
        // Each picker is cancelled, which must give nullopt and not the preselected folder.
        KsScopedModalRunner runner(pickerRunner(seen, std::nullopt));
        EXPECT_EQ(pickFolder(nullptr, c.orig), std::nullopt);
        EXPECT_EQ(seen.directory, c.directory) << s(c.orig.value_or(u"None"_s));
        EXPECT_EQ(seen.selected, QStringList{c.selected}) << s(c.orig.value_or(u"None"_s));
    }
    EXPECT_EQ(seen.mode, QFileDialog::Directory);
    EXPECT_TRUE(seen.options.testFlag(QFileDialog::ReadOnly));
    EXPECT_EQ(seen.view, QFileDialog::Detail);
    EXPECT_TRUE(seen.filter.testFlag(QDir::Dirs) && seen.filter.testFlag(QDir::Hidden));
    EXPECT_FALSE(seen.filter.testFlag(QDir::Files));

    // A folder whose name starts with a dot can be chosen too, which is why the filter above must
    // include hidden entries.
    KsScopedModalRunner runner(pickerRunner(seen, root + u"/.hidden"_s));
    EXPECT_EQ(pickFolder(nullptr, root), root + u"/.hidden"_s);
}

}  // namespace

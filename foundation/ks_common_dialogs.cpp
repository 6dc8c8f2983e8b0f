/*
 * Builds the modal dialogs for names, confirmations, login and errors, and the pickers for a
 * program or a folder. The two name dialogs check their text again on each change and enable OK
 * only for a name that can be used; they change nothing on disk. The confirmations share one
 * Yes/No box. The pickers return no value when the user leaves without a choice.
 */
#include "foundation/ks_common_dialogs.h"

#include "foundation/ks_app.h"
#include "foundation/ks_config.h"
#include "foundation/ks_dialog_validators.h"
#include "foundation/ks_file_ops.h"
#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_translate.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

namespace {
QString appName(const KsApp *app) {
    if (app)
        return app->app_name_parts.join(u' ');
    return QCoreApplication::applicationName();
}

// The application's code font; without an application object the built-in one.
QFont codeFont(KsApp *app) {
    if (app)
        return app->codeFont();
    const ks_config::CodeFont &font = ks_config::codeFont();
    return QFont(font.face, font.point_size);
}

// The unit for field widths: 80 times this is room for 80 capital M's in that font.
int emWidth(const QFont &font) { return QFontMetrics(font).horizontalAdvance(u'M'); }

bool areYouSure(QWidget *parent, const QString &title, const QString &question, const QStringList &all_filenames) {
    // The question comes first, then one file name per line.
    QStringList lines{question};
    lines += all_filenames;
    QMessageBox box(QMessageBox::Question, title, lines.join(u'\n'), QMessageBox::Yes | QMessageBox::No, parent);
    // Enter alone must not confirm a delete or a revert.
    box.setDefaultButton(QMessageBox::No);
    ksRunModal(box);
    // No, Escape and closing the box all leave some other button or none.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}
}  // namespace

KsRenameFilenameDialog::KsRenameFilenameDialog(KsApp *app_, QWidget *parent, QString folder)
    : KsDialog(parent), app(app_), name(new QLineEdit()), m_folder(std::move(folder)) {
    setWindowTitle(ksFormat(T_("Rename - %s"), appName(app)));
    addRow(T_("Name"), name, 80 * emWidth(font()));
    addFeedbackWidget();
    addButtons();
    ok_button->setEnabled(false);
    connect(name, &QLineEdit::textChanged, this, &KsRenameFilenameDialog::nameTextChanged);
}

void KsRenameFilenameDialog::setName(const QString &old_name) {
    // Stored before setText, which triggers nameTextChanged: that compares with m_old_name, and in
    // the other order the old name would be checked as a new one.
    m_old_name = old_name;
    name->setText(old_name);
    // Selects what stands before the first dot, so that typing keeps the extension: "notes.tar.gz"
    // selects "notes". A name without a dot is selected whole; ".profile" has an empty stem, so
    // the cursor just goes to the start.
    const qsizetype dot = old_name.indexOf(u'.');
    const qsizetype stem = dot < 0 ? old_name.size() : dot;
    if (stem == 0)
        name->setCursorPosition(0);
    else
        name->setSelection(0, int(stem));
}

QString KsRenameFilenameDialog::getName() const { return name->text().trimmed(); }

void KsRenameFilenameDialog::nameTextChanged() {
    const QString new_name = getName();
    // An unchanged name leaves OK disabled without a message, since neither check below acts on
    // it.
    bool enable = new_name != m_old_name;
    QString feedback;
    // The caller renames within the same folder: a path would move the file.
    if (const std::optional<QString> why = ksWhyNotANewName(new_name); enable && why) {
        enable = false;
        feedback = *why;
    }
    // Skipped when the name was already refused, so the first reason stays, and when no folder was
    // given to look in.
    if (enable && !m_folder.isEmpty()) {
        // Refused also when the file system will not say whether it exists.
        const std::optional<bool> exists = ksPathEntryExists(QDir(m_folder).filePath(new_name));
        if (!exists.has_value() || *exists) {
            enable = false;
            feedback = ksFormat(T_("%s already exists"), new_name);
        }
    }
    // Set on every change, so that an empty feedback clears an earlier message.
    grid_layout->feedback->setPlainText(feedback);
    ok_button->setEnabled(enable);
}

KsNewFolderDialog::KsNewFolderDialog(KsApp *app_, QWidget *parent, QString parent_folder)
    : KsDialog(parent), app(app_), name(new QLineEdit()), m_parent_folder(std::move(parent_folder)) {
    setWindowTitle(ksFormat(T_("New Folder - %s"), appName(app)));
    addRow(T_("Folder Name"), name, 60 * emWidth(font()));
    addButtons();
    connect(name, &QLineEdit::textChanged, this, &KsNewFolderDialog::nameTextChanged);
    // The empty field has sent no textChanged yet, so the first check is made by hand and disables
    // OK.
    nameTextChanged();
}

QString KsNewFolderDialog::getFolderName() const { return name->text().trimmed(); }

void KsNewFolderDialog::nameTextChanged() {
    const QString folder_name = getFolderName();
    bool enable = !folder_name.isEmpty() && !ks_platform::isInvalidFilename(folder_name);
    // Only a valid file name is looked up on disk.
    if (enable) {
        // Refused also when the file system will not say whether it exists.
        const std::optional<bool> exists = ksPathEntryExists(QDir(m_parent_folder).filePath(folder_name));
        enable = exists.has_value() && !*exists;
    }
    ok_button->setEnabled(enable);
}

bool KsAreYouSureDelete(QWidget *parent, const QStringList &all_filenames) {
    return areYouSure(parent, T_("Confirm Delete"), T_("Are you sure you wish to delete:"), all_filenames);
}

bool KsAreYouSureRevert(QWidget *parent, const QStringList &all_filenames) {
    return areYouSure(parent, T_("Confirm Revert"), T_("Are you sure you wish to revert:"), all_filenames);
}

bool KsAreYouSureResolveConflict(QWidget *parent, const QStringList &all_filenames) {
    return areYouSure(parent, T_("Confirm Resolve Conflict"), T_("Are you sure you wish to mark as resolved:"),
                      all_filenames);
}

// The user name is in its field before the signals are connected, so loginFieldChanged first runs
// on a later change. It uses ok_button, so the buttons must exist before either text changes.
KsLoginDialog::KsLoginDialog(QWidget *parent, const QString &user_name)
    : KsDialog(parent), username(new QLineEdit(user_name)), password(new QLineEdit()) {
    password->setEchoMode(QLineEdit::Password);
    connect(username, &QLineEdit::textChanged, this, &KsLoginDialog::loginFieldChanged);
    connect(password, &QLineEdit::textChanged, this, &KsLoginDialog::loginFieldChanged);
}

void KsLoginDialog::addLoginRows() {
    addRow(T_("Username"), username, ksEmWidth(this, 50));
    addRow(T_("Password"), password);
}

void KsLoginDialog::loginFieldChanged() {
    // The trim serves this test only: a password of nothing but spaces does not enable OK.
    ok_button->setEnabled(!getUsername().isEmpty() && !getPassword().trimmed().isEmpty());
}

KsErrorDialog::KsErrorDialog(KsApp *app_, QWidget *parent, const QString &title, const QString &message)
    : KsDialog(parent, false), app(app_), error_message(new QPlainTextEdit(message)) {
    setWindowTitle(title);
    const QFont font = codeFont(app);
    setFont(font);
    error_message->setReadOnly(true);
    // Marked, so that the style sheet's UI font does not replace it.
    if (app)
        app->applyCodeFont(error_message);
    // The width is measured in the code font, the one the message is shown in.
    addRow(nullptr, error_message, 60 * emWidth(font));
    addButtons();
}

std::optional<QString> pickExecutable(QWidget *parent, const QString &executable) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    // A chosen link is returned as the link's own path, not as its target.
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFilter(QDir::Files | QDir::Executable | QDir::Readable);
    const QFileInfo info(executable);
    // A path that ends in a slash has no file name and opens the default folder, as an empty one
    // does. "/usr/bin/git" opens /usr/bin with git selected.
    if (!executable.isEmpty() && !info.fileName().isEmpty()) {
        dialog.setDirectory(info.path());
        dialog.selectFile(info.fileName());
    } else {
        dialog.setDirectory(ks_platform::getDefaultExecutableFolder());
    }
    if (ksRunModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

std::optional<QString> pickFolder(QWidget *parent, const std::optional<QString> &orig_folder) {
    QString start_path = orig_folder.value_or(QString());
    // No value, an empty path and "." all start at the home folder.
    if (start_path.isEmpty() || start_path == u'.')
        start_path = ks_platform::getHomeFolder();

    // Made absolute and clean so that the walk below climbs one real level at a time and ends at
    // the root.
    QString start_entry = QDir::cleanPath(QFileInfo(start_path).absoluteFilePath());
    // Climbs to the nearest entry that exists: when only /a is there, /a/b/c becomes /a/b, then
    // /a.
    for (;;) {
        if (QFileInfo::exists(start_entry))
            break;
        const QString up = QFileInfo(start_entry).path();
        // The parent of a root is the root itself; without this test the loop would not end.
        if (up == start_entry) {
            // Not even the top exists (an absent drive or share).
            start_entry = ks_platform::getHomeFolder();
            break;
        }
        start_entry = up;
    }

    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFilter(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    const QFileInfo start_info(start_path);
    // When the start is a file, the dialog opens in the folder that holds it.
    dialog.setDirectory(start_info.isFile() ? start_info.path() : start_path);
    dialog.selectFile(start_entry);
    if (ksRunModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QStringList folders = dialog.selectedFiles();
    // Ensures that front() has an element to return.
    if (folders.isEmpty())
        return std::nullopt;
    return folders.front();
}

/*
 * Asks the user for the message of a new stash, or shows a list of stashes from which one is
 * chosen to pop. A selected row travels from the table's callback through selectionChanged to
 * setStashId, which stores the id and sets the OK button to match, so the two change together.
 * Cancel does not clear a stored id, so a caller has to look at the result of exec before it uses
 * getStashId.
 */
#include "git/ks_git_stash_dialogs.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString appName(const KsApp *app) { return app->app_name_parts.join(u' '); }

// A stash as a row of the table.
class StashRecord : public ks_table_base::TableRecord {
public:
    explicit StashRecord(KsGitStashInfo info) : info(std::move(info)) {}
    // The names here must match the field names given to the table's columns in KsGitStashPick;
    // another name gives an invalid QVariant.
    QVariant field(const QString &name) const override {
        if (name == u"stash_id")
            return info.stash_id;
        if (name == u"stash_branch")
            return info.stash_branch;
        if (name == u"stash_message")
            return info.stash_message;
        return {};
    }
    // The row holds its own copy, so the caller's list may go once the dialog is built.
    const KsGitStashInfo info;
};

}  // namespace

KsGitStashSave::KsGitStashSave(KsApp *app_, QWidget *parent, const QString &default_message)
    : KsDialog(parent), app(app_) {
    setWindowTitle(ksFormat(T_("Stash save - %s"), appName(app)));
    message = new KsLineEdit(default_message);
    addRow(T_("Save message"), message, ksEmWidth(this, 50));
    addButtons();
}

// Blanks alone count as no message: "  fix  " gives "fix", and "   " gives nullopt.
std::optional<QString> KsGitStashSave::getMessage() const {
    const QString text = message->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

KsGitStashPick::KsGitStashPick(KsApp *app_, QWidget *main_window, const std::vector<KsGitStashInfo> &all_stashes)
    : QDialog(main_window), app(app_) {
    setWindowTitle(ksFormat(T_("Git Stash list - %s"), appName(app)));
    using ks_table_base::TableColumn;
    stashes_table = new ks_table_base::KsTableView(
        app, {TableColumn(U_("Stash ID"), 10, 'L', QStringLiteral("stash_id")),
              TableColumn(U_("Branch"), 10, 'L', QStringLiteral("stash_branch")),
              TableColumn(U_("Message"), 50, 'L', QStringLiteral("stash_message"), QStringLiteral("1line"))});
    stashes_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    stashes_table->setSelectionMode(QAbstractItemView::SingleSelection);
    std::vector<ks_table_base::TableRow> rows;
    for (const KsGitStashInfo &info : all_stashes)
        rows.emplace_back(std::make_shared<const StashRecord>(info));
    stashes_table->loadRows(std::move(rows));
    // A row is a variant: one that holds no record, or a record of another class, leaves the
    // choice as it was.
    stashes_table->setSelectionChangedCallback(KsHandler<ks_table_base::TableRow>([this](ks_table_base::TableRow row) {
        if (auto *record = std::get_if<std::shared_ptr<const ks_table_base::TableRecord>>(&row))
            if (auto stash = std::dynamic_pointer_cast<const StashRecord>(*record))
                selectionChanged(stash->info);
    }));

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_button = buttons->button(QDialogButtonBox::Ok);
    ok_button->setText(T_("Stash Pop"));
    // No stash is chosen yet; setStashId enables the button when an id arrives.
    ok_button->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    vert_layout = new QVBoxLayout(this);
    vert_layout->addWidget(stashes_table);
    vert_layout->addWidget(buttons);

    const int em = ksEmWidth(this);
    resize(70 * em, 30 * em);
}

void KsGitStashPick::setStashId(const std::optional<QString> &id) {
    stash_id = id;
    // nullopt disables the button again, while an id that is present enables it even if its text
    // is empty.
    ok_button->setEnabled(id.has_value());
}

void KsGitStashPick::selectionChanged(const KsGitStashInfo &stash_info) { setStashId(stash_info.stash_id); }

int KsGitStashPick::exec() {
    // The qualified name calls the base class directly; a plain exec() would come back here
    // without end.
    return ksRunModal(*this, [this] { return QDialog::exec(); });
}

/*
 * Shows a favorite's project and path as fixed text and lets the user edit its menu text. The base
 * dialog re-evaluates OK at each change of that text, and the two derived dialogs differ in the
 * starting text they give it. The result is read back through getMenu().
 */
#include "shell/ks_scm_favorites_dialogs.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QPushButton>

#include <utility>

// menu_ctrl is declared before m_initial_menu, so it takes its text before the move empties
// initial_menu.
KsFavoriteDialogBase::KsFavoriteDialogBase(KsApp *app_, QWidget *parent, const QString &project_name,
                                           const QString &folder_path, QSet<QString> other_menus, QString initial_menu)
    : KsDialog(parent),
      app(app_),
      menu_ctrl(new QLineEdit(initial_menu)),
      m_other_menus(std::move(other_menus)),
      m_initial_menu(std::move(initial_menu)) {
    const int width = ksEmWidth(this, 80);
    addRow(T_("Favorite project"), project_name, width);
    addRow(T_("Favorite path"), folder_path, width);
    addRow(T_("Favorite menu"), menu_ctrl, width);
    addButtons();
    connect(menu_ctrl, &QLineEdit::textChanged, this, [this] { menuTextChanged(); });
    // The text given to the line edit's constructor came before the connection, so OK is set once
    // by hand.
    menuTextChanged();
}

QString KsFavoriteDialogBase::getMenu() const { return menu_ctrl->text().trimmed(); }

void KsFavoriteDialogBase::menuTextChanged() {
    const QString menu = getMenu();
    ok_button->setEnabled(!m_other_menus.contains(menu) && menu != m_initial_menu);
}

// The base gets an empty initial menu, so the proposed text counts as a change and can be accepted
// as it stands.
KsFavoriteAddDialog::KsFavoriteAddDialog(KsApp *app_, QWidget *parent, const QString &project_name,
                                         const QString &folder_path, QSet<QString> all_menus)
    : KsFavoriteDialogBase(app_, parent, project_name, folder_path, std::move(all_menus), QString()) {
    setWindowTitle(ksFormat(T_("Add Favorite - %s"), app_->app_name_parts.join(u' ')));
    // For project "demo" and folder "src" this proposes "demo;src"; setting it emits textChanged,
    // which turns OK on unless that menu is taken.
    menu_ctrl->setText(ksFormat("%s;%s", project_name, folder_path));
}

KsFavoriteEditDialog::KsFavoriteEditDialog(KsApp *app_, QWidget *parent, const std::shared_ptr<Favorite> &favorite,
                                           const QString &project_name, QSet<QString> other_menus)
    : KsFavoriteDialogBase(app_, parent, project_name, favorite->path.value_or(QStringLiteral(".")),
                           std::move(other_menus), favorite->menu) {
    setWindowTitle(ksFormat(T_("Edit Favorite - %s"), app_->app_name_parts.join(u' ')));
}

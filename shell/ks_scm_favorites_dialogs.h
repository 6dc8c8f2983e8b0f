#pragma once
// The dialogs that add a favourite for a folder and change a favourite's menu
// text.

#include "foundation/ks_dialog.h"

#include <QLineEdit>
#include <QSet>
#include <QString>

#include <memory>

class KsApp;
class Favorite;

class KsFavoriteDialogBase : public KsDialog {
    Q_OBJECT
public:
    // OK is enabled while the menu text is none of other_menus and differs
    // from initial_menu.
    KsFavoriteDialogBase(KsApp *app, QWidget *parent, const QString &project_name, const QString &folder_path,
                         QSet<QString> other_menus, QString initial_menu);

    KsApp *app;
    QLineEdit *menu_ctrl;

    // Trimmed at both ends.
    QString getMenu() const;
    void menuTextChanged();

private:
    QSet<QString> m_other_menus;
    QString m_initial_menu;
};

class KsFavoriteAddDialog : public KsFavoriteDialogBase {
    Q_OBJECT
public:
    KsFavoriteAddDialog(KsApp *app, QWidget *parent, const QString &project_name, const QString &folder_path,
                        QSet<QString> all_menus);
};

class KsFavoriteEditDialog : public KsFavoriteDialogBase {
    Q_OBJECT
public:
    // project_name: the name of the project whose path the favourite names.
    KsFavoriteEditDialog(KsApp *app, QWidget *parent, const std::shared_ptr<Favorite> &favorite,
                         const QString &project_name, QSet<QString> other_menus);
};

#pragma once
// The preferences dialog: the shell's own tabs (general, editor, shell,
// commit-history defaults, fonts) followed by the backends' tabs. Every tab
// copies its records into its widgets when it is built and copies them back
// only when the dialog is accepted.

#include "foundation/ks_dialog.h"
#include "foundation/ks_preferences.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_preferences.h"

#include <QFont>
#include <QList>
#include <QString>

#include <memory>

class KsApp;
class KsScmApp;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace ks_scm_preferences_dialog {

// A shell tab saves through the same side as a backend's tab, so the dialog
// treats all of them alike.
class PreferencesTab : public KsTabBase, public KsScmPreferencesTab {
    Q_OBJECT
public:
    PreferencesTab(KsApp *app, QString name);
    KsTabBase *tabPage() override { return this; }
};

class GeneralTab : public PreferencesTab {
    Q_OBJECT
public:
    explicit GeneralTab(KsApp *app);
    void savePreferences() override;

    std::shared_ptr<ks_scm_preferences::General> prefs;
    QLineEdit *new_projects_folder;
    QPushButton *browse_button;
    QCheckBox *force_dark_mode;

private:
    void pickNewProjectsFolder();
};

class EditorTab : public PreferencesTab {
    Q_OBJECT
public:
    explicit EditorTab(KsApp *app);
    void savePreferences() override;

    std::shared_ptr<Editor> prefs;
    QLineEdit *program;
    QPushButton *browse_button;
    QLineEdit *options;

private:
    void pickEditor();
};

class ShellTab : public PreferencesTab {
    Q_OBJECT
public:
    explicit ShellTab(KsApp *app);
    void savePreferences() override;

    std::shared_ptr<Shell> prefs;
    QComboBox *terminal_program;
    QLineEdit *terminal_init;
    QComboBox *file_browser;
};

class LogHistoryTab : public PreferencesTab {
    Q_OBJECT
public:
    explicit LogHistoryTab(KsApp *app);
    void savePreferences() override;

    std::shared_ptr<ks_scm_preferences::LogHistory> prefs;
    QCheckBox *use_since_tag;
    QSpinBox *limit;
    QCheckBox *use_limit;
    QSpinBox *until;
    QCheckBox *use_until;
    QSpinBox *since;
    QCheckBox *use_since;

private:
    void untilChanged(int until_value);
};

class FontTab : public PreferencesTab {
    Q_OBJECT
public:
    explicit FontTab(KsApp *app);
    void savePreferences() override;

    // Family and point size only.
    QFont ui_font;
    QFont code_font;
    QLabel *ui_sample;
    QPushButton *ui_button;
    QLabel *code_sample;
    QPushButton *code_button;

private:
    void chooseFont(QFont &choice, QLabel *sample);
};

// "%s %dpt " of the family and point size.
QString fontSampleText(const QFont &font);

}  // namespace ks_scm_preferences_dialog

class KsScmPreferencesDialog : public KsTabbedDialog {
    Q_OBJECT
public:
    // Builds every tab: the shell's five, then the backends' sorted by name.
    KsScmPreferencesDialog(KsScmApp *app, QWidget *parent);

    KsScmApp *app;

    // Every tab's savePreferences(), in tab order.
    void savePreferences();
    const QList<KsScmPreferencesTab *> &allTabs() const { return m_all_tabs; }

protected:
    void completeTabsInit() override;

private:
    void addPreferencesTab(KsScmPreferencesTab *tab);
    QList<KsScmPreferencesTab *> m_all_tabs;
};

// The Preferences command: runs the dialog modally over parent; on OK stores
// every tab's values and writes the preferences. True when accepted.
bool ksRunPreferencesDialog(KsScmApp *app, QWidget *parent);

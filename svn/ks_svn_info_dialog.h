#pragma once
// The read-only window with what the Subversion client library knows about
// one working-copy item: where it is in the repository, its last change, its
// lock and its working-copy record.

#include "svn/ks_svn_client.h"

#include <QDialog>
#include <QString>

class KsScmApp;
class QGridLayout;
class QGroupBox;
class QVBoxLayout;

class InfoDialog : public QDialog {
    Q_OBJECT
public:
    InfoDialog(KsScmApp *app, QWidget *parent, const QString &rel_path, const QString &abs_path, const KsSvnInfo &info);

    void initFromInfo(const KsSvnInfo &info);
    void addGroup(const QString &label);
    void addRow(const QString &label, const QString &value);
    void addRow(const QString &label, long long value) { addRow(label, QString::number(value)); }

private:
    QString formatTime(double seconds) const;

    KsScmApp *app;
    QVBoxLayout *m_layout = nullptr;
    QGroupBox *m_group = nullptr;
    QGridLayout *m_grid = nullptr;
    int m_next_row = 0;
};

#pragma once
// Real git repositories in a temporary folder, made with the git program,
// with a home folder and global configuration of their own so that nothing
// reads the user's configuration.

#include "git/ks_git_project.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class KsGitFixture {
public:
    KsGitFixture();

    const QString &root() const { return m_root; }
    // The environment every git child of a test gets (fixture and project).
    QMap<QString, QString> environment() const;
    KsGitProjectSetup setup() const;

    // A new working copy (branch main) in root()/name.
    QString newRepo(const QString &name = QStringLiteral("repo"));
    QString newBareRemote(const QString &name = QStringLiteral("remote.git"));
    QString cloneOf(const QString &url, const QString &name);

    // Runs git in dir; a failure fails the test's step by throwing, unless
    // exit_code is given.
    QByteArray git(const QString &dir, const QStringList &args, int *exit_code = nullptr,
                   const QByteArray &input = {}) const;
    QString gitText(const QString &dir, const QStringList &args) const;

    void write(const QString &repo, const QString &path, const QByteArray &content) const;
    QByteArray read(const QString &repo, const QString &path) const;
    bool exists(const QString &repo, const QString &path) const;
    void commitAll(const QString &repo, const QString &message) const;

    // A project on the working copy, made as the shell makes one.
    std::shared_ptr<GitProject> project(const QString &repo, const QString &name = QStringLiteral("test")) const;
    // A project rescanned once.
    std::shared_ptr<GitProject> scanned(const QString &repo) const;

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_home;
};

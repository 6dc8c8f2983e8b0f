#pragma once
// The user's files under a path that a step is about to write over, kept
// aside until the step has ended and written back after. They are kept in a
// folder of our own in the working copy's administrative folder, not in the
// system's temporary folder: a crash or a reboot in between leaves them where
// the log said, and the next opening of the project names what is left.

#include <QString>
#include <QTemporaryDir>

#include <vector>

class KsSvnKeptFiles {
public:
    // Keeps the regular files under path (a file, or a folder with all below
    // it but administrative folders) of a working copy. A file that cannot be
    // kept throws a KsError naming it and the system's reason; what was kept
    // so far goes with it.
    explicit KsSvnKeptFiles(const QString &path);
    ~KsSvnKeptFiles();
    KsSvnKeptFiles(const KsSvnKeptFiles &) = delete;
    KsSvnKeptFiles &operator=(const KsSvnKeptFiles &) = delete;

    bool empty() const { return m_files.empty(); }
    // The folder that holds them, each at its path in the working copy.
    QString where() const { return m_dir.path(); }
    // A file that is now another's or gone gets the user's bytes again. The
    // folder goes once every file is back; else it stays, named in the log.
    void writeBack();

private:
    QString savedPath(const QString &file) const;
    void keep(const QString &file);

    // Marks the folder as this run's while it is alive, also when the
    // constructor throws.
    struct InUse {
        QString path;
        ~InUse();
    };

    QString m_wc_root;
    QTemporaryDir m_dir;
    InUse m_in_use;
    std::vector<QString> m_files;
};

// Warns of each folder of kept files that an earlier run of the program
// left in the working copy that path is in (it ended before it wrote them
// back): where they are and what to do. Nothing is written back unasked.
void ksSvnTellKeptLeftovers(const QString &path);

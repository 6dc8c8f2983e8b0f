#pragma once
// The search for working copies below a folder, on a thread of its own, and
// the detection of a folder's SCM type that it shares with the wizard.

#include "shell/ks_scm_factory.h"

#include "foundation/ks_logging.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

// A folder as the file system knows it, whatever the path that reached it.
struct KsFolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const KsFolderIdentity &) const = default;
};

// What the scan and the detection ask of the file system. Tests replace it
// to make a folder fail as the running user could not make it fail.
class KsScanFileSystem {
public:
    virtual ~KsScanFileSystem() = default;
    // The names in the folder, in the order the file system gives them.
    // Throws std::system_error when the folder cannot be listed.
    virtual QStringList listFolder(const QString &folder) const;
    // The identity of the folder at path, links followed; none when there is
    // no folder there (missing, a plain file, a dangling link, a link loop).
    // Throws std::system_error when the file system will not say.
    virtual std::optional<KsFolderIdentity> folderIdentity(const QString &path) const;

    static std::shared_ptr<const KsScanFileSystem> standard();
};

bool ksIsPermissionError(const std::system_error &error);

// The SCM name of the first pair whose special folder is a folder inside
// folder (a link to one counts), or none. A failure while testing one pair
// skips that pair, so this never throws.
std::optional<QString> ksDetectScmTypeForFolder(const KsScmFolderDetection &all_detection, const QString &folder,
                                                const KsScanFileSystem &fs = *KsScanFileSystem::standard());

// The scan page's progress line: "Scanning." or "Scan completed.", then how
// many working copies the list offers, how many more were found that are
// projects already (only when there are any), and how many folders were
// scanned.
QString ksScanProgressText(bool completed, int listed, int already_added, int scanned);

// Breadth first from the start folder, which is itself never tested. A
// folder met a second time (through a link, or a link loop) is skipped, so
// the scan ends on any tree. The three signals are meant for queued
// connections; nothing is sent once stop_scan has been seen.
class ScanForScmRepositoriesThread : public QThread {
    Q_OBJECT
public:
    using Detect = std::function<std::optional<QString>(const QString &folder)>;

    ScanForScmRepositoriesThread(QString project_default_parent_folder, Detect detect,
                                 std::shared_ptr<const KsScanFileSystem> fs = KsScanFileSystem::standard(),
                                 QObject *parent = nullptr, ThreadSafeLogFacade *log = &ksLog());
    // Stops the scan and waits for it.
    ~ScanForScmRepositoriesThread() override;

    const QString project_default_parent_folder;
    // Written by the scan thread only; read by the GUI thread for display.
    std::atomic<int> num_folders_scanned{0};
    std::atomic<int> num_scm_repos_found{0};
    // Written by the GUI thread only; tested before each folder and entry.
    std::atomic<bool> stop_scan{false};

signals:
    void foundRepository(const QString &scm_type, const QString &path);
    void scannedOneMoreFolder();
    void scanComplete();

protected:
    void run() override;

private:
    // False when the scan was stopped.
    bool scan();
    // Lists one folder; false when the scan was stopped.
    bool scanFolder(const QString &folder);

    Detect m_detect;
    std::shared_ptr<const KsScanFileSystem> m_fs;
    ThreadSafeLogFacade *m_log;
    // Scan thread only.
    std::deque<QString> m_folders_to_scan;
    std::set<KsFolderIdentity> m_seen;
};

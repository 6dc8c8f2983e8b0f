/*
 * Walks a folder tree on a worker thread to find working copies, on top of a small file system
 * layer that tests can replace. run() calls scan(), which takes folders from the front of a queue
 * and gives each to scanFolder(); there a subfolder is either reported by signal or queued for its
 * own turn. Folders are told apart by identity, not by path, so links cannot make the walk repeat
 * itself. The stop flag and the counters are atomic because another thread sets or reads them
 * while the walk runs.
 */
#include "shell/ks_scm_wizard_scan.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <utility>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

std::filesystem::path fsPath(const QString &path) {
#if defined(_WIN32)
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString qtName(const std::filesystem::path &name) {
#if defined(_WIN32)
    return QString::fromStdWString(name.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(name.native()));
#endif
}

// A folder that already ends in a separator gets no second one: "/" and "src" give "/src", "/home"
// and "src" give "/home/src".
QString joinPath(const QString &folder, const QString &name) {
    if (folder.endsWith(u'/') || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + u'/' + name;
}

#if !defined(_WIN32)
// These errors mean that the path leads to no folder; folderIdentity() throws on the rest, so a
// refusal is not mistaken for absence.
bool isAbsence(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG; }
#endif

}  // namespace

// Comparing with std::errc matches by meaning, so it covers both the iterator's codes and those
// built from errno.
bool ksIsPermissionError(const std::system_error &error) {
    return error.code() == std::errc::permission_denied || error.code() == std::errc::operation_not_permitted;
}

QStringList KsScanFileSystem::listFolder(const QString &folder) const {
    QStringList names;
    std::error_code ec;
    std::filesystem::directory_iterator it(fsPath(folder), ec);
    if (ec)
        throw std::system_error(ec, QFile::encodeName(folder).toStdString());
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        names.append(qtName(it->path().filename()));
    }
    // A failed increment leaves the iterator at the end, so without this test a partial listing
    // would pass for a whole one.
    if (ec)
        throw std::system_error(ec, QFile::encodeName(folder).toStdString());
    return names;
}

std::optional<KsFolderIdentity> KsScanFileSystem::folderIdentity(const QString &path) const {
#if defined(_WIN32)
    // No inodes here: the resolved path stands for the folder.
    std::error_code ec;
    const std::filesystem::path p = fsPath(path);
    if (!std::filesystem::is_directory(p, ec)) {
        if (ec == std::errc::permission_denied)
            throw std::system_error(ec, path.toStdString());
        return std::nullopt;
    }
    const std::filesystem::path canonical = std::filesystem::canonical(p, ec);
    if (ec)
        throw std::system_error(ec, path.toStdString());
    // The hash of the resolved path takes the inode's place and the device stays 0, so two paths
    // to one folder compare equal.
    return KsFolderIdentity{0, std::hash<std::wstring>()(canonical.native())};
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int err = errno;
        if (isAbsence(err))
            return std::nullopt;
        throw std::system_error(err, std::generic_category(), QFile::encodeName(path).toStdString());
    }
    if (!S_ISDIR(st.st_mode))
        return std::nullopt;
    return KsFolderIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
#endif
}

std::shared_ptr<const KsScanFileSystem> KsScanFileSystem::standard() {
    static const auto fs = std::make_shared<const KsScanFileSystem>();
    return fs;
}

std::optional<QString> ksDetectScmTypeForFolder(const KsScmFolderDetection &all_detection, const QString &folder,
                                                const KsScanFileSystem &fs) {
    for (const auto &[special_folder, scm_name] : all_detection) {
        try {
            if (fs.folderIdentity(joinPath(folder, special_folder)))
                return scm_name;
        } catch (const std::system_error &) {
            // Not allowed to look (or the file system failed): this pair
            // cannot match, the next one may.
        }
    }
    return std::nullopt;
}

// In English, (true, 2, 1, 40) gives "Scan completed. Found 2 projects. Not listed: 1 project
// already added. Scanned 40 folders."
QString ksScanProgressText(bool completed, int listed, int already_added, int scanned) {
    const QString state = completed ? T_("Scan completed.") : T_("Scanning.");
    // The count is of the entries the list shows: working copies that are
    // projects already get none.
    QStringList sentences{state, ksFormatNamed(S_("Found 1 project.", "Found %(found)d projects.", listed),
                                               {{QStringLiteral("found"), ksFmtValue(listed)}})};
    if (already_added > 0)
        sentences.append(ksFormatNamed(
            S_("Not listed: 1 project already added.", "Not listed: %(added)d projects already added.", already_added),
            {{QStringLiteral("added"), ksFmtValue(already_added)}}));
    sentences.append(ksFormatNamed(S_("Scanned 1 folder.", "Scanned %(scanned)d folders.", scanned),
                                   {{QStringLiteral("scanned"), ksFmtValue(scanned)}}));
    return sentences.join(u' ');
}

// A null fs or log falls back to the standard one. The log is held as a plain pointer, so it must
// outlive the thread.
ScanForScmRepositoriesThread::ScanForScmRepositoriesThread(QString project_default_parent_folder_, Detect detect,
                                                           std::shared_ptr<const KsScanFileSystem> fs, QObject *parent,
                                                           ThreadSafeLogFacade *log)
    : QThread(parent),
      project_default_parent_folder(std::move(project_default_parent_folder_)),
      m_detect(std::move(detect)),
      m_fs(fs ? std::move(fs) : KsScanFileSystem::standard()),
      m_log(log ? log : &ksLog()) {}

ScanForScmRepositoriesThread::~ScanForScmRepositoriesThread() {
    // Set before wait(), which would otherwise last until the whole tree is scanned. The wait
    // keeps the members alive until run() has finished with them.
    stop_scan = true;
    wait();
}

void ScanForScmRepositoriesThread::run() {
    // Nothing may leave a thread: an escaping failure would end the process.
    try {
        // Sent when the queue has run empty; a stopped or failed scan ends without it.
        if (scan())
            emit scanComplete();
    } catch (...) {
        // As the last-resort handler would: the message, then the report.
        try {
            m_log->error(ksFormat(T_("Scan for projects in %s failed"), project_default_parent_folder));
            for (const QString &entry : ksCurrentFailureReport())
                m_log->error(entry);
        } catch (...) {
        }
    }
}

bool ScanForScmRepositoriesThread::scan() {
    m_folders_to_scan.clear();
    m_seen.clear();
    m_folders_to_scan.push_back(project_default_parent_folder);
    try {
        // Marks the start folder as seen, so a link below it that leads back up is not scanned as
        // a new folder.
        if (auto id = m_fs->folderIdentity(project_default_parent_folder))
            m_seen.insert(*id);
    } catch (const std::system_error &) {
        // Listing it will tell.
    }

    while (!m_folders_to_scan.empty()) {
        if (stop_scan)
            return false;
        emit scannedOneMoreFolder();
        // Copied before pop_front() destroys the element. Taking from the front while scanFolder()
        // appends at the back makes the walk breadth first.
        const QString folder = m_folders_to_scan.front();
        m_folders_to_scan.pop_front();
        // Counted before the listing, so a folder that refuses to be listed counts too.
        ++num_folders_scanned;
        try {
            if (!scanFolder(folder))
                return false;
        } catch (const std::system_error &error) {
            // Any other failure, such as a start folder that does not exist, ends the whole scan
            // and is logged by run().
            if (!ksIsPermissionError(error))
                throw;
            // Not allowed in: the rest of this folder stays unseen.
        }
    }
    return true;
}

bool ScanForScmRepositoriesThread::scanFolder(const QString &folder) {
    const QStringList names = m_fs->listFolder(folder);
    for (const QString &name : names) {
        if (stop_scan)
            return false;
        const QString path = joinPath(folder, name);
        const std::optional<KsFolderIdentity> id = m_fs->folderIdentity(path);
        if (!id)
            continue;
        // Reached before by another way: a link loop, or a link to a folder
        // already queued or found.
        if (!m_seen.insert(*id).second)
            continue;
        // A working copy is not queued, so nothing nested inside it is searched or reported.
        if (std::optional<QString> scm_type = m_detect(path)) {
            // Raised before the signal, so a receiver that reads the counter finds this one
            // included.
            ++num_scm_repos_found;
            emit foundRepository(*scm_type, path);
        } else {
            m_folders_to_scan.push_back(path);
        }
    }
    return true;
}

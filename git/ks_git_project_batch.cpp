// Operations of a git project over many paths at once.
#include "git/ks_git_project.h"

#include "foundation/ks_format.h"

namespace {

// git's command line has a length limit; stay well below it.
constexpr qsizetype kChunkBytes = 64 * 1024;

// Hands the paths to run in their given order, in lists whose summed lengths, plus one per path
// for a separator, stay within kChunkBytes. An empty input never calls run.
template <typename Run>
void inChunks(const QStringList &paths, Run run) {
    QStringList chunk;
    qsizetype bytes = 0;
    for (const QString &path : paths) {
        // The isEmpty test lets a path longer than the limit go alone instead of calling run with
        // an empty list. Lengths of 40000 and 30000 give 40001 + 30001 = 70002, above 65536, so
        // the second path opens a new chunk.
        if (!chunk.isEmpty() && bytes + path.size() + 1 > kChunkBytes) {
            run(chunk);
            chunk.clear();
            bytes = 0;
        }
        chunk.append(path);
        bytes += path.size() + 1;
    }
    if (!chunk.isEmpty())
        run(chunk);
}

}  // namespace

void GitProject::cmdStageFiles(const QStringList &filenames) {
    debug(ksFormat("cmdStageFiles( %d paths )", int(filenames.size())));
    inChunks(filenames, [this](const QStringList &chunk) {
        KsGitResult r = repo().run(KsGitArgs({QStringLiteral("add")}, chunk));
        m_stale_index = true;
        if (r.ok())
            return;
        // One bad path fails the whole chunk, so its paths are retried singly; cmdStage throws at
        // the first one refused.
        for (const QString &path : chunk)
            cmdStage(path);
    });
}

void GitProject::cmdUnstageFiles(const QString &rev, const QStringList &filenames) {
    debug(ksFormat("cmdUnstageFiles( %d paths )", int(filenames.size())));
    QStringList args{QStringLiteral("reset"), QStringLiteral("--quiet")};
    if (hasCommits())
        args.append(QStringLiteral("HEAD"));
    inChunks(filenames, [&](const QStringList &chunk) {
        KsGitResult r = repo().run(KsGitArgs(args, chunk));
        m_stale_index = true;
        if (r.ok())
            return;
        for (const QString &path : chunk)
            cmdUnstage(rev, path);
    });
}

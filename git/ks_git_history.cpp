// The history operations of a git project: logs with their change lists,
// the commits after a given one, tags, and annotation with its commit logs.
#include "git/ks_git_history.h"

#include "git/ks_git_project.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_error.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <cmath>
#include <cstring>

namespace {

const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};

// True for an empty text as well; isObjectId() rules that out by the length.
bool isHex(QByteArrayView text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The two lengths are those of SHA-1 and SHA-256 ids in hex. Abbreviated ids are refused.
bool isObjectId(QByteArrayView text) { return (text.size() == 40 || text.size() == 64) && isHex(text); }

// A revision from a caller must never be read as an option.
QString checkedRevision(const QString &rev) {
    if (rev.isEmpty() || rev.startsWith(u'-'))
        throw KsError(ksFormat("not a revision: %r", rev));
    return rev;
}

// toLatin1() turns characters outside Latin-1 into '?', which is no hex digit, so such a text is
// refused too.
QString checkedCommitId(const QString &id) {
    if (!isObjectId(id.toLatin1()))
        throw KsError(ksFormat("not a commit id: %r", id));
    return id;
}

// "seconds +hhmm" of --date=raw, as the time and the offset in seconds east
// of UTC; no value when the text is not of that form or the time is not one
// that QDateTime holds. Old tools wrote offsets no zone has (+0075, +5180):
// such a commit keeps its exact instant, given in UTC, as dates are shown in
// the local zone anyway.
std::optional<std::pair<qint64, int>> parseRawDate(QByteArrayView text) {
    qsizetype pos = 0;
    const std::optional<qint64> seconds = ksReadDecimal<qint64>(text, pos);
    // After the seconds exactly six characters must be left: a blank, a sign and four digits, as
    // in " +0200".
    if (!seconds || text.size() - pos != 6 || text[pos] != ' ' || (text[pos + 1] != '+' && text[pos + 1] != '-'))
        return std::nullopt;
    const std::optional<int> hhmm = ksParseDecimal<int>(text.sliced(pos + 2));
    if (!hhmm)
        return std::nullopt;
    // The four digits are read as one number and split again: +0530 gives 530, so 5 * 3600 + 30 *
    // 60 = 19800 seconds; -0330 gives -12600.
    int offset = (text[pos + 1] == '-' ? -1 : 1) * ((*hhmm / 100) * 3600 + (*hhmm % 100) * 60);
    // +0075 fails on its 75 minutes, while +5130 has valid minutes but comes to 185400 seconds,
    // past the largest offset. Both become 0, and the seconds stay as they are.
    if (*hhmm % 100 >= 60 || offset < QTimeZone::MinUtcOffsetSecs || offset > QTimeZone::MaxUtcOffsetSecs)
        offset = 0;
    // QDateTime counts in milliseconds, so the seconds times 1000 must fit 64 bits before it is
    // asked.
    if (!ksCheckedMul<qint64>(*seconds, 1000) || !QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone(offset)).isValid())
        return std::nullopt;
    return std::pair{*seconds, offset};
}

// Thrown out of a streamed read to stop git once the wanted commit is met.
struct StopReading {};

}  // namespace

// The seven fields, separated by NUL bytes, must stay in the order in which
// KsGitLogParser::token() numbers them from 0 to 6. The message comes last and may hold line ends,
// which is why records end with NUL (-z) too. The --no- options override the user's configuration,
// such as log.showSignature, which would mix other text into the output.
QStringList ksGitLogFormatArgs(bool raw) {
    QStringList args{QStringLiteral("-z"),
                     QStringLiteral("--format=%H%x00%T%x00%P%x00%aN%x00%aE%x00%cd%x00%B"),
                     QStringLiteral("--date=raw"),
                     QStringLiteral("--encoding=UTF-8"),
                     QStringLiteral("--no-show-signature"),
                     QStringLiteral("--no-follow"),
                     QStringLiteral("--no-color")};
    // Without renames an entry has exactly one path, which is what the parser expects. --root
    // lists the files of a first commit, and a merge is compared with its first parent only, so
    // its entries have the ordinary two-mode form.
    if (raw)
        args << QStringLiteral("--raw") << QStringLiteral("--no-abbrev") << QStringLiteral("--no-renames")
             << QStringLiteral("--root") << QStringLiteral("--diff-merges=first-parent");
    return args;
}

// Parser.

QString KsGitInterner::intern(QByteArrayView bytes) {
    // Past a million texts a history is no longer one of names and paths
    // that recur: the rest are decoded one by one.
    constexpr size_t kMost = size_t(1) << 20;
    // Growing at half full keeps unused slots in the table, and the search below needs one to end.
    // 1024 slots double when 512 are used; at the limit of 2^20 texts there are 2^21 slots, so it
    // still ends once growing has stopped.
    if (m_used * 2 >= m_slots.size() && m_used < kMost)
        grow();
    const size_t hash = qHashBits(bytes.data(), size_t(bytes.size()));
    // The slot count starts at 1024 and only doubles, so it is a power of two and the mask does
    // the work of a remainder.
    const size_t mask = m_slots.size() - 1;
    // Linear probing: on a collision the next slot is tried, wrapping round at the end. No entry
    // is ever removed, so the first unused slot proves that the text is new.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (!slot.used) {
            QString text = m_decode(bytes);
            // Texts stored before the limit was reached are still found and shared; a new one is
            // just handed back.
            if (m_used >= kMost)
                return text;
            slot = Slot{hash, true, bytes.toByteArray(), text};
            ++m_used;
            return text;
        }
        // The hash sorts out most slots cheaply; equal bytes decide, as two texts can share a
        // hash.
        if (slot.hash == hash && QByteArrayView(slot.bytes) == bytes)
            return slot.text;
    }
}

// The place of an entry depends on the mask, so a larger table needs each one placed anew. The
// stored hash spares hashing the bytes again. The first call turns the empty table into 1024
// slots.
void KsGitInterner::grow() {
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(1024, m_slots.size() * 2)));
    const size_t mask = m_slots.size() - 1;
    for (Slot &slot : old) {
        if (!slot.used)
            continue;
        size_t i = slot.hash & mask;
        // The old entries differ from one another, so a free slot is enough and nothing is
        // compared.
        while (m_slots[i].used)
            i = (i + 1) & mask;
        m_slots[i] = std::move(slot);
    }
}

// People and paths have separate tables because they are decoded differently: the same bytes could
// give another text as a file name than as UTF-8.
KsGitLogParser::KsGitLogParser(std::optional<QString> stop_at, bool changes)
    : m_changes(changes),
      m_people([](QByteArrayView bytes) { return QString::fromUtf8(bytes); }),
      m_paths(&ksDecodeFileName) {
    if (stop_at)
        m_stop_at = stop_at->toLatin1();
}

// A chunk may end in the middle of a token. Complete tokens are handled and the rest waits: "ab",
// NUL, "c" handles "ab" and keeps "c" for the next chunk.
void KsGitLogParser::feed(QByteArrayView chunk) {
    if (m_stopped)
        return;
    m_buffer.append(chunk);
    const char *const data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype start = 0;
    while (start < size && !m_stopped) {
        const void *nul = std::memchr(data + start, 0, size_t(size - start));
        if (!nul)
            break;
        const qsizetype end = static_cast<const char *>(nul) - data;
        // The view points into m_buffer, so the buffer must not change until the loop is over.
        token(QByteArrayView(data + start, end - start));
        start = end + 1;
    }
    // The handled part is cut off once per chunk, not once per token, which would move the
    // remaining bytes each time.
    if (m_stopped)
        m_buffer.clear();
    else
        m_buffer.remove(0, start);
}

// Must follow the last feed(): a commit is stored when the next one begins, so without this call
// the last one would be lost, as would a last token without its NUL.
void KsGitLogParser::finish() {
    if (!m_stopped && !m_buffer.isEmpty()) {
        QByteArray rest = std::move(m_buffer);
        m_buffer.clear();
        token(rest);
    }
    endCommit();
}

// Called at each new id and at the end, so having no current commit is normal. The change
// information is worked out here because the commit's raw entries are complete only now.
void KsGitLogParser::endCommit() {
    if (!m_current)
        return;
    if (m_changes)
        m_current->addChangeInformation();
    m_nodes.push_back(std::move(m_current));
    m_current.reset();
}

void KsGitLogParser::startCommit(QByteArrayView id) {
    endCommit();
    // The commit to stop at is not kept itself. The one before it was stored just above, so the
    // result holds what git listed ahead of it.
    if (m_stop_at && id == QByteArrayView(*m_stop_at)) {
        m_stopped = true;
        return;
    }
    m_current = std::make_shared<GitCommitLogNode>();
    m_current->m_id = QString::fromLatin1(id);
    // The id was field 0; the next token is the tree.
    m_field = 1;
}

void KsGitLogParser::parseRawMeta(QByteArrayView t) {
    // [LF]:old-mode new-mode old-id new-id status
    qsizetype pos = t.startsWith('\n') ? 2 : 1;
    // Gives the text up to the next blank and steps over that blank. At the end of the entry it
    // gives empty views and pos stays within the text, so a short entry cannot read past it.
    auto word = [&]() {
        qsizetype end = pos;
        while (end < t.size() && t[end] != ' ')
            ++end;
        QByteArrayView w = t.sliced(pos, end - pos);
        pos = end < t.size() ? end + 1 : end;
        return w;
    };
    // Starts from a fresh entry, as token() moved the previous one away.
    m_raw = KsGitRawChange();
    const QByteArrayView old_mode = word();
    const QByteArrayView new_mode = word();
    // Modes are octal text: "100644" is the number 0100644. An unreadable mode ends the whole log
    // with an error that names the commit.
    const auto old_value = ksParseOctal<unsigned>(old_mode);
    const auto new_value = ksParseOctal<unsigned>(new_mode);
    if (!old_value || !new_value)
        throw KsError(ksFormat("git log gave the file modes %r for %s",
                               QString::fromLatin1(old_mode) + u' ' + QString::fromLatin1(new_mode), m_current->m_id));
    m_raw.old_mode = *old_value;
    m_raw.new_mode = *new_value;
    m_raw.old_id = KsGitObjectId::fromHex(word());
    m_raw.new_id = KsGitObjectId::fromHex(word());
    QByteArrayView status = word();
    // Only the letter counts; a status can have a score after it. An entry without a status gets
    // '?'.
    m_raw.status = status.isEmpty() ? '?' : status[0];
}

// A small state machine: m_expect_path means a raw entry awaits its path, m_field -1 means between
// records, and 1 to 6 are the fields of the commit being read. The path is tested first, since a
// path may itself begin with ':' and would pass for an entry.
void KsGitLogParser::token(QByteArrayView t) {
    if (m_expect_path) {
        m_expect_path = false;
        m_raw.path = m_paths.intern(t);
        m_current->m_stats.push_back(std::move(m_raw));
        return;
    }
    if (m_field < 0) {
        // Between records: a raw entry of the commit just read, or the next
        // commit's id.
        if (m_current && (t.startsWith(':') || t.startsWith("\n:"))) {
            parseRawMeta(t);
            m_expect_path = true;
        } else if (!t.isEmpty()) {
            // Empty tokens between records are passed over; another text here is taken as a commit
            // id.
            startCommit(t);
        }
        return;
    }
    GitCommitLogNode &node = *m_current;
    switch (m_field) {
    case 1:
        node.m_tree = KsGitObjectId::fromHex(t);
        break;
    // Ids separated by blanks: none for a first commit, two or more for a merge. An empty field
    // leaves the list empty.
    case 2: {
        qsizetype pos = 0;
        while (pos < t.size()) {
            qsizetype end = t.indexOf(' ', pos);
            if (end < 0)
                end = t.size();
            if (end > pos)
                node.m_parents.push_back(KsGitObjectId::fromHex(t.sliced(pos, end - pos)));
            pos = end + 1;
        }
        break;
    }
    case 3:
        node.m_author = m_people.intern(t);
        break;
    case 4:
        node.m_author_email = m_people.intern(t);
        break;
    case 5: {
        const auto date = parseRawDate(t);
        if (!date)
            throw KsError(ksFormat("git log gave the commit date %r for %s", QString::fromLatin1(t), node.m_id));
        node.m_commit_time = date->first;
        node.m_commit_offset = date->second;
        break;
    }
    case 6:
        node.m_message = QString::fromUtf8(t);
        // Back to between records. The return skips the increment below, which would make this 0.
        m_field = -1;
        return;
    default:
        break;
    }
    ++m_field;
}

// Throttle.

KsGitProgressThrottle::KsGitProgressThrottle(KsGitProgressCallback callback, int interval_ms)
    : m_callback(std::move(callback)), m_interval_ms(interval_ms) {}

// The first call gets through because the timer has not started yet, and one with done >= total
// gets through however soon it comes. With an interval of 100 ms, calls 30 and 60 ms after a
// report are dropped.
void KsGitProgressThrottle::operator()(int done, int total) {
    if (!m_callback)
        return;
    const bool last = done >= total;
    if (!last && m_since_last.isValid() && m_since_last.elapsed() < m_interval_ms)
        return;
    m_since_last.start();
    m_callback(done, total);
}

// Logs.

std::vector<GitCommitLogNodePtr> GitProject::cmdCommitLogForRepository(
    const KsGitProgressCallback &progress_callback, std::optional<int> limit, std::optional<double> since,
    std::optional<double> until, const std::optional<QString> &rev, const QString &paths) const {
    QStringList args{QStringLiteral("log")};
    args += ksGitLogFormatArgs(true);
    // git takes a negative count as no limit, so it is raised to 0, which lists nothing.
    if (limit)
        args.append(ksFormat("--max-count=%d", std::max(*limit, 0)));
    // Commit times are whole seconds, so the bounds are rounded inwards: since 100.2 becomes 101
    // and until 100.8 becomes 100. Rounded the other way, commits just outside the range would be
    // listed.
    if (since)
        args.append(ksFormat("--max-age=%d", qint64(std::ceil(*since))));
    if (until)
        args.append(ksFormat("--min-age=%d", qint64(std::floor(*until))));
    const bool whole = paths.isEmpty() || paths == QLatin1String(".");
    // The change list is the whole commit's, not only the path's.
    if (!whole)
        args.append(QStringLiteral("--full-diff"));
    args.append(checkedRevision(rev.value_or(QStringLiteral("HEAD"))));
    const KsGitArgs git_args(args, whole ? QStringList{} : QStringList{paths});

    KsGitLogParser parser({}, true);
    QByteArray errors;
    const KsGitRunner &runner = repo();
    int code = runner.runStreamed(
        git_args, kParsed, [&](const QByteArray &chunk) { parser.feed(chunk); },
        [&](const QByteArray &chunk) { errors += chunk; });
    // git log also fails in a repository without commits, where an empty list is the right answer.
    // That is asked only after a failure, so a normal log costs no extra query.
    if (code != 0) {
        if (!hasCommits())
            return {};
        throw KsGitCommandError(runner.commandLine(git_args), code, {}, errors);
    }
    parser.finish();
    std::vector<std::shared_ptr<GitCommitLogNode>> nodes = parser.take();

    // The change lists were made while git wrote: what is left to report is
    // the start and the end.
    KsGitProgressThrottle report(progress_callback);
    const int total = int(nodes.size());
    // The first report passes as the first and the second as the last; for an empty log both are 0
    // of 0.
    report(0, total);
    report(total, total);
    return {std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end())};
}

std::vector<GitCommitLogNodePtr> GitProject::cmdCommitLogForFile(const KsGitProgressCallback &progress_callback,
                                                                 const QString &filename, std::optional<int> limit,
                                                                 std::optional<double> since,
                                                                 std::optional<double> until,
                                                                 const std::optional<QString> &rev) const {
    // The log of one file is the repository's log limited to its path. With --no-follow, commits
    // made under an earlier name are not listed; an empty name or "." gives the whole log.
    return cmdCommitLogForRepository(progress_callback, limit, since, until, rev, filename);
}

std::vector<GitCommitLogNodePtr> GitProject::cmdCommitLogAfterCommitId(const QString &commit_id) const {
    QStringList args{QStringLiteral("log")};
    args += ksGitLogFormatArgs(false);
    args.append(QStringLiteral("HEAD"));
    const KsGitArgs git_args(args, QStringList{});
    // git prints ids in lower case and the parser compares bytes, so the id is lowered first. An
    // abbreviated id or one that HEAD does not reach never matches, and the whole log comes back.
    KsGitLogParser parser(commit_id.toLower());
    QByteArray errors;
    const KsGitRunner &runner = repo();
    int code = 0;
    try {
        code = runner.runStreamed(
            git_args, kParsed,
            [&](const QByteArray &chunk) {
                parser.feed(chunk);
                // The parser drops what follows the wanted commit, but git would go on writing the
                // whole history; the exception ends the read.
                if (parser.stopped())
                    throw StopReading();
            },
            [&](const QByteArray &chunk) { errors += chunk; });
    } catch (const StopReading &) {
        // Stopping early is a success: the commits read so far are the complete answer.
        code = 0;
    }
    if (code != 0) {
        if (!hasCommits())
            return {};
        throw KsGitCommandError(runner.commandLine(git_args), code, {}, errors);
    }
    parser.finish();
    auto nodes = parser.take();
    return {std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end())};
}

// Tags.

QHash<QString, QString> GitProject::cmdTagsForRepository() const {
    const KsGitRunner &runner = repo();
    KsGitResult r = runner.runOrThrow(
        KsGitArgs(
            {QStringLiteral("for-each-ref"),
             QStringLiteral("--format=%(objecttype)%00%(objectname)%00%(*objecttype)%00%(*objectname)%00%(refname)"),
             QStringLiteral("refs/tags/")}),
        kParsed);
    static const QByteArray prefix("refs/tags/");
    // In the repository's order; an empty id waits for the peeling below.
    std::vector<std::pair<QString, QString>> found;
    QByteArray nested;  // refs of tags of tags, for one batch lookup
    std::vector<size_t> nested_at;
    for (const QByteArray &line : r.output.split('\n')) {
        QList<QByteArray> f = line.split('\0');
        // Skips the empty piece after the last line end.
        if (f.size() < 5 || !f[4].startsWith(prefix))
            continue;
        QString name = QString::fromUtf8(f[4].mid(prefix.size()));
        // A lightweight tag points at the commit itself, so the object's own id is used. An
        // annotated tag is an object of its own, and the commit is the one it points at (f[3]).
        // Tags of trees or blobs match no case and are left out.
        if (f[0] == "commit") {
            found.emplace_back(QString::fromLatin1(f[1]), name);
        } else if (f[0] == "tag" && f[2] == "commit") {
            found.emplace_back(QString::fromLatin1(f[3]), name);
        } else if (f[0] == "tag" && f[2] == "tag") {
            // Remembers the tag's place, so that its commit can be filled in later without
            // changing the order.
            nested_at.push_back(found.size());
            found.emplace_back(QString(), name);
            nested += f[4] + "^{commit}\n";
        }
    }
    if (!nested.isEmpty()) {
        KsGitRunOptions options = kParsed;
        options.input = nested;
        KsGitResult peeled =
            runner.runOrThrow(KsGitArgs({QStringLiteral("cat-file"), QStringLiteral("--batch-check")}), options);
        // cat-file answers with one line per input line, in the same order, so line i belongs to
        // nested_at[i].
        QList<QByteArray> lines = peeled.output.split('\n');
        for (size_t i = 0; i < nested_at.size() && qsizetype(i) < lines.size(); ++i) {
            QList<QByteArray> words = lines[qsizetype(i)].split(' ');
            // A found object reads "id type size". For a ref that leads to no commit the second
            // word differs, the id stays empty and the loop below drops the tag.
            if (words.size() >= 2 && words[1] == "commit")
                found[nested_at[i]].first = QString::fromLatin1(words[0]);
        }
    }
    QHash<QString, QString> tags;
    // The hash holds one name per commit, and a later insert replaces an earlier one: with v1 and
    // v2 on the same commit, v2 remains.
    for (const auto &[id, name] : found)
        if (!id.isEmpty())
            tags.insert(id, name);
    return tags;
}

// Lists tags by name whatever they point at, so it also has those that cmdTagsForRepository()
// leaves out: several on one commit, or one on a tree or blob.
QSet<QString> GitProject::cmdTagNames() const {
    KsGitResult r = repo().runOrThrow(KsGitArgs({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                                 QStringLiteral("refs/tags/")}),
                                      kParsed);
    static const QByteArray prefix("refs/tags/");
    QSet<QString> names;
    for (const QByteArray &line : r.output.split('\n'))
        if (line.startsWith(prefix))
            names.insert(QString::fromUtf8(line.mid(prefix.size())));
    return names;
}

bool GitProject::doesTagExist(const QString &tag_name) const {
    if (tag_name.isEmpty())
        return false;
    // With --verify the full ref name must match exactly; otherwise "v1" would also find a tag
    // named "old/v1".
    return repo()
        .run(KsGitArgs({QStringLiteral("show-ref"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                        QStringLiteral("refs/tags/") + tag_name}),
             kParsed)
        .ok();
}

// Annotation.

std::vector<AnnotateNode> GitProject::cmdAnnotationForFile(const QString &filename, const QString &rev) const {
    KsGitResult r = repo().runOrThrow(
        KsGitArgs({QStringLiteral("blame"), QStringLiteral("--porcelain"), checkedRevision(rev)}, {filename}), kParsed);
    std::vector<AnnotateNode> nodes;
    QHash<QByteArray, QString> ids;
    QString current;
    const char *p = r.output.constData();
    const char *const end = p + r.output.size();
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *line_end = nl ? nl : end;
        QByteArrayView line(p, line_end - p);
        p = nl ? nl + 1 : end;
        // In porcelain output the file's text lines, and no others, begin with a tab, so a line of
        // code that looks like a header is not taken for one.
        if (line.startsWith('\t')) {
            QByteArrayView text = line.sliced(1);
            // Drops the carriage return of a CRLF line end.
            if (text.endsWith('\r'))
                text.chop(1);
            // git gives the lines in file order, so the count so far plus one is the line number.
            // The commit is that of the header read last.
            nodes.emplace_back(int(nodes.size()) + 1, QString::fromUtf8(text), current);
            continue;
        }
        // A block's header begins with the commit id; other lines describe
        // a commit met for the first time.
        qsizetype blank = line.indexOf(' ');
        QByteArrayView first = blank < 0 ? line : line.first(blank);
        // A header is like "<id> 12 15 3". Lines such as "author-time 1700000000" have a blank
        // too, but their first word is no object id.
        if (blank > 0 && isObjectId(first)) {
            // Lines of the same commit share one QString instead of decoding and storing the id
            // for every line.
            auto it = ids.constFind(first.toByteArray());
            if (it == ids.constEnd())
                it = ids.insert(first.toByteArray(), QString::fromLatin1(first));
            current = *it;
        }
    }
    return nodes;
}

QHash<QString, GitCommitLogNodePtr> GitProject::cmdCommitLogForAnnotateFile(const QString &,
                                                                            const QSet<QString> &all_commit_ids) const {
    QHash<QString, GitCommitLogNodePtr> out;
    if (all_commit_ids.isEmpty())
        return out;
    QByteArray input;
    // Each id is checked to be plain hex of full length, so one id makes exactly one input line; a
    // bad one throws before git is started.
    for (const QString &id : all_commit_ids)
        input += checkedCommitId(id).toLatin1() + '\n';
    QStringList args{QStringLiteral("log")};
    args += ksGitLogFormatArgs(false);
    // Shows just the commits named, without walking to their parents. The ids go through standard
    // input because a long list could exceed the limit on a command line.
    args << QStringLiteral("--no-walk=unsorted") << QStringLiteral("--stdin");
    KsGitRunOptions options = kParsed;
    options.input = input;
    KsGitResult r = repo().runOrThrow(KsGitArgs(args, QStringList{}), options);
    KsGitLogParser parser;
    parser.feed(r.output);
    parser.finish();
    for (auto &node : parser.take()) {
        // Read before the node is moved into the hash, since the move leaves the pointer empty.
        QString id = node->commitIdString();
        out.insert(id, std::move(node));
    }
    return out;
}

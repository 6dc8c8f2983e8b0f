/*
 * Cuts the raw bytes git writes into lines and sorts each line into progress reports, error lines,
 * records or leftovers. Progress::feed passes chunks through the splitter to parseLine, where the
 * first test that accepts a line decides its fate. The splitter's partial line, the error state
 * and the set of seen stages live on between chunks, so one Progress object has to see the chunks
 * in order. Progress::finish must follow the last chunk, or a final line without a line end is
 * lost. The fetch and push parsers keep no state and each turn one line into a record.
 */
#include "git/ks_git_progress.h"

#include "git/ks_git_runner.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_url_mask.h"

#include <QRegularExpression>

namespace {

// git pads a rewritten line with blanks, or ends it with "erase to end of
// line" when it believes it writes to a terminal.
QString rightTrimmed(QString line) {
    // Removing one kind of ending can uncover the other, as with blanks before an erase sequence,
    // so the loop runs until neither is left.
    static const QString erase = QStringLiteral("\x1b[K");
    while (true) {
        if (line.endsWith(erase))
            line.chop(erase.size());
        else if (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        else
            return line;
    }
}

// A count of a progress line, digits with an optional fraction. The whole
// part must be one that a double holds exactly, so that the callers can
// take it back to an integer; no value otherwise.
std::optional<double> number(const QString &text) {
    // Above 2^53 neighbouring integers share a double: 2^53 + 1 would come back as 2^53.
    constexpr qint64 kLargestCount = qint64(1) << 53;
    const qsizetype dot = text.indexOf(u'.');
    const std::optional<qint64> whole = ksParseDecimal<qint64>(QStringView(text).left(dot < 0 ? text.size() : dot));
    if (!whole || *whole > kLargestCount)
        return std::nullopt;
    if (dot >= 0 && !ksParseDecimal<qint64>(QStringView(text).mid(dot + 1)))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The keys must match git's English stage names exactly, without the "remote: " prefix.
const QHash<QString, int> &opCodesByName() {
    static const QHash<QString, int> codes{
        {QStringLiteral("Counting objects"), Progress::COUNTING},
        {QStringLiteral("Compressing objects"), Progress::COMPRESSING},
        {QStringLiteral("Writing objects"), Progress::WRITING},
        {QStringLiteral("Receiving objects"), Progress::RECEIVING},
        {QStringLiteral("Resolving deltas"), Progress::RESOLVING},
        {QStringLiteral("Finding sources"), Progress::FINDING_SOURCES},
        {QStringLiteral("Checking out files"), Progress::CHECKING_OUT},
        // What git prints today for the same stage.
        {QStringLiteral("Updating files"), Progress::CHECKING_OUT},
    };
    return codes;
}

}  // namespace

// A carriage return ends a line too, because git rewrites its progress in place. The chunk
// "a\rb\nc" gives "a" and "b" and holds "c" back. "\r\n" yields an extra empty line, which
// parseLine skips. Decoding waits for the whole line, so a UTF-8 character split between two
// chunks stays intact.
QStringList KsGitLineSplitter::feed(const QByteArray &chunk) {
    QStringList lines;
    // What is held has no line end: only the new bytes are looked at, so a
    // long line arriving in small pieces costs its length, not its square.
    qsizetype i = m_partial.size();
    m_partial += chunk;
    qsizetype start = 0;
    for (; i < m_partial.size(); ++i) {
        char c = m_partial[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromUtf8(m_partial.constData() + start, i - start));
        start = i + 1;
    }
    // Keeps only the unfinished tail, which feed relies on when it starts its search at the old
    // size.
    m_partial.remove(0, start);
    return lines;
}

QStringList KsGitLineSplitter::finish() {
    QStringList lines;
    if (!m_partial.isEmpty())
        lines.append(QString::fromUtf8(m_partial));
    m_partial.clear();
    return lines;
}

// The line " * [new branch] main -> origin/main" gives the flag '*', the summary "[new branch]"
// and the name "origin/main", hence NEW_HEAD. The source name, the third group, is matched but not
// stored. The leading blank is required, so callers must not trim the line on the left.
std::optional<KsGitFetchInfo> ksGitParseFetchLine(const QString &line) {
    // " F SUMMARY FROM -> TO (NOTE)", the summary padded to a column.
    static const QRegularExpression re(
        QStringLiteral("^ ([ +\\-t*!=]) (\\[[^\\]]+\\]|\\S+)\\s+(\\S+)\\s+->\\s+(\\S+)(?:\\s+\\(([^)]*)\\))?$"));
    QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    KsGitFetchInfo info;
    const QChar flag = m.captured(1).front();
    info.summary = m.captured(2);
    info.name = m.captured(4);
    info.note = m.captured(5);
    switch (flag.unicode()) {
    case u' ':
        info.flags = KsGitFetchInfo::FAST_FORWARD;
        break;
    case u'+':
        info.flags = KsGitFetchInfo::FORCED_UPDATE;
        break;
    case u't':
        info.flags = KsGitFetchInfo::TAG_UPDATE;
        break;
    case u'=':
        info.flags = KsGitFetchInfo::HEAD_UPTODATE;
        break;
    case u'*':
        info.flags = info.summary == QLatin1String("[new tag]") ? KsGitFetchInfo::NEW_TAG : KsGitFetchInfo::NEW_HEAD;
        break;
    case u'!':
        info.flags = info.summary == QLatin1String("[rejected]") ? KsGitFetchInfo::REJECTED : KsGitFetchInfo::ERROR;
        break;
    default:  // '-': a pruned ref
        break;
    }
    return info;
}

// Expects three fields parted by tabs: a flag of one character, "local:remote" and the summary.
// With the flag '*', "refs/heads/x:refs/heads/x" becomes NEW_HEAD, while a remote side under
// "refs/tags/" becomes NEW_TAG. A deletion such as ":refs/heads/x" leaves local_ref empty.
std::optional<KsGitPushInfo> ksGitParsePushLine(const QString &line) {
    QStringList fields = line.split(u'\t');
    if (fields.size() != 3 || fields[0].size() != 1)
        return std::nullopt;
    KsGitPushInfo info;
    qsizetype colon = fields[1].indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    info.local_ref = fields[1].left(colon);
    info.remote_ref = fields[1].mid(colon + 1);
    info.summary = fields[2];
    switch (fields[0].front().unicode()) {
    case u' ':
        info.flags = KsGitPushInfo::FAST_FORWARD;
        break;
    case u'+':
        info.flags = KsGitPushInfo::FORCED_UPDATE;
        break;
    case u'-':
        info.flags = KsGitPushInfo::DELETED;
        break;
    case u'=':
        info.flags = KsGitPushInfo::UP_TO_DATE;
        break;
    case u'*':
        info.flags =
            info.remote_ref.startsWith(QLatin1String("refs/tags/")) ? KsGitPushInfo::NEW_TAG : KsGitPushInfo::NEW_HEAD;
        break;
    // The reason follows in the same field, as in "[rejected] (fetch first)", so the summary is
    // compared by its start; the fetch parser has split the note off and can compare the whole.
    case u'!':
        if (info.summary.startsWith(QLatin1String("[rejected]")))
            info.flags = KsGitPushInfo::REJECTED;
        else if (info.summary.startsWith(QLatin1String("[remote rejected]")))
            info.flags = KsGitPushInfo::REMOTE_REJECTED;
        else if (info.summary.startsWith(QLatin1String("[remote failure]")))
            info.flags = KsGitPushInfo::REMOTE_FAILURE;
        else
            info.flags = KsGitPushInfo::ERROR;
        break;
    default:
        return std::nullopt;
    }
    return info;
}

Progress::Progress(KsGitRemoteProgressCallback progress_call_back_, std::function<bool(const QString &)> record_line)
    : progress_call_back(std::move(progress_call_back_)), m_record_line(std::move(record_line)) {}

const QHash<int, QString> &Progress::all_update_stages() {
    static const QHash<int, QString> stages{
        {COUNTING, QStringLiteral("Counting")},         {COMPRESSING, QStringLiteral("Compressing")},
        {WRITING, QStringLiteral("Writing")},           {RECEIVING, QStringLiteral("Receiving")},
        {RESOLVING, QStringLiteral("Resolving")},       {FINDING_SOURCES, QStringLiteral("Finding Sources")},
        {CHECKING_OUT, QStringLiteral("Checking Out")},
    };
    return stages;
}

QString Progress::stageName(int op_code) {
    // The mask strips BEGIN and END, which would otherwise make the look-up miss.
    return all_update_stages().value(op_code & STAGE_MASK, QStringLiteral("Unknown"));
}

void Progress::feed(const QByteArray &chunk) {
    for (const QString &line : m_splitter.feed(chunk))
        parseLine(line);
}

void Progress::finish() {
    for (const QString &line : m_splitter.finish())
        parseLine(line);
}

// The order of the tests matters: errors come first, then records, then progress, and only what is
// left counts as an error's continuation or a dropped line. Masking precedes them all, so the
// stored lines and the callbacks get the masked text.
void Progress::parseLine(const QString &raw) {
    // A URL with a user or a password must not reach a log line.
    const QString line = rightTrimmed(ksMaskUrls(raw));
    const QString text = line.trimmed();
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1String("error:")) || text.startsWith(QLatin1String("fatal:"))) {
        // The hints and lines after an error belong to it.
        m_in_error = true;
        m_error_lines.append(text);
        return;
    }
    // The callback gets the line with its leading blanks, since the blank flag of a fast-forward
    // would be lost in the trimmed text.
    if (m_record_line && m_record_line(line))
        return;
    if (parseProgress(text))
        return;
    if (m_in_error)
        m_error_lines.append(text);
    else
        line_dropped(text);
}

// For "Receiving objects: 100% (10/10), 1.20 KiB | 2.00 MiB/s, done." both counts are 10, END is
// set and the message becomes "1.20 KiB | 2.00 MiB/s". The percentage is matched but ignored. The
// absolute form, such as "Enumerating objects: 5, done.", leaves max without a value.
bool Progress::parseProgress(const QString &line) {
    // "[remote: ]Stage name: [NN% ](cur/max)[, rest]" or "...: count[, rest]".
    static const QRegularExpression relative(
        QStringLiteral("^((?:remote: )?([A-Za-z][A-Za-z "
                       "]*[A-Za-z])):\\s+(?:\\d+%\\s+)?\\((\\d+(?:\\.\\d+)?)/(\\d+(?:\\.\\d+)?)\\)(,.*)?$"));
    static const QRegularExpression absolute(
        QStringLiteral("^((?:remote: )?([A-Za-z][A-Za-z ]*[A-Za-z])):\\s+(\\d+(?:\\.\\d+)?)(,.*)?$"));
    QString label, name, rest, cur_text, max_text;
    if (QRegularExpressionMatch m = relative.match(line); m.hasMatch()) {
        label = m.captured(1);
        name = m.captured(2);
        cur_text = m.captured(3);
        max_text = m.captured(4);
        rest = m.captured(5);
    } else if (QRegularExpressionMatch a = absolute.match(line); a.hasMatch()) {
        label = a.captured(1);
        name = a.captured(2);
        cur_text = a.captured(3);
        rest = a.captured(4);
    } else {
        return false;
    }
    const std::optional<double> cur = number(cur_text);
    const std::optional<double> max = number(max_text);
    static const QStringList not_stages{QStringLiteral("hint"), QStringLiteral("warning"), QStringLiteral("remote"),
                                        QStringLiteral("To"), QStringLiteral("From")};
    // These prefixes also fit the patterns: "hint: 5" would otherwise pass for a stage with a
    // count.
    if (not_stages.contains(name))
        return false;
    // A count out of bounds (a server may send anything) makes the line no
    // progress.
    if ((!cur && !cur_text.isEmpty()) || (!max && !max_text.isEmpty()))
        return false;

    // A stage missing from the table gets code 0 and is still reported. Refused lines have
    // returned by now, so they cannot use up a stage's BEGIN.
    int op_code = opCodesByName().value(name, 0);
    // The label keeps "remote: ", so the same stage run by the server and then locally begins
    // twice, once for each side.
    if (!m_seen_stages.contains(label)) {
        m_seen_stages.insert(label);
        op_code |= BEGIN;
    }
    QString message = rest.trimmed();
    static const QString done = QStringLiteral("done.");
    if (message.endsWith(done)) {
        op_code |= END;
        message.chop(done.size());
    }
    // Cutting off "done." leaves the separators around the rest: ", done." ends as an empty
    // message.
    while (!message.isEmpty() && (message.front() == u',' || message.front().isSpace()))
        message.remove(0, 1);
    while (!message.isEmpty() && (message.back() == u',' || message.back().isSpace()))
        message.chop(1);
    update(op_code, cur, max, message);
    return true;
}

void Progress::update(int op_code, std::optional<double> cur_count, std::optional<double> max_count,
                      const QString &message) {
    if (progress_call_back)
        progress_call_back(op_code & BEGIN, op_code & END, stageName(op_code), cur_count, max_count, message);
}

void Progress::line_dropped(const QString &line) {
    // Printed for a large fetch request over HTTP; of no use to the user.
    if (line.startsWith(QLatin1String("POST git-upload-pack")))
        return;
    m_dropped_lines.append(line);
}

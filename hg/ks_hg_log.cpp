#include "hg/ks_hg_log.h"

#include "hg/ks_hg_client.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_error.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"

#include <QTimeZone>

QByteArray ksHgLogTemplate() {
    return QByteArrayLiteral("\\x01{rev}\\0{node}\\0{tags}\\0{branch}\\0{author}\\0{date|hgdate}\\0{desc}\\0\\x02");
}

QString KsHgLogBasic::commitIdString() const { return ksFormat("%d:%s", rev, node); }

QString KsHgLogBasic::messageFirstLine() const {
    qsizetype nl = message.indexOf(u'\n');
    return nl < 0 ? message : message.left(nl);
}

namespace {

// hgdate: seconds since the epoch and the offset west of UTC in seconds,
// both signed; invalid unless both read and the time is one QDateTime holds.
QDateTime hgDate(const QByteArray &field) {
    const qsizetype blank = field.indexOf(' ');
    if (blank < 0)
        return {};
    const auto seconds = ksParseDecimal<qint64>(QByteArrayView(field).first(blank), KsNumberSign::Allowed);
    const auto offset = ksParseDecimal<int>(QByteArrayView(field).sliced(blank + 1), KsNumberSign::Allowed);
    if (!seconds || !offset || !ksCheckedMul<qint64>(*seconds, 1000))
        return {};
    return QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc());
}

}  // namespace

std::vector<KsHgLogBasic> ksHgParseLog(const QByteArray &output) {
    std::vector<KsHgLogBasic> records;
    qsizetype pos = 0;
    while (true) {
        qsizetype start = output.indexOf('\x01', pos);
        if (start < 0)
            break;
        qsizetype end = output.indexOf('\x02', start + 1);
        if (end < 0)
            throw KsError(QStringLiteral("a changeset record of hg log is cut short"));
        QList<QByteArray> fields = output.mid(start + 1, end - start - 1).split('\0');
        // Seven fields, each ended by NUL: the split leaves one empty tail.
        if (fields.size() != 8)
            throw KsError(ksFormat("a changeset record of hg log has %d fields", int(fields.size()) - 1));
        KsHgLogBasic rec;
        const std::optional<int> rev = ksParseDecimal<int>(fields[0]);
        if (!rev)
            throw KsError(ksFormat("hg log gave the revision %r", fields[0]));
        rec.rev = *rev;
        rec.node = ksHgFieldText(fields[1]);
        rec.all_tags = ksHgFieldText(fields[2]).split(u' ');
        rec.branch = ksHgFieldText(fields[3]);
        rec.author = ksHgFieldText(fields[4]);
        rec.date = hgDate(fields[5]);
        if (!rec.date.isValid())
            throw KsError(ksFormat("hg log gave the date %r for revision %d", fields[5], rec.rev));
        rec.message = ksHgFieldText(fields[6]);
        records.push_back(std::move(rec));
        pos = end + 1;
    }
    return records;
}

QByteArray ksHgLogWithFilesTemplate() {
    return ksHgLogTemplate() +
           QByteArrayLiteral(
               R"({p2rev}\0{file_mods % "M {file}\0"}{file_adds % "A {file}\0"}{file_dels % "R {file}\0"}\x03)");
}

std::vector<KsHgLogFull> ksHgParseLogWithFiles(const QByteArray &output, std::vector<int> *merges) {
    std::vector<KsHgLogFull> records;
    qsizetype pos = 0;
    while (true) {
        const qsizetype start = output.indexOf('\x01', pos);
        if (start < 0)
            break;
        const qsizetype end = output.indexOf('\x02', start + 1);
        if (end < 0)
            throw KsError(QStringLiteral("a changeset record of hg log is cut short"));
        std::vector<KsHgLogBasic> basic = ksHgParseLog(output.mid(start, end - start + 1));
        if (basic.size() != 1)
            throw KsError(QStringLiteral("a changeset record of hg log is malformed"));
        KsHgLogFull full(std::move(basic.front()));
        pos = end + 1;
        const qsizetype p2_end = output.indexOf('\0', pos);
        const std::optional<int> p2 =
            p2_end < 0 ? std::nullopt : ksParseDecimal<int>(output.mid(pos, p2_end - pos), KsNumberSign::Allowed);
        if (!p2)
            throw KsError(ksFormat("the second parent of revision %d in hg log is malformed", full.rev));
        // A merge lists only the files its merge touched: its changes
        // against the first parent are asked apart.
        if (*p2 >= 0 && merges)
            merges->push_back(int(records.size()));
        pos = p2_end + 1;
        // Each file is "X path" ended by NUL; a path may hold any other byte,
        // so the end of the list is looked for only where an entry would start.
        while (pos < output.size() && output[pos] != '\x03') {
            const qsizetype nul = output.indexOf('\0', pos);
            if (nul < 0 || nul - pos < 3 || output[pos + 1] != ' ')
                throw KsError(ksFormat("the changed files of revision %d in hg log are malformed", full.rev));
            // The name as the scan reads it, so that it names the same file
            // when it goes back to hg.
            full.all_changed_files.emplace_back(ksHgFieldText(output.mid(pos, 1)),
                                                ksDecodeFileName(QByteArrayView(output).sliced(pos + 2, nul - pos - 2)));
            pos = nul + 1;
        }
        if (pos >= output.size())
            throw KsError(ksFormat("the changed files of revision %d in hg log are cut short", full.rev));
        ++pos;
        records.push_back(std::move(full));
    }
    return records;
}

#include "hg/ks_hg_log.h"

#include "hg/ks_hg_client.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_error.h"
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
        rec.node = ksHgText(fields[1]);
        rec.all_tags = ksHgText(fields[2]).split(u' ');
        rec.branch = ksHgText(fields[3]);
        rec.author = ksHgText(fields[4]);
        rec.date = hgDate(fields[5]);
        if (!rec.date.isValid())
            throw KsError(ksFormat("hg log gave the date %r for revision %d", fields[5], rec.rev));
        rec.message = ksHgText(fields[6]);
        records.push_back(std::move(rec));
        pos = end + 1;
    }
    return records;
}

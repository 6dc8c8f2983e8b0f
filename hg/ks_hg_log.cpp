#include "hg/ks_hg_log.h"

#include "hg/ks_hg_client.h"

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
        bool ok = false;
        rec.rev = fields[0].toInt(&ok);
        if (!ok)
            throw KsError(ksFormat("hg log gave the revision %r", fields[0]));
        rec.node = ksHgText(fields[1]);
        rec.all_tags = ksHgText(fields[2]).split(u' ');
        rec.branch = ksHgText(fields[3]);
        rec.author = ksHgText(fields[4]);
        QList<QByteArray> date = fields[5].split(' ');
        rec.date = QDateTime::fromSecsSinceEpoch(date.value(0).toLongLong(), QTimeZone::utc());
        rec.message = ksHgText(fields[6]);
        records.push_back(std::move(rec));
        pos = end + 1;
    }
    return records;
}

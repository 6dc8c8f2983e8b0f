/*
 * Puts the outcome of version-control commands into the log: raw output is cut into lines, and a
 * report's parts are written in a fixed order.
 */
#include "shell/ks_scm_error_report.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_read_file.h"
#include "foundation/ks_translate.h"

void ksScmLogErrorReport(ThreadSafeLogFacade &log, const KsScmErrorReport &report) {
    for (const QString &line : report.output_lines)
        log.info(line);
    // A heading that is set but empty still makes a record; an empty next_step does not.
    if (report.heading)
        log.error(*report.heading);
    for (const QString &line : report.error_lines)
        log.error(line);
    if (!report.next_step.isEmpty())
        log.warning(report.next_step);
}

QStringList ksScmOutputLines(const QByteArray &bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped; "a\n\n" keeps one blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void ksScmLogLoginCancelled(ThreadSafeLogFacade &log, const QString &operation) {
    log.info(ksFormat(T_("Login cancelled: %s"), operation));
}

bool ksScmReadDiffSides(const QString &path, const std::function<void()> &read) {
    try {
        read();
        return true;
    } catch (const KsNotTextError &) {
        // Any exception other than these two kinds passes on to the caller.
        ksLog().info(ksFormat(T_("%s is not a text file: no line difference is shown"), path));
    } catch (const KsFileReadError &error) {
        ksLog().error(error.message());
    }
    return false;
}

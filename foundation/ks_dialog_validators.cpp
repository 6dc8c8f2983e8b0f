/*
 * Judges the text of a line edit and keeps the message a dialog shows for it. Each isValid first
 * clears the old feedback, reads the edit through line_edit_ctrl and stores a message when it
 * refuses; the new-folder check stores one on success too, so a message alone does not mean
 * refusal. line_edit_ctrl starts null and is used unchecked, so setLineEditCtrl must be called
 * before isValid.
 */
#include "foundation/ks_dialog_validators.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#else
#include <cerrno>
#include <sys/stat.h>
#endif

namespace {
bool isSchemeText(const QString &text) {
    // The empty test comes first because front() needs at least one character.
    if (text.isEmpty() || !text.front().isLetter() || text.front().unicode() > 0x7f)
        return false;
    for (QChar c : text) {
        const bool ascii_alnum = c.unicode() < 0x80 && c.isLetterOrNumber();
        if (!ascii_alnum && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

qsizetype firstOf(const QString &text, qsizetype from, const QString &chars) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (chars.contains(text.at(i)))
            return i;
    // The size, not -1, stands for "none found", so callers can use the result directly as the end
    // of a part.
    return text.size();
}
}  // namespace

KsUrlParts ksSplitUrl(const QString &url) {
    KsUrlParts parts;
    QString rest = url;
    const qsizetype colon = url.indexOf(u':');
    // A colon with no scheme before it stays in the text: "/a:b" has an empty scheme and the path
    // "/a:b".
    if (colon >= 0 && isSchemeText(url.left(colon))) {
        parts.scheme = url.left(colon);
        rest = url.mid(colon + 1);
    }
    qsizetype pos = 0;
    if (rest.startsWith(QStringLiteral("//"))) {
        const qsizetype end = firstOf(rest, 2, QStringLiteral("/?#"));
        parts.host = rest.mid(2, end - 2);
        pos = end;
    }
    const qsizetype path_end = firstOf(rest, pos, QStringLiteral("?#"));
    parts.path = rest.mid(pos, path_end - pos);
    return parts;
}

std::optional<bool> ksPathEntryExists(const QString &path) {
#ifdef Q_OS_WIN
    QFileInfo info(path);
    // exists() follows a link, so a dangling one is only caught by isSymLink().
    return info.exists() || info.isSymLink();
#else
    struct stat st;
    // lstat looks at the link itself, so a dangling link counts as an entry.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return true;
    // ENOTDIR means that a part before the last is no folder, so nothing can lie beneath it.
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return std::nullopt;
#endif
}

KsValidateUnique::KsValidateUnique(QSet<QString> existing, QString empty)
    : all_existing_values(std::move(existing)), empty_message(std::move(empty)) {}

bool KsValidateUnique::isValid() {
    setFeedback();
    const QString value = line_edit_ctrl->compareValue();
    if (value.isEmpty() || all_existing_values.contains(value)) {
        setFeedback(empty_message);
        return false;
    }
    return true;
}

QString ksSchemeNotSupportedText(const QString &scheme, const QStringList &all_supported_schemes) {
    return ksFormatNamed(
        T_("Scheme %(scheme)s is not supported. Use one of %(all_supported_schemes)s"),
        {{QStringLiteral("scheme"), ksFmtValue(scheme)},
         {QStringLiteral("all_supported_schemes"), ksFmtValue(all_supported_schemes.join(QStringLiteral(", ")))}});
}

KsValidateUrl::KsValidateUrl(QStringList schemes, QString empty)
    : all_supported_schemes(std::move(schemes)), empty_message(std::move(empty)) {}

bool KsValidateUrl::isValid() {
    setFeedback();
    const QString value = line_edit_ctrl->value();
    // Text such as "abc" stops here; further on it would be refused for having an empty scheme,
    // which is a less useful message.
    if (!value.contains(u':') || !value.contains(u'/')) {
        setFeedback(empty_message);
        return false;
    }
    const KsUrlParts parts = ksSplitUrl(value);
    // Only the typed scheme is lowered, so all_supported_schemes must hold lower-case names for
    // "HTTPS" to match.
    const QString scheme = parts.scheme.toLower();
    if (!all_supported_schemes.contains(scheme)) {
        setFeedback(ksSchemeNotSupportedText(scheme, all_supported_schemes));
        return false;
    }
    if (parts.host.isEmpty() || parts.path.isEmpty()) {
        setFeedback(empty_message);
        return false;
    }
    return true;
}

KsValidateUserName::KsValidateUserName(QString empty) : empty_message(std::move(empty)) {}

bool KsValidateUserName::isValid() {
    setFeedback();
    if (line_edit_ctrl->value().isEmpty()) {
        setFeedback(empty_message);
        return false;
    }
    return true;
}

KsValidateUserEmail::KsValidateUserEmail(QString empty) : empty_message(std::move(empty)) {}

bool KsValidateUserEmail::isValid() {
    setFeedback();
    const QString value = line_edit_ctrl->compareValue();
    // split keeps empty parts, so "a@b@c" gives three and "@b" gives two with the first empty;
    // both are refused.
    const QStringList parts = value.split(u'@');
    if (value.isEmpty() || parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) {
        setFeedback(empty_message);
        return false;
    }
    return true;
}

KsValidateNewFolder::KsValidateNewFolder(QString empty) : empty_message(std::move(empty)) {}

bool KsValidateNewFolder::isValid() {
    setFeedback();
    // "new/.." names the folder the tool will use, not a new one: judged
    // clean, as the wizard takes it.
    const QString path = QDir::cleanPath(line_edit_ctrl->value());
    if (path.isEmpty()) {
        setFeedback(empty_message);
        return false;
    }
    const std::optional<bool> exists = ksPathEntryExists(path);
    // This asks whether there is an answer at all, not whether the answer is false, and must come
    // before *exists is read.
    if (!exists) {
        // Nothing can be made where we may not even look.
        setFeedback(ksFormat(T_("%s cannot be used as it is not accessible"), path));
        return false;
    }
    // "new/.." has become "." by now, which exists, and is refused here.
    if (*exists) {
        setFeedback(ksFormat(T_("%s already exists pick another folder name"), path));
        return false;
    }
    // For a bare "new" the parent is ".", the current directory. Only the last level may be
    // missing: "a/b" is refused when "a" does not exist.
    const QString parent = QFileInfo(path).path();
    if (QFileInfo(parent).isDir()) {
        setFeedback(ksFormat(T_("%s will be created"), path));
        return true;
    }
    setFeedback(ksFormat(T_("%s cannot be used as it does not exist"), parent));
    return false;
}

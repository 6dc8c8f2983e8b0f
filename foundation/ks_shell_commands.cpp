/*
 * Builds text that survives the quoting rules of several shells, writes temporary files for diff
 * sides, and starts programs either detached or with their output collected. The text helpers take
 * all they need as arguments, while the file helpers get the temporary folder and the registration
 * of new files from a context. One context serves the whole process and takes its settings and
 * file registration from hooks. The shell commands object is made on first use, for the platform
 * the program is built for.
 */
#include "foundation/ks_shell_commands.h"

#include "foundation/ks_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringConverter>
#include <QTemporaryFile>

#include <mutex>

namespace ks_shell {

// Splits at white space outside quotes, resolving quotes and backslashes but expanding no
// variables. inWord is kept apart from the text of the word so that an empty quoted word counts: a
// '' "b c" gives three words, the second empty. A quote left open runs to the end of the text, and
// its word is still returned.
QStringList splitPosixWords(const QString &text) {
    QStringList words;
    QString word;
    bool inWord = false;
    enum { None, Single, Double } quote = None;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quote == Single) {
            if (c == u'\'')
                quote = None;
            else
                word += c;
            continue;
        }
        if (quote == Double) {
            if (c == u'"') {
                // Inside double quotes a backslash escapes only these five characters and
                // otherwise stays: "\n" written as backslash and n keeps both. A backslash before
                // a line break removes the two.
                quote = None;
            } else if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"\\$`\n").contains(text[i + 1])) {
                ++i;
                if (text[i] != u'\n')
                    word += text[i];
            } else {
                word += c;
            }
            continue;
        }
        if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'\'')
            quote = Single;
        else if (c == u'"')
            quote = Double;
        else if (c == u'\\' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'\n')
                word += text[i];
        } else
            word += c;
    }
    if (inWord)
        words << word;
    return words;
}

QString posixQuote(const QString &word) {
    QString out = word;
    // Nothing can be escaped inside single quotes, so each one closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '', which
    // splitPosixWords reads back as one empty word.
    out.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + out + u'\'';
}

namespace {
QStringList namesInnermostFirst(const QString &path) {
    QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    std::reverse(names.begin(), names.end());
    return names;
}
}  // namespace

// Innermost name first, so that the part that tells folders apart survives when a title is cut
// short. With home /home/u, /home/u/src/app gives "app src" and the home folder itself an empty
// title. The slash added to the prefix keeps /home/u2 from counting as inside /home/u.
QString terminalTitle(const QString &folder, const QString &home) {
    const QString clean = QDir::cleanPath(folder);
    const QString cleanHome = QDir::cleanPath(home);
    if (!cleanHome.isEmpty() && (clean == cleanHome || clean.startsWith(cleanHome + u'/')))
        return namesInnermostFirst(clean.mid(cleanHome.size())).join(u' ');
    return namesInnermostFirst(clean).join(u' ');
}

// Like terminalTitle but without a home folder: C:\work\app gives "app work", and
// \\server\share\a\b gives "b a".
QString windowsTitle(const QString &folder) {
    QString rest = folder;
    rest.replace(u'/', u'\\');
    if (rest.startsWith(QStringLiteral("\\\\"))) {
        // \\server\share\...: the share is not a name of the folder
        QStringList parts = rest.mid(2).split(u'\\', Qt::SkipEmptyParts);
        parts = parts.mid(2);
        std::reverse(parts.begin(), parts.end());
        return parts.join(u' ');
    }
    if (rest.size() >= 2 && rest[1] == u':')
        rest = rest.mid(2);
    QStringList parts = rest.split(u'\\', Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    return parts.join(u' ');
}

QString writeTempFile(KsShellContext &ctx, const QString &dir, const QString &prefix, const QString &ending,
                      const QByteArray &content) {
    QTemporaryFile file(dir + u'/' + prefix + QStringLiteral("XXXXXX") + ending);
    // The file must outlive this object, which would otherwise delete it on return.
    file.setAutoRemove(false);
    if (!file.open())
        throw KsError(QStringLiteral("Cannot create a temporary file in %1 - %2").arg(dir, file.errorString()));
    const QString path = file.fileName();
    // Registered before anything is written, so that a file whose writing fails is known to the
    // context too.
    ctx.addTempFile(path);
    // write may only fill a buffer; the flush brings out an error such as a full disk here, before
    // the path is handed on.
    if (file.write(content) != content.size() || !file.flush())
        throw KsError(QStringLiteral("Cannot write %1 - %2").arg(path, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// A side that is already a path is returned as it is, with no copy made. Lines are joined with
// line_end after each one, the last included, so an empty list gives an empty file.
QString meldInput(KsShellContext &ctx, const KsDiffSide &side, const QString &prefix, const QString &line_end) {
    if (const QString *path = std::get_if<QString>(&side))
        return *path;
    QString text;
    for (const QString &line : std::get<QStringList>(side))
        text += line + line_end;
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    return writeTempFile(ctx, ctx.tempDir(), prefix, QStringLiteral(".txt"), bytes);
}

// The first folder in path order that holds an executable file of that name wins. Empty entries
// are skipped rather than taken as the current folder, and a relative entry still gives an
// absolute result.
std::optional<QString> findOnPath(const QString &name, const QString &path, QChar separator) {
    if (name.isEmpty())
        return std::nullopt;
    for (const QString &dir : path.split(separator, Qt::SkipEmptyParts)) {
        const QFileInfo info(QDir(dir).filePath(name));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

QString windowsCommandLine(const QStringList &elements) {
    QStringList out;
    for (const QString &e : elements) {
        // An element that contains a double quote goes through unchanged, so its quoting is up to
        // the caller. Every other one is quoted, even when empty, which keeps it an argument of
        // its own.
        if (e.contains(u'"')) {
            out << e;
            continue;
        }
        // Backslashes are literal except before a double quote; only the
        // closing quote follows them here, so double a trailing run.
        qsizetype trailing = 0;
        while (trailing < e.size() && e[e.size() - 1 - trailing] == u'\\')
            ++trailing;
        out << u'"' + e + QString(trailing, u'\\') + u'"';
    }
    return out.join(u' ');
}

// For a title outside quotes in a batch file, where %% stands for one percent sign and a caret
// takes the meaning from the next character: a&b 50% becomes a^&b 50%%.
QString cmdEscapeTitle(const QString &title) {
    QString out;
    for (QChar c : title) {
        if (c == u'%')
            out += QStringLiteral("%%");
        else if (QStringLiteral("&^|<>").contains(c))
            out += u'^' + QString(c);
        else
            out += c;
    }
    return out;
}

QString cmdQuotePath(const QString &path) {
    QString out = path;
    // Within double quotes cmd takes & and | literally, but still expands percent signs, so only
    // these are doubled.
    out.replace(u'%', QStringLiteral("%%"));
    return u'"' + out + u'"';
}

// Escapes the characters that keep a meaning between double quotes in bash; the caller adds the
// quotes themselves. a$b becomes a\$b.
QString bashEscapeDoubleQuoted(const QString &text) {
    QString out;
    for (QChar c : text) {
        if (QStringLiteral("\"$`\\").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QString xmlEscapeText(const QString &text) {
    QString out = text;
    // The ampersand goes first; done later, it would turn the &lt; just made into &amp;lt;.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

QString appleScriptString(const QString &text) {
    QString out = text;
    // Backslashes go first, or those added before the quotes would be doubled as well: a"b must
    // become "a\"b".
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

}  // namespace ks_shell

namespace {

class ProcessLauncher : public KsLauncher {
public:
    bool startDetached(const KsLaunchRequest &request) override {
        QProcess process;
        process.setProgram(request.program);
        process.setArguments(request.args);
        process.setWorkingDirectory(request.working_dir);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!request.extra_env.isEmpty()) {
            // A process environment that is set replaces the inherited one, so the extra variables
            // are laid over a copy of the full one, replacing those of the same name.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (auto it = request.extra_env.begin(); it != request.extra_env.end(); ++it)
                env.insert(it.key(), it.value());
            process.setProcessEnvironment(env);
        }
        return process.startDetached();
    }

    // Returns once the program has started; done gets the exit code and the merged output later,
    // when the finished signal arrives. A program that cannot start is reported by the exception
    // instead. The application owns the process object until it deletes itself after done.
    void runCollect(const KsLaunchRequest &request, std::function<void(int, QByteArray)> done) override {
        auto *process = new QProcess(QCoreApplication::instance());
        process->setProgram(request.program);
        process->setArguments(request.args);
        process->setWorkingDirectory(request.working_dir);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        if (!request.extra_env.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (auto it = request.extra_env.begin(); it != request.extra_env.end(); ++it)
                env.insert(it.key(), it.value());
            process->setProcessEnvironment(env);
        }
        QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus) {
            done(code, process->readAll());
            process->deleteLater();
        });
        process->start();
        // Waiting for the start only (never for the end) keeps the GUI free
        // while the caller still learns that the program could not start.
        if (!process->waitForStarted(10000)) {
            const QString reason = process->errorString();
            process->deleteLater();
            throw KsError(
                QStringLiteral("error running %1 %2 - %3").arg(request.program, request.args.join(u' '), reason));
        }
    }
};

// Works before any hook is set: the settings are then the default ones, and registering a
// temporary file does nothing.
class DefaultContext : public KsShellContext {
public:
    void log(KsLogLevel level, const QString &msg) override { ksLog().log(level, msg); }
    KsShellSettings settings() const override { return provider ? provider() : KsShellSettings{}; }
    void addTempFile(const QString &path) override {
        if (registrar)
            registrar(path);
    }
    QString homeDir() const override { return QDir::homePath(); }
    QString tempDir() const override { return QDir::tempPath(); }
    QString searchPath() const override {
        return QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    }

    std::function<KsShellSettings()> provider;
    std::function<void(const QString &)> registrar;
};

DefaultContext &defaultContext() {
    static DefaultContext ctx;
    return ctx;
}

}  // namespace

std::shared_ptr<KsLauncher> ksMakeProcessLauncher() { return std::make_shared<ProcessLauncher>(); }

KsShellContext &ksShellContext() { return defaultContext(); }

// Replaces both hooks at once; an empty function brings back the default behaviour for its part.
void ksSetShellContextHooks(std::function<KsShellSettings()> settings,
                            std::function<void(const QString &)> addTempFile) {
    defaultContext().provider = std::move(settings);
    defaultContext().registrar = std::move(addTempFile);
}

// Made on the first call and kept until the program exits, so the reference may be held on to.
KsShellCommands &ksShellCommands() {
#if defined(_WIN32)
    static std::unique_ptr<KsShellCommands> commands = ksMakeWin32ShellCommands(ksMakeWin32Calls());
#elif defined(__APPLE__)
    static std::unique_ptr<KsShellCommands> commands = ksMakeMacosShellCommands(ksMakeProcessLauncher());
#else
    static std::unique_ptr<KsShellCommands> commands = ksMakeUnixShellCommands(ksMakeProcessLauncher());
#endif
    return *commands;
}

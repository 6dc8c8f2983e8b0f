// The program's side of the client layer: what needs no library (the error
// type, printable forms), and the loading of the library module on first use.
#include "svn/ks_svn_client.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_url_mask.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

// Only for the value of an error code.
#include <svn_error_codes.h>

#include <atomic>
#include <memory>
#include <utility>

// Defined when a program links the library's side itself (the tests): then
// no module is loaded.
extern "C" KsSvnLibraryEntry ks_svn_library_entry __attribute__((weak));

namespace {

// The outcome of a load. A null library marks a failure, with the reason in error. loadModule
// fills the members by position, so their order matters.
struct Loaded {
    KsSvnLibrary *library = nullptr;
    QString error;
    // Kept loaded, and owned, for the rest of the run; its symbols stay its own.
    std::unique_ptr<QLibrary> module;
};

Loaded loadModule() {
    // The symbol is weak: its address is null unless the program links a definition, so this tests
    // for presence and does not call anything.
    if (ks_svn_library_entry)
        return {ks_svn_library_entry(), {}, nullptr};
    const QString path = ksSvnLibraryModulePath();
    if (path.isEmpty())
        return {nullptr, ksFormat("cannot find %s", QString::fromLatin1(ks_svn_library_module)), nullptr};
    auto module = std::make_unique<QLibrary>(path);
    // Symbols are resolved when the module is loaded, so one that is missing fails here and not at
    // some later call into the library.
    module->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    // resolve() loads the file first if needed, so a null entry covers both a file that does not
    // load and one without this symbol. The error string tells which.
    auto entry = reinterpret_cast<KsSvnLibraryEntry *>(module->resolve(ks_svn_library_entry_name));
    if (!entry)
        return {nullptr, module->errorString(), std::move(module)};
    // The values in braces are evaluated from left to right, so entry() runs before the module is
    // moved out; the error return above relies on the same order for errorString().
    return {entry(), {}, std::move(module)};
}

std::atomic<bool> &loadDone() {
    static std::atomic<bool> done{false};
    return done;
}

// Counted inside the one-time initialiser in library(), so it reads 0 or 1 unless that initialiser
// throws and has to run again.
std::atomic<int> &loadsOnGuiThread() {
    static std::atomic<int> loads{0};
    return loads;
}

// Loads on the first call and keeps the outcome, a failure included: a missing module is logged
// once, and later calls throw without searching again. Threads that arrive during the first call
// wait until the initialiser has ended.
KsSvnLibrary &library() {
    static const Loaded loaded = [] {
        if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
            ++loadsOnGuiThread();
        Loaded result = loadModule();
        if (!result.library)
            ksLog().info(ksFormat("Subversion (svn) is not available - %s", result.error));
        // Set after a failed load too: it tells that the attempt is over, not that the library is
        // available.
        loadDone() = true;
        return result;
    }();
    // Thrown outside the initialiser on purpose of the static: an exception in there would leave
    // it unset, and each later call would repeat the load.
    if (!loaded.library)
        throw KsSvnError(ksFormat("Cannot load the Subversion library: %s", loaded.error), {});
    return *loaded.library;
}

}  // namespace

// Empty when no module file is found. With a linked entry the result is a marker for display and
// not a path that can be opened.
QString ksSvnLibraryModulePath() {
    if (ks_svn_library_entry)
        return QStringLiteral("(linked)");
    // The module belongs to the program's binary, wherever it was started
    // from; the registry asks before the application object exists.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // The link has to be resolved first, or the folder would be /proc/self. Qt's own answer needs
    // an application object, hence the check before the fallback.
    const QString app_dir = !program.isEmpty()             ? QFileInfo(program).path()
                            : QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                           : QString();
    if (app_dir.isEmpty())
        return {};
    // Beside the program in the build, in its library folder once installed.
    for (const QString &folder : {app_dir, app_dir + QStringLiteral("/" KS_SVN_LIBRARY_RELATIVE_DIR)}) {
        // The first folder that has the file wins, so a module beside the program hides an
        // installed one.
        const QString path = folder + u'/' + QString::fromLatin1(ks_svn_library_module);
        if (QFileInfo(path).isFile())
            return QFileInfo(path).canonicalFilePath();
    }
    return {};
}

// Neither this nor the count below goes through library(), so asking does not start a load.
bool ksSvnLibraryLoadDone() { return loadDone().load(); }

int ksSvnLibraryLoadsOnGuiThread() { return loadsOnGuiThread().load(); }

// Like the other functions that call library(), this may be the call that loads the module, and it
// throws KsSvnError when there is none.
void ksSvnInitialise() { library().initialise(); }

std::unique_ptr<KsSvnClient> ksSvnMakeClient(KsSvnCallbacks callbacks, const QString &config_dir) {
    return library().makeClient(std::move(callbacks), config_dir);
}

bool ksSvnIsUrl(const QString &text) { return library().isUrl(text); }

KsSvnPath ksSvnCanonical(const QString &path_or_url) {
    auto [text, is_url] = library().canonical(path_or_url);
    return KsSvnPath(std::move(text), is_url);
}

KsSvnPath ksSvnUrlJoin(const KsSvnPath &url, const QString &relpath) {
    if (!url.isUrl())
        throw KsSvnError(ksFormat("Not a URL: %r", url.text()), {});
    // The joined text goes through the library's canonical form again, which also decides anew
    // whether it is a URL.
    return ksSvnCanonical(QString::fromUtf8(library().urlAddComponents(url.utf8(), relpath)));
}

QString ksSvnUrlDecoded(const QString &url) { return library().urlDecoded(url); }

std::tuple<int, int, int, QString> ksSvnLibraryVersion() { return library().version(); }

// Errors.

// The library names a URL as it was given, login and all: the texts are
// masked once here, before anything can log or show them.
KsSvnError::KsSvnError(QString message, std::vector<std::pair<QString, int>> details)
    : KsError(ksMaskUrls(message)), m_details(std::move(details)) {
    // The details are separate texts beside the message, so masking the message alone would leave
    // a login readable in them. The codes stay as they are.
    for (auto &detail : m_details)
        detail.first = ksMaskUrls(detail.first);
}

// Both the code and the prefix have to match, because other cancelled operations can have the same
// code. "Login cancelled: abc" gives "abc"; the first match wins.
std::optional<QString> KsSvnError::loginCancelled() const {
    static const QLatin1String prefix("Login cancelled: ");
    for (const auto &[text, code] : m_details)
        if (code == SVN_ERR_CANCELLED && text.startsWith(prefix))
            return text.mid(prefix.size());
    return std::nullopt;
}

bool KsSvnError::hasCode(int code) const {
    for (const auto &d : m_details)
        if (d.second == code)
            return true;
    return false;
}

// Printable forms.

QString ksRepr(KsSvnDepth depth) {
    // Without a default case the compiler can warn about an enumerator that is not handled.
    // Unknown, and a value outside the enumeration, end at the return below.
    switch (depth) {
    case KsSvnDepth::Empty:
        return QStringLiteral("<depth.empty>");
    case KsSvnDepth::Files:
        return QStringLiteral("<depth.files>");
    case KsSvnDepth::Immediates:
        return QStringLiteral("<depth.immediates>");
    case KsSvnDepth::Infinity:
        return QStringLiteral("<depth.infinity>");
    case KsSvnDepth::Unknown:
        break;
    }
    return QStringLiteral("<depth.unknown>");
}

QString ksRepr(const KsSvnRevision &revision) {
    // Number and Date print the value they carry; for the other kinds the name says it all.
    switch (revision.kind) {
    case KsSvnRevision::Kind::Number:
        return ksFormat("<Revision kind=number %d>", revision.number);
    case KsSvnRevision::Kind::Date:
        return ksFormat("<Revision kind=date %s>", revision.date);
    case KsSvnRevision::Kind::Committed:
        return QStringLiteral("<Revision kind=committed>");
    case KsSvnRevision::Kind::Previous:
        return QStringLiteral("<Revision kind=previous>");
    case KsSvnRevision::Kind::Base:
        return QStringLiteral("<Revision kind=base>");
    case KsSvnRevision::Kind::Working:
        return QStringLiteral("<Revision kind=working>");
    case KsSvnRevision::Kind::Head:
        return QStringLiteral("<Revision kind=head>");
    case KsSvnRevision::Kind::Unspecified:
        break;
    }
    return QStringLiteral("<Revision kind=unspecified>");
}

// The failures are independent bits, so one certificate can give several texts, in the order of
// the tests here; 0 gives an empty list.
QStringList ksSvnTrustFailureTexts(uint32_t failures) {
    QStringList texts;
    if (failures & ks_svn_ssl_notyetvalid)
        texts << QStringLiteral("The certificate is not yet valid");
    if (failures & ks_svn_ssl_expired)
        texts << QStringLiteral("The certificate has expired");
    if (failures & ks_svn_ssl_cnmismatch)
        texts << QStringLiteral("The certificate's host name does not match the server");
    if (failures & ks_svn_ssl_unknownca)
        texts << QStringLiteral("The certificate is not issued by a trusted authority");
    if (failures & ks_svn_ssl_other)
        texts << QStringLiteral("The certificate has another failure");
    const uint32_t known =
        ks_svn_ssl_notyetvalid | ks_svn_ssl_expired | ks_svn_ssl_cnmismatch | ks_svn_ssl_unknownca | ks_svn_ssl_other;
    // All bits without a name share one text, in hexadecimal. Without it, a failure outside the
    // five named ones would give an empty list, the same as no failure.
    if (failures & ~known)
        texts << ksFormat("Unknown certificate failure 0x%x", int(failures & ~known));
    return texts;
}

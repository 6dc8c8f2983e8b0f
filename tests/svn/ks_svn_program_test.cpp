// The real program loads the Subversion client library only for a
// Subversion project: read from the libraries mapped into its process.
#include "tests/support/ks_svn_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program started with a home of its own whose preferences name the
// projects given, as (name, path, scm type).
class ProgramWithProjects {
public:
    explicit ProgramWithProjects(const std::vector<std::tuple<QString, QString, QString>> &projects) {
        const QByteArray build = qgetenv("KS_BUILD_DIR");
        if (build.isEmpty())
            return;
        QDir(m_home.path()).mkpath(S(".ScmKestrum"));
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<preferences>\n<projects>\n";
        for (const auto &[name, path, scm_type] : projects)
            xml += "<project name=\"" + name.toUtf8() + "\" path=\"" + path.toUtf8() + "\" scm_type=\"" +
                   scm_type.toUtf8() + "\"/>\n";
        xml += "</projects>\n</preferences>\n";
        QFile prefs(m_home.path() + S("/.ScmKestrum/ScmKestrum.xml"));
        EXPECT_TRUE(prefs.open(QIODevice::WriteOnly) && prefs.write(xml) == xml.size());
        prefs.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("HOME"), m_home.path());
        env.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        env.insert(S("LANG"), S("C.UTF-8"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_home.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QFile::decodeName(build) + S("/scm-kestrum"), {S("--noredirect")});
        m_started = m_process.waitForStarted(10000);
    }
    ~ProgramWithProjects() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    ProgramWithProjects(const ProgramWithProjects &) = delete;
    ProgramWithProjects &operator=(const ProgramWithProjects &) = delete;

    bool started() const { return m_started; }
    QByteArray log() const { return readFile(m_home.path() + S("/.ScmKestrum/ScmKestrum.log")); }
    // The files mapped into the running program.
    QByteArray maps() const { return readFile(QStringLiteral("/proc/%1/maps").arg(m_process.processId())); }
    bool waitFor(const std::function<bool()> &done) {
        const QDeadlineTimer deadline(ks_test::wait_limit_ms);
        while (!done()) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return done();
            m_process.waitForReadyRead(20);
        }
        return true;
    }
    // Closes it as the desktop does and waits until it has ended, so that
    // its log is complete.
    bool close() {
        m_process.terminate();
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit;
    }
    QByteArray output() { return m_process.readAll(); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    bool m_started = false;
};

}  // namespace

TEST(SvnProgram, StartsWithoutTheLibraryAndLoadsItForTheFirstSubversionProject) {
    if (qEnvironmentVariableIsEmpty("KS_BUILD_DIR"))
        GTEST_SKIP() << "KS_BUILD_DIR does not name a build with the program";
    ks_test::SvnRepoFixture repo;
    repo.commitFile(S("a.txt"), "a\n");

    {
        ProgramWithProjects program({});
        ASSERT_TRUE(program.started());
        // The line that follows the making of the main window.
        ASSERT_TRUE(program.waitFor([&] { return program.log().contains("desktopFileName"); }))
            << program.output().toStdString();
        const QByteArray maps = program.maps();
        ASSERT_TRUE(maps.contains("libQt6Widgets")) << maps.toStdString();
        EXPECT_FALSE(maps.contains("libsvn_client")) << maps.toStdString();
        EXPECT_FALSE(maps.contains("libapr-1")) << maps.toStdString();
        EXPECT_FALSE(maps.contains("ks_svn_library")) << maps.toStdString();
        EXPECT_FALSE(program.log().contains("Subversion (svn) is not available")) << program.log().toStdString();
    }

    ProgramWithProjects program({{S("wc"), repo.wcPath(), S("svn")}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor([&] { return program.maps().contains("libsvn_client"); }))
        << program.log().toStdString();
    EXPECT_TRUE(program.maps().contains("ks_svn_library.so"));
    ASSERT_TRUE(program.close()) << program.output().toStdString();
    const QByteArray log = program.log();
    EXPECT_FALSE(log.contains("Subversion (svn) is not available")) << log.toStdString();
    EXPECT_FALSE(log.contains("Failed to add SVN repo")) << log.toStdString();
    EXPECT_FALSE(log.contains("Unsupported project type")) << log.toStdString();
    EXPECT_FALSE(log.contains(" ERROR ")) << log.toStdString();
}

// The module calls the library through its installed headers only: a
// private function (a name with a double underscore) is declared by no
// header, so a change of its signature goes unseen and its removal makes
// the module fail to load.
TEST(SvnProgram, TheLibraryModuleCallsNoPrivateFunctionOfTheLibrary) {
    if (qEnvironmentVariableIsEmpty("KS_BUILD_DIR"))
        GTEST_SKIP() << "KS_BUILD_DIR does not name a build with the module";
    const QString module = QFile::decodeName(qgetenv("KS_BUILD_DIR")) + S("/ks_svn_library.so");
    ASSERT_TRUE(QFile::exists(module)) << module.toStdString();
    QProcess nm;
    nm.start(S("nm"), {S("--dynamic"), S("--undefined-only"), module});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    const QStringList imports = QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(std::any_of(imports.begin(), imports.end(),
                            [](const QString &line) { return line.contains(S("svn_client_")); }))
        << "nm listed none of the library's functions";
    static const QRegularExpression private_function(S("\\b(svn|apr)_\\w*__\\w+"));
    for (const QString &line : imports)
        EXPECT_FALSE(private_function.match(line).hasMatch()) << line.toStdString();
}

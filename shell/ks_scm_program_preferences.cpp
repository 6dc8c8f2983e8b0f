/*
 * Describes a program record's one field to the preferences code and resolves a program name to an
 * executable's path.
 */
#include "shell/ks_scm_program_preferences.h"

#include <QFileInfo>
#include <QStandardPaths>

const KsPrefFields &KsScmProgramRecord::nodeFields() {
    static const KsPrefFields fields(
        {ksAttr(QStringLiteral("program"), &KsScmProgramRecord::program, ksPathConverter())});
    return fields;
}

QString ksScmFoundProgram(const QString &program) {
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        // Folders can be executable too, hence the isFile() test.
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// A fresh process for the main routine's handling of standard output: no
// test application has taken the original descriptors before it runs.
// Usage: ks_stdio_probe reopen|keep TARGET [WORD...]
#include "foundation/ks_log_core.h"
#include "foundation/ks_log_handlers.h"
#include "foundation/ks_main.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    QStringList args{QString::fromLocal8Bit(argv[0])};
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    ks_main::prepareStdio(args, std::strcmp(argv[1], "reopen") == 0, QByteArray(argv[2]));

    // As --log-stdout makes it: a handler on the standard output kept above.
    StdoutLogHandler copies;
    copies.handle(KsLogRecord{QStringLiteral("probe"), KsLevel::Info, QStringLiteral("log copy"),
                              std::chrono::system_clock::now()});
    std::printf("printed\n");
    std::fprintf(stderr, "printed on stderr\n");
    std::fflush(nullptr);
    return 0;
}

#include "app/Cli.h"
#include "app/Version.h"
#include "host/FileName.h"
#include "host/MemoryTuning.h"

#include <QCoreApplication>
#include <QTextStream>

#ifdef TILIST_HAVE_FORM
#include "form/FormApp.h"
#include "form/RecentTables.h"
#include "host/qt/QtHostUi.h"
#include <QApplication>
#include <QIcon>

namespace {

bool haveDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

} // namespace
#endif

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    keepFreedMemoryForReuse();
    // Past the file size limit a write fails with EFBIG, which the run
    // reports and ends on, rather than the process dying without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // A file name that is not UTF-8 keeps its bytes, so that it opens.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << host::fileNameFromBytes(argv[i]);
    const Cli::Invocation invocation = Cli::parse(args);

    if (invocation.wantsCommandLine()) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tilist"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TILIST_VERSION));
        QTextStream out(stdout);
        QTextStream err(stderr);
        QTextStream in(stdin);
        Cli cli(out, err, in);
        cli.setInteractive(isatty(STDERR_FILENO));
        return cli.run(invocation);
    }

#ifdef TILIST_HAVE_FORM
    if (!haveDisplay()) {
        QTextStream(stderr) << "tilist: no display to show the form on (DISPLAY is not set).\n"
                               "Use 'tilist import PATTERN...' and 'tilist list' on the command line.\n";
        return 2;
    }
    // Qt takes its own options (-style, -platform, -reverse, ...) out of argv here.
    QApplication app(argc, argv);
    // The name is also the class of the window's WM_CLASS, which the desktop
    // entry's StartupWMClass matches; the desktop file name is the Wayland app id.
    QApplication::setApplicationName(QStringLiteral("TI List"));
    QApplication::setApplicationVersion(QStringLiteral(TILIST_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TILIST_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" TILIST_APP_ID ".svg")));
    QString dir = invocation.dir;
    // Started from the desktop menu, the launcher's directory means nothing.
    if (invocation.fromMenu) {
        QString error;
        dir = RecentTables::menuFolder(&error);
        if (dir.isEmpty()) {
            QtHostUi().msgStop(QStringLiteral("TI List"), error);
            return 2;
        }
    }
    return runFormApp(app, dir);
#else
    QTextStream(stderr) << "tilist: built without the form; use 'tilist import PATTERN...' and 'tilist list'.\n";
    return 2;
#endif
}

// Start-up of the form on a table of 100,000 documents against an empty one:
// from process start until the window is shown with its title list filled, and
// the peak resident memory. Each start runs in a child process of its own so
// that the peak belongs to that start alone. Also times the list's first opening.
#include "table/TIList.h"
#include "form/TitleList.h"
#include "form/ViewerForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

struct Start {
    double ms = 0;
    double openMs = 0; // of ms: opening the table
    double popupMs = 0;
    long long rssKb = 0;
};

// The child: one start of the form, printed as "ms openMs popupMs rssKb items".
int startForm(int argc, char** argv, const QString& dir)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QElapsedTimer opening;
    opening.start();
    auto opened = TIList::open(dir);
    const double openMs = double(opening.nsecsElapsed()) / 1e6;
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    ViewerForm form(**opened, dir);
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    auto* list = form.findChild<TitleList*>();
    const double ms = double(clock.nsecsElapsed()) / 1e6;

    QElapsedTimer popup;
    popup.start();
    list->showPopup();
    QCoreApplication::processEvents();
    const double popupMs = double(popup.nsecsElapsed()) / 1e6;
    list->hidePopup();

    std::printf("%.3f %.3f %.3f %lld %d\n", ms, openMs, popupMs, peakRssKb(), list->count());
    return 0;
}

bool fill(const QString& dir, int count)
{
    auto opened = TIList::open(dir);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return false;
    }
    TIList& t = **opened;
    t.edit();
    for (int i = 0; i < count; ++i) {
        if (!t.insertRecord())
            return false;
        t.assign(TIField::TIName, QStringLiteral("TI%1").arg(i + 1000));
        t.assign(TIField::TITitle, QStringLiteral("Printing reports with grouped bands, part %1").arg(i));
        t.assign(TIField::TIProduct, QStringLiteral("Widget Studio"));
        t.assign(TIField::TIDate, QDate(1995, 7, 20));
        t.assign(TIField::TIText, QStringLiteral("One short line of body text."));
        if (!t.unlockRecord())
            return false;
    }
    t.endedit();
    return bool(t.sync());
}

// Median of several starts, each in a fresh process.
bool measure(const QString& self, const QString& dir, int expectItems, Start& result)
{
    std::vector<Start> runs;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        child.start(self, { QStringLiteral("--start"), dir });
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            std::fprintf(stderr, "start failed: %s\n", child.readAllStandardError().constData());
            return false;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 5 || f[4].toInt() != expectItems) {
            std::fprintf(stderr, "unexpected output from the start\n");
            return false;
        }
        runs.push_back({ f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toLongLong() });
    }
    auto median = [&runs](auto member) {
        std::vector<double> v;
        for (const Start& s : runs)
            v.push_back(double(s.*member));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    result.ms = median(&Start::ms);
    result.openMs = median(&Start::openMs);
    result.popupMs = median(&Start::popupMs);
    result.rssKb = static_cast<long long>(median(&Start::rssKb));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--start")
        return startForm(argc, argv, QString::fromLocal8Bit(argv[2]));

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir emptyDir, fullDir;
    if (!TIList::open(emptyDir.path()) || !fill(fullDir.path(), count)) {
        std::fprintf(stderr, "could not set up the tables\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    Start empty, full;
    if (!measure(self, emptyDir.path(), 0, empty) || !measure(self, fullDir.path(), count, full))
        return 1;
    auto print = [](const char* what, const Start& s) {
        std::printf("%-26s %8.1f ms (table open %7.1f ms)  peak RSS %7lld KB  list opens in %6.2f ms\n", what, s.ms,
            s.openMs, s.rssKb, s.popupMs);
    };
    print("form start-up, empty:", empty);
    const QByteArray label = "form start-up, " + QByteArray::number(count) + " records:";
    print(label.constData(), full);
    std::printf("time ratio %.2f (target <= 2)\n", full.ms / empty.ms);
    std::printf("peak RSS ratio %.2f (target <= 2)\n", double(full.rssKb) / double(empty.rssKb));
    return 0;
}

// Start-up of the form on a table of 100,000 documents against an empty one:
// from process start until the window is shown with its title list filled, and
// the peak resident memory. Each start runs in a child process of its own so
// that the peak belongs to that start alone. Also times the list's first
// opening, and the documents panel: the start with it shown (on a screen with
// room for it), opening it, sorting by each column, changing a filter and the
// query a keystroke runs, and scrolling through 300,000 rows, each as a ratio
// to the empty form's start-up.
#include "form/DocumentsModel.h"
#include "form/DocumentsPanel.h"
#include "form/SearchFindSource.h"
#include "form/TitleList.h"
#include "form/ViewerForm.h"
#include "table/TIList.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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

// The child: the documents panel on a table whose index is built, printed as
// "open sort0 ... sort6 filter keystroke filteredKeystroke" in ms.
int panelTimes(int argc, char** argv, const QString& dir, const QString& cache)
{
    QApplication app(argc, argv);
    auto opened = TIList::open(dir);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    SearchFindSource source((*opened)->path(), cache);
    source.waitUntilIdle();
    ViewerForm form(**opened, dir);
    form.setFindSource(&source);
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    DocumentsPanel* panel = form.documentsPanel();
    if (panel->isVisible()) {
        std::fprintf(stderr, "the panel should start hidden on this screen\n");
        return 1;
    }
    QElapsedTimer clock;
    auto elapsed = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    // Each step until the window has drawn its result.
    auto settle = [&form] {
        QCoreApplication::processEvents();
        form.repaint();
    };
    std::vector<double> times;
    clock.start();
    form.findChild<QAction*>(QStringLiteral("ViewDocuments"))->trigger();
    settle();
    // Shown with every name and title; the other columns are read on a thread.
    if (panel->model()->rowCount() == 0)
        return 1;
    times.push_back(elapsed());
    while (!panel->isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    settle();
    times.push_back(elapsed());
    // The titles' order follows on the same thread, as a user looks at the list.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!panel->isLoaded() || panel->model()->rowCount() == 0) {
        std::fprintf(stderr, "the panel did not load\n");
        return 1;
    }
    for (int c = 0; c < DocumentsModel::ColumnCount; ++c) {
        clock.restart();
        panel->list()->sortByColumn(c, Qt::AscendingOrder);
        settle();
        times.push_back(elapsed());
    }
    panel->list()->sortByColumn(-1, Qt::AscendingOrder);
    auto* product = panel->findChild<QComboBox*>(QStringLiteral("ProductFilter"));
    auto choose = [product](int i) {
        product->setCurrentIndex(i);
        emit product->activated(i);
    };
    clock.restart();
    choose(1);
    settle();
    times.push_back(elapsed());
    // The query once the typing paused, as the debounce runs it.
    auto keystroke = [&](const QString& text) {
        panel->field()->setText(text);
        clock.restart();
        panel->query();
        settle();
        times.push_back(elapsed());
    };
    keystroke(QStringLiteral("printing"));
    choose(0);
    keystroke(QStringLiteral("printing bands"));
    for (size_t i = 0; i < times.size(); ++i)
        std::printf(i ? " %.3f" : "%.3f", times[i]);
    std::printf("\n");
    form.setFindSource(nullptr);
    return 0;
}

// The child: the documents panel over every record, scrolled to the end and
// back to the top, each until drawn; printed as "end top" in ms.
int scrollTimes(int argc, char** argv, const QString& dir)
{
    QApplication app(argc, argv);
    auto opened = TIList::open(dir);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    ViewerForm form(**opened, dir);
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    DocumentsPanel* panel = form.documentsPanel();
    form.findChild<QAction*>(QStringLiteral("ViewDocuments"))->trigger();
    while (!panel->isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    form.repaint();
    QTableView* list = panel->list();
    QElapsedTimer clock;
    clock.start();
    list->scrollToBottom();
    QCoreApplication::processEvents();
    form.repaint();
    const double end = double(clock.nsecsElapsed()) / 1e6;
    const QModelIndex last = list->indexAt(QPoint(1, list->viewport()->height() - 2));
    if (panel->model()->rowCount() < 1 || !last.isValid() || last.row() < panel->model()->rowCount() - 50) {
        std::fprintf(stderr, "the list did not scroll to its end\n");
        return 1;
    }
    clock.restart();
    list->scrollToTop();
    QCoreApplication::processEvents();
    form.repaint();
    const double top = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%.3f %.3f %d\n", end, top, panel->model()->rowCount());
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
        // Values that repeat as a library's do, some dates blank.
        static const char* const products[] = { "Widget Studio", "Report Writer", "Form Designer", "Query Tool",
            "Runtime" };
        static const char* const systems[] = { "Win 3.1", "Win 95", "DOS", "OS/2" };
        t.assign(TIField::TIProduct, QLatin1String(products[i % 5]));
        t.assign(TIField::TIOS, QLatin1String(systems[(i / 5) % 4]));
        t.assign(TIField::TIVersion, QStringLiteral("%1.%2").arg(1 + i % 4).arg(i % 3));
        t.assign(TIField::TIPages, QString::number(1 + i % 12));
        if (i % 17)
            t.assign(TIField::TIDate, QDate(1993, 1, 1).addDays((i * 37) % 1500));
        t.assign(TIField::TIText, QStringLiteral("One short line of body text."));
        if (!t.unlockRecord())
            return false;
    }
    t.endedit();
    return bool(t.sync());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median of several starts, each in a fresh process; platform is the child's
// QT_QPA_PLATFORM, "" for this process's own.
bool measure(const QString& self, const QString& dir, int expectItems, Start& result, const QString& platform = {})
{
    std::vector<Start> runs;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        if (!platform.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            child.setProcessEnvironment(env);
        }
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
    if (argc == 4 && QByteArray(argv[1]) == "--panel")
        return panelTimes(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && QByteArray(argv[1]) == "--scroll")
        return scrollTimes(argc, argv, QString::fromLocal8Bit(argv[2]));

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // The starts see no window state or panel of the user's own, nor leave any.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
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

    // A screen with room for the documents panel beside the page: it shows at the start.
    QTemporaryDir screenDir;
    const QString screenFile = screenDir.filePath(QStringLiteral("wide.json"));
    {
        QFile f(screenFile);
        if (!f.open(QIODevice::WriteOnly)
            || f.write("{ \"screens\": [ { \"name\": \"Wide\", \"x\": 0, \"y\": 0, \"width\": 1600, "
                       "\"height\": 1000, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }")
                < 0)
            return 1;
    }
    Start withPanel;
    if (!measure(self, fullDir.path(), count, withPanel, QStringLiteral("offscreen:configfile=") + screenFile))
        return 1;
    print("start-up with the panel:", withPanel);
    std::printf("start-up with the panel / empty %.2f (target <= 2)\n", withPanel.ms / empty.ms);

    QTemporaryDir cache;
    {
        // The index built once, as a first start builds it; each run finds it in step.
        SearchFindSource index(QDir(fullDir.path()).filePath(QLatin1String(TIList::fileName)), cache.path());
        index.waitUntilIdle();
    }
    std::vector<std::vector<double>> steps;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(self, { QStringLiteral("--panel"), fullDir.path(), cache.path() });
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "panel run failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (steps.empty())
            steps.resize(size_t(f.size()));
        if (size_t(f.size()) != steps.size())
            return 1;
        for (qsizetype k = 0; k < f.size(); ++k)
            steps[size_t(k)].push_back(f[k].toDouble());
    }
    const char* const names[] = { "opening the panel", "... all its columns read", "sorting by TI name", "sorting by title", "sorting by product",
        "sorting by version", "sorting by OS", "sorting by date", "sorting by pages", "changing a filter",
        "a keystroke (all match)", "a keystroke, 2 words" };
    std::printf("documents panel at %d records, median of 5 (ms; ratio to the empty start-up; target 100 ms):\n", count);
    for (size_t k = 0; k < steps.size() && k < std::size(names); ++k) {
        const double ms = median(steps[k]);
        std::printf("  %-26s %8.1f ms  ratio %.2f\n", names[k], ms, ms / empty.ms);
    }

    // Scrolling through 300,000 rows: the list reads none of them ahead.
    const int many = 300000;
    QTemporaryDir manyDir;
    if (!fill(manyDir.path(), many))
        return 1;
    std::vector<double> ends, tops;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(self, { QStringLiteral("--scroll"), manyDir.path() });
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "scroll run failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 3 || f[2].toInt() != many)
            return 1;
        ends.push_back(f[0].toDouble());
        tops.push_back(f[1].toDouble());
    }
    std::printf("documents panel at %d rows, median of 5:\n", many);
    std::printf("  %-26s %8.1f ms  ratio %.2f\n", "scrolled to the end, drawn", median(ends), median(ends) / empty.ms);
    std::printf("  %-26s %8.1f ms  ratio %.2f\n", "back to the top, drawn", median(tops), median(tops) / empty.ms);
    return 0;
}

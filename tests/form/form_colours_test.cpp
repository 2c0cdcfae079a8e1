#include "form/FindSource.h"
#include "form/PageColours.h"
#include "tests/form/FormFixture.h"

#include <QApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>

// The page keeps its grey and black whatever the desktop's theme, found words
// stay readable on it, and everything around the page follows the theme.
class FormColoursTest : public QObject {
    Q_OBJECT

    static QPalette dark()
    {
        QPalette p;
        p.setColor(QPalette::Window, QColor(36, 36, 36));
        p.setColor(QPalette::WindowText, QColor(238, 238, 236));
        p.setColor(QPalette::Base, QColor(45, 45, 45));
        p.setColor(QPalette::Text, QColor(238, 238, 236));
        p.setColor(QPalette::Button, QColor(53, 53, 53));
        p.setColor(QPalette::ButtonText, QColor(238, 238, 236));
        p.setColor(QPalette::Highlight, QColor(53, 132, 228));
        p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
        return p;
    }

    static constexpr const char* fields[] = { "TIName", "TITitle", "TIProduct", "TIVersion", "TIOS", "TIPages",
        "TIDate", "TIPrereqs", "TIPurpose", "TIAudience", "TIText", "TIName1", "TITitle1", "TIText1", "ProductLabel",
        "PgsLabel", "ImportButton", "Page1Button", "InfoText" };

private slots:
    void init() { m_desktop = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(m_desktop); }

    // WCAG 2's contrast ratio of relative luminances.
    void contrast_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(0, 0, 0) << QColor(255, 255, 255) << 21.0;
        QTest::newRow("white on black") << QColor(255, 255, 255) << QColor(0, 0, 0) << 21.0;
        QTest::newRow("the same") << QColor(192, 192, 192) << QColor(192, 192, 192) << 1.0;
        QTest::newRow("#777 on white, just short") << QColor(119, 119, 119) << QColor(255, 255, 255) << 4.48;
        QTest::newRow("black on the page") << QColor(0, 0, 0) << QColor(192, 192, 192) << 11.54;
        QTest::newRow("near-white on the page") << QColor(238, 238, 236) << QColor(192, 192, 192) << 1.57;
        QTest::newRow("white on yellow") << QColor(255, 255, 255) << QColor(255, 230, 120) << 1.25;
    }
    void contrast()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(std::abs(PageColours::contrast(a, b) - ratio) < 0.01,
            qPrintable(QString::number(PageColours::contrast(a, b))));
    }

    void thePageKeepsItsColours_data()
    {
        QTest::addColumn<bool>("darkTheme");
        QTest::newRow("light theme") << false;
        QTest::newRow("dark theme") << true;
    }
    void thePageKeepsItsColours()
    {
        QFETCH(bool, darkTheme);
        if (darkTheme)
            QApplication::setPalette(dark());
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Network Install"), QStringLiteral("Body text"));
        ViewerForm& form = f.form();
        const QColor grey = PageColours::grey();
        // At the design's size and at a zoom whose frames are wider, which is a new style sheet.
        for (const double zoom : { 1.0, 2.0 }) {
            form.setZoom(zoom);
            for (const char* name : fields) {
                auto* w = f.object<QWidget>(name);
                QVERIFY2(w, name);
                const QPalette p = w->palette();
                for (const QPalette::ColorRole text : { QPalette::Text, QPalette::WindowText, QPalette::ButtonText }) {
                    QVERIFY2(p.color(text) == QColor(0, 0, 0), name);
                    QVERIFY(PageColours::contrast(p.color(text), grey) >= 4.5);
                }
                QVERIFY2(PageColours::contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)) >= 4.5,
                    name);
            }
            // The buttons and the memos' scroll bars are the page's too.
            for (QWidget* w : { f.object<QWidget>("ImportButton"), f.object<QWidget>("Page1Button"),
                     static_cast<QWidget*>(f.object<QPlainTextEdit>("TIText")->verticalScrollBar()) }) {
                QCOMPARE(w->palette().color(QPalette::Button), grey);
                QCOMPARE(w->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
            }
        }
        form.setZoom(1.0);
        // Drawn: black ink on grey, nothing of the theme's light text.
        const QImage img = f.object<QWidget>("TIName")->grab().toImage();
        int ink = 0;
        for (int y = 2; y < img.height() - 2; ++y) {
            for (int x = 2; x < img.width() - 2; ++x) {
                const int g = qGray(img.pixel(x, y));
                QVERIFY2(g <= 200, qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(g)));
                ink += g < 60;
            }
        }
        QVERIFY(ink > 10);

        // Around the page, the theme: the bars and the space beside the page.
        const QColor window = QApplication::palette().color(QPalette::Window);
        QCOMPARE(form.menuBar()->palette().color(QPalette::Window), window);
        QCOMPARE(form.statusBar()->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::WindowText));
        form.resize(1000, 420);
        QTRY_COMPARE(form.width(), 1000);
        QWidget* view = form.centralWidget();
        const QImage around = view->grab().toImage();
        QCOMPARE(around.pixelColor(3, around.height() / 2), window);
        QCOMPARE(around.pixelColor(around.width() / 2, around.height() / 2), grey);
    }

    // The find's words are marked black on a light yellow in any theme.
    void foundWordsAreReadable()
    {
        QApplication::setPalette(dark());
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("One"), QStringLiteral("Set up the network printer"));
        f.form().showFound({ 1, QStringLiteral("TI1001"), {}, {}, {} }, { QStringLiteral("network") });
        for (const char* name : { "TIText", "TIText1" }) {
            const QList<QTextEdit::ExtraSelection> marks = f.object<QPlainTextEdit>(name)->extraSelections();
            QCOMPARE(marks.size(), 1);
            QCOMPARE(marks.first().cursor.selectedText(), QStringLiteral("network"));
            const QColor text = marks.first().format.foreground().color();
            const QColor background = marks.first().format.background().color();
            QVERIFY(marks.first().format.foreground().style() != Qt::NoBrush);
            QVERIFY2(PageColours::contrast(text, background) >= 4.5,
                qPrintable(QString::number(PageColours::contrast(text, background))));
            QVERIFY(PageColours::contrast(text, PageColours::grey()) >= 4.5);
        }
    }

private:
    QPalette m_desktop;
};

QTEST_MAIN(FormColoursTest)
#include "form_colours_test.moc"

#include "tests/form/FormFixture.h"
#include "form/TwipScale.h"

#include <QAction>
#include <QFontInfo>
#include <QMenuBar>
#include <QScreen>

// View zoom: the whole page scales as one, and the first zoom fits the screen.
class FormZoomTest : public QObject {
    Q_OBJECT

    // Objects of both pages with their place in the design.
    struct Object {
        const char* name;
        QRect twips;
    };
    static constexpr Object objects[] = {
        { "Page1", { 0, 0, 8970, 5565 } },
        { "TIName", { 115, 90, 1020, 255 } },
        { "TiTitleList", { 7066, 15, 255, 225 } },
        { "TIText", { 100, 2856, 8701, 2227 } },
        { "EmptyButton", { 7439, 5122, 1155, 330 } },
        { "InfoBox", { 375, 600, 8040, 4170 } },
        { "TIText1", { 135, 450, 8550, 4500 } },
    };

    static void checkPlaced(ViewerForm& form, const TwipScale& s, double fontZoom)
    {
        for (const Object& o : objects) {
            QWidget* w = form.findChild<QWidget*>(QLatin1String(o.name));
            QVERIFY2(w, o.name);
            QCOMPARE(w->geometry(), s.rect(o.twips));
        }
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("TIName"))->font().pointSizeF(), 9 * fontZoom);
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("ProductLabel"))->font().pointSizeF(), 6 * fontZoom);
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("InfoText"))->font().pointSizeF(), 12 * fontZoom);
    }

    static QAction* action(ViewerForm& form, const char* name) { return form.findChild<QAction*>(QLatin1String(name)); }

    // The window and the Empty button, the lowest right object, on the screen.
    static void checkFits(ViewerForm& form, const QSize& available)
    {
        QVERIFY2(form.width() <= available.width() && form.height() <= available.height(),
            qPrintable(QStringLiteral("%1x%2").arg(form.width()).arg(form.height())));
        auto* empty = form.findChild<QWidget*>(QStringLiteral("EmptyButton"));
        const QRect inWindow(empty->mapTo(&form, QPoint(0, 0)), empty->size());
        QVERIFY(form.rect().contains(inWindow));
        QVERIFY(empty->isVisible());
    }

private slots:
    void keysZoomTheWholePage()
    {
        FormFixture f;
        ViewerForm& form = f.form();
        QCOMPARE(form.zoom(), 1.0);
        QVERIFY(!action(form, "ViewActualSize")->isEnabled());

        QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(form.zoom(), 1.1);
        checkPlaced(form, TwipScale(96, 96, 1.1), 1.1);
        QVERIFY(action(form, "ViewActualSize")->isEnabled());

        QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(form.zoom(), 0.9);
        checkPlaced(form, TwipScale(96, 96, 0.9), 0.9);

        QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(form.zoom(), 1.0);
        checkPlaced(form, TwipScale(), 1.0);
        QCOMPARE(QFontInfo(f.object<QWidget>("TIName")->font()).pointSize(), 9);
    }

    void zoomStopsAtEitherEnd()
    {
        FormFixture f;
        ViewerForm& form = f.form();
        const QSize available = form.screen()->availableGeometry().size();
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(form.zoom() > 1.0);
        QVERIFY(!action(form, "ViewZoomIn")->isEnabled());
        checkFits(form, available);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(form.zoom(), ViewerForm::zoomSteps.front());
        QVERIFY(!action(form, "ViewZoomOut")->isEnabled());
        QVERIFY(action(form, "ViewZoomIn")->isEnabled());
    }

    // The page still works when zoomed: its buttons, the right mouse button.
    void zoomedPageWorks()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"));
        ViewerForm& form = f.form();
        form.setZoom(1.25);
        form.setInfoDelay(50);
        auto* page = f.object<QWidget>("Page1");
        auto* box = f.object<QWidget>("InfoBox");
        QTest::mousePress(page, Qt::RightButton, {}, QPoint(3, 3));
        QVERIFY(box->isVisible());
        QTest::mouseRelease(page, Qt::RightButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!box->isVisible());
        QTest::mouseClick(f.object<QWidget>("Page2Button"), Qt::LeftButton);
        QVERIFY(f.object<QWidget>("TIText1")->isVisible());
    }

    // The first zoom: the design's size at the screen's resolution, or the
    // largest step below it whose window fits the screen.
    void firstZoomFitsTheScreen_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<bool>("actualSize");
        QTest::newRow("96 dpi, 1024x768") << 96.0 << QSize(1024, 768) << true;
        QTest::newRow("192 dpi, 3840x2160") << 192.0 << QSize(3840, 2160) << true;
        QTest::newRow("192 dpi, 1024x768") << 192.0 << QSize(1024, 768) << false;
        QTest::newRow("96 dpi, 520x400") << 96.0 << QSize(520, 400) << false;
        QTest::newRow("144 dpi, 800x600") << 144.0 << QSize(800, 600) << false;
    }
    void firstZoomFitsTheScreen()
    {
        QFETCH(double, dpi);
        QFETCH(QSize, available);
        QFETCH(bool, actualSize);
        FormFixture f;
        ViewerForm form(*f.table, f.dir(), FormScreen { dpi, dpi, QRect(QPoint(0, 0), available) });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.zoom() == 1.0, actualSize);
        QVERIFY(std::find(ViewerForm::zoomSteps.begin(), ViewerForm::zoomSteps.end(), form.zoom())
            != ViewerForm::zoomSteps.end());
        // Points are drawn at the real screen's resolution: they carry the given one's.
        checkPlaced(form, TwipScale(dpi, dpi, form.zoom()), form.zoom() * dpi / form.logicalDpiY());
        checkFits(form, available);
        // One step larger would not have fitted, with room for a title bar.
        if (!actualSize) {
            QVERIFY(!action(form, "ViewZoomIn")->isEnabled());
            const auto larger
                = std::upper_bound(ViewerForm::zoomSteps.begin(), ViewerForm::zoomSteps.end(), form.zoom());
            form.setZoom(*larger);
            QVERIFY(form.width() > available.width() || form.height() + 40 > available.height());
        }
    }
};

QTEST_MAIN(FormZoomTest)
#include "form_zoom_test.moc"

#include "form/StatusPosition.h"
#include "form/TwipScale.h"
#include "tests/form/FormFixture.h"

#include <QAction>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

// The window grows and shrinks: the page fits its space, keeping its
// proportions, until a zoom step is chosen; the window comes back as it was left.
class FormWindowTest : public QObject {
    Q_OBJECT

    static QAction* action(ViewerForm& form, const char* name) { return form.findChild<QAction*>(QLatin1String(name)); }
    static QWidget* pages(ViewerForm& form) { return form.findChild<QWidget*>(QStringLiteral("Pages")); }
    static QScrollArea* view(ViewerForm& form) { return form.findChild<QScrollArea*>(QStringLiteral("PageView")); }
    static QString zoomText(ViewerForm& form)
    {
        return form.findChild<StatusPosition*>(QStringLiteral("ZoomLevel"))->text();
    }

    // The page at the form's zoom, as large as the space allows in one
    // direction, centred in the other, every object at its twips.
    static void checkFitted(ViewerForm& form)
    {
        QVERIFY(form.isFitting());
        const QSize space = view(form)->viewport()->size();
        const QRect page(pages(form)->mapTo(view(form)->viewport(), QPoint(0, 0)), pages(form)->size());
        QVERIFY2(QRect(QPoint(0, 0), space).contains(page),
            qPrintable(QStringLiteral("%1x%2 in %3x%4")
                           .arg(page.width())
                           .arg(page.height())
                           .arg(space.width())
                           .arg(space.height())));
        QVERIFY(space.width() - page.width() <= 1 || space.height() - page.height() <= 1);
        QVERIFY(std::abs(page.left() - (space.width() - page.right() - 1)) <= 1);
        QVERIFY(std::abs(page.top() - (space.height() - page.bottom() - 1)) <= 1);
        // The design's proportions, to the pixel's rounding.
        QVERIFY(std::abs(page.width() * 5565.0 / 8970.0 - page.height()) <= 1.0);
        const double expected = std::min(space.width() / 598.0, space.height() / 371.0);
        QVERIFY2(std::abs(form.zoom() - expected) < 0.01, qPrintable(QString::number(form.zoom())));
        const TwipScale s(96, 96, form.zoom());
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("TIText"))->geometry(), s.rect(100, 2856, 8701, 2227));
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("EmptyButton"))->geometry(), s.rect(7439, 5122, 1155, 330));
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("TIName"))->font().pointSizeF(), 9 * form.zoom());
        QVERIFY(action(form, "ViewZoomToFit")->isChecked());
        QCOMPARE(zoomText(form), QStringLiteral("Zoom %1% (fit)").arg(qRound(form.zoom() * 100)));
    }

private slots:
    void opensAtTheDesignSizeFitting()
    {
        FormFixture f;
        ViewerForm& form = f.form();
        QCOMPARE(form.zoom(), 1.0);
        QCOMPARE(pages(form)->size(), QSize(598, 371));
        checkFitted(form);
        QVERIFY(form.minimumWidth() < form.width() && form.maximumWidth() > 2000);
    }

    void resizingFitsThePage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1400, 500);
        QTest::newRow("tall") << QSize(700, 900);
        QTest::newRow("smaller") << QSize(450, 330);
        QTest::newRow("large") << QSize(1200, 850);
    }
    void resizingFitsThePage()
    {
        QFETCH(QSize, size);
        FormFixture f;
        ViewerForm& form = f.form();
        form.resize(size);
        QTRY_COMPARE(form.size(), size);
        checkFitted(form);
        QVERIFY(!view(form)->verticalScrollBar()->isVisible());
        QVERIFY(!view(form)->horizontalScrollBar()->isVisible());
    }

    void maximisedFitsTheScreen()
    {
        FormFixture f;
        ViewerForm& form = f.form();
        form.showMaximized();
        QTRY_VERIFY(form.isMaximized());
        QTRY_VERIFY(form.width() > 598);
        checkFitted(form);
        QVERIFY(form.zoom() > 1.0);
        // A step keeps the maximised window as it is; the page is centred in it.
        const QSize maximised = form.size();
        QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(!form.isFitting());
        QCOMPARE(form.size(), maximised);
        QTest::keyClick(&form, Qt::Key_9, Qt::ControlModifier);
        checkFitted(form);
    }

    // Ctrl+9 goes back to fitting; any other zoom step leaves it.
    void zoomToFit()
    {
        FormFixture f;
        ViewerForm& form = f.form();
        // Room on the screen for the next step up.
        form.resize(760, 500);
        QTRY_COMPARE(form.width(), 760);
        checkFitted(form);
        const double fitted = form.zoom();
        QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(!form.isFitting());
        QVERIFY(form.zoom() > fitted);
        QVERIFY(std::find(ViewerForm::zoomSteps.begin(), ViewerForm::zoomSteps.end(), form.zoom())
            != ViewerForm::zoomSteps.end());
        QVERIFY(!action(form, "ViewZoomToFit")->isChecked());
        QCOMPARE(zoomText(form), QStringLiteral("Zoom %1%").arg(qRound(form.zoom() * 100)));
        // The window took the page's size at that step.
        QCOMPARE(
            pages(form)->size(), QSize(TwipScale(96, 96, form.zoom()).x(8970), TwipScale(96, 96, form.zoom()).y(5565)));

        form.resize(760, 500);
        QTRY_COMPARE(form.width(), 760);
        QVERIFY(!form.isFitting()); // a resize is no zoom step
        QTest::keyClick(&form, Qt::Key_9, Qt::ControlModifier);
        checkFitted(form);
        QVERIFY(std::abs(form.zoom() - fitted) < 1e-9);

        for (const auto& [key, expected] : { std::pair { Qt::Key_0, 1.0 }, std::pair { Qt::Key_Minus, 0.9 } }) {
            QTest::keyClick(&form, Qt::Key_9, Qt::ControlModifier);
            QVERIFY(form.isFitting());
            QTest::keyClick(&form, key, Qt::ControlModifier);
            QVERIFY(!form.isFitting());
            if (key == Qt::Key_0)
                QCOMPARE(form.zoom(), expected);
        }
        QVERIFY(action(form, "ViewZoomToFit")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_9)));
    }

    // Geometry, zoom and fitting come back as the window was closed.
    void theWindowIsRemembered_data()
    {
        QTest::addColumn<bool>("fit");
        QTest::newRow("a zoom step") << false;
        QTest::newRow("fitting") << true;
    }
    void theWindowIsRemembered()
    {
        QFETCH(bool, fit);
        FormFixture f;
        ViewerForm& form = f.form();
        if (fit) {
            form.resize(1100, 760);
            QTRY_COMPARE(form.width(), 1100);
        } else {
            form.setZoom(1.25);
        }
        const QSize size = form.size();
        const double zoom = form.zoom();
        QVERIFY(form.close());

        ViewerForm again(*f.table, f.dir());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.size(), size);
        QCOMPARE(again.isFitting(), fit);
        QTRY_VERIFY(std::abs(again.zoom() - zoom) < 1e-9);
        if (fit)
            checkFitted(again);
    }
};

QTEST_MAIN(FormWindowTest)
#include "form_window_test.moc"

#include "form/FocusFrame.h"
#include "host/qt/QtHostUi.h"
#include "tests/form/FormFixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QStatusBar>

// What a screen reader is told: through QAccessible, as the platform's bridge
// asks it. Every field has a name and a description, labels name their
// fields, the status line and the position are text, and the title list's
// entries say which document they are.
class FormAccessTest : public QObject {
    Q_OBJECT

    static QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

    static void walk(QAccessibleInterface* node, QList<QAccessibleInterface*>& all)
    {
        all << node;
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i))
                walk(child, all);
        }
    }

private slots:
    void everyFieldIsNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label"); // the label whose buddy it is
        auto row = [](const char* object, const char* name, const char* label) {
            QTest::newRow(object) << QString::fromUtf8(name) << QString::fromLatin1(label);
        };
        row("TIName", "TI name", "");
        row("TITitle", "Title", "");
        row("TIProduct", "Product", "ProductLabel");
        row("TIVersion", "Version", "VerLabel");
        row("TIOS", "OS", "OSLabel");
        row("TIPages", "Pages", "PgsLabel");
        row("TIDate", "Date", "");
        row("TIPrereqs", "Prerequisites", "PreReqsLabel");
        row("TIPurpose", "Purpose", "PurposeLabel");
        row("TIAudience", "Audience", "AudienceLabel");
        row("TIText", "Body", "");
        row("TIName1", "TI name", "");
        row("TITitle1", "Title", "");
        row("TIText1", "Body", "");
        // On Linux a combo box is read as its current entry; "Title list" is its description's start.
        row("TiTitleList", "Network Install", "");
        row("Page1Button", "Page 1", "");
    }
    void everyFieldIsNamed()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Network Install"), QStringLiteral("Body text"));
        QWidget* w = f.object<QWidget>(QTest::currentDataTag());
        QVERIFY(w);
        QAccessibleInterface* a = accessible(w);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(!a->text(QAccessible::Description).isEmpty());
        if (label.isEmpty())
            return;
        auto* l = f.object<QLabel>(qPrintable(label));
        QCOMPARE(l->buddy(), w);
        // The bridge reports the label as what labels the field.
        bool labelled = false;
        for (const auto& [other, relation] : a->relations(QAccessible::Label))
            labelled = labelled || other->object() == l;
        QVERIFY(labelled);
    }

    // Walked from the window down, as a screen reader does: no field or
    // button of either page goes unnamed.
    void theTreeHasNoNamelessField()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Network Install"));
        QList<QAccessibleInterface*> all;
        walk(accessible(&f.form()), all);
        QStringList named;
        for (QAccessibleInterface* node : all) {
            const QAccessible::Role role = node->role();
            if (role != QAccessible::EditableText && role != QAccessible::PushButton && role != QAccessible::ComboBox)
                continue;
            QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(node->object()->objectName()));
            named << node->object()->objectName();
        }
        // Page 2's objects are in the tree while page 1 shows.
        for (const char* object : { "TIName", "TIText", "ImportButton", "TiTitleList", "TIName1", "TIText1" })
            QVERIFY2(named.contains(QLatin1String(object)), object);
    }

    void statusAndPositionAreText()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("One"));
        f.addRecord(QStringLiteral("TI2683"), QStringLiteral("Two"));
        QVERIFY(f.table->moveToRecord(2));
        ViewerForm& form = f.form();
        QAccessibleInterface* position = accessible(f.object<QWidget>("PositionLabel"));
        QCOMPARE(position->role(), QAccessible::StaticText);
        QTRY_COMPARE(position->text(QAccessible::Name), QStringLiteral("TI2683 · 2 of 2"));
        QVERIFY(!position->text(QAccessible::Description).isEmpty());
        form.goFirst();
        QTRY_COMPARE(position->text(QAccessible::Name), QStringLiteral("TI1001 · 1 of 2"));

        form.hostUi().showStatus(QStringLiteral("Importing 3 of 10: ti1003.asc"));
        QAccessibleInterface* status = accessible(form.statusBar());
        QCOMPARE(status->role(), QAccessible::StatusBar);
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Importing 3 of 10: ti1003.asc"));

        QAccessibleInterface* zoom = accessible(f.object<QWidget>("ZoomLevel"));
        QCOMPARE(zoom->text(QAccessible::Name), QStringLiteral("Zoom 100% (fit)"));
    }

    void titleListEntriesNameTheirDocument()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Same title"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Same title"));
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->count(), 2);
        QAccessibleInterface* view = accessible(list->view());
        QVERIFY(view);
        QStringList entries;
        QList<QAccessibleInterface*> all;
        walk(view, all);
        for (QAccessibleInterface* node : all) {
            if (node->role() == QAccessible::ListItem)
                entries << node->text(QAccessible::Name);
        }
        QCOMPARE(
            entries, (QStringList { QStringLiteral("TI1001 — Same title"), QStringLiteral("TI1002 — Same title") }));
    }

    // The focus ring is drawn just outside the focused field: the field keeps
    // its place, its frame and its text; no other field shows one.
    void focusIsVisibleAndMovesNothing_data()
    {
        QTest::addColumn<int>("page");
        for (const char* name : { "TIName", "TITitle", "TIProduct", "TIVersion", "TIOS", "TIPages", "TIDate",
                 "TIPrereqs", "TIPurpose", "TIAudience", "TIText" })
            QTest::newRow(name) << 1;
        for (const char* name : { "TIName1", "TITitle1", "TIText1" })
            QTest::newRow(name) << 2;
    }
    void focusIsVisibleAndMovesNothing()
    {
        QFETCH(int, page);
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Network Install"), QStringLiteral("Body"));
        ViewerForm& form = f.form();
        if (page == 2)
            form.moveToPage2();
        QWidget* field = f.object<QWidget>(QTest::currentDataTag());
        QWidget* pageWidget = field->parentWidget();
        const QRect before = field->geometry();
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->geometry(), before);
        const QImage img = pageWidget->grab().toImage();
        const QColor ring = FocusFrame::colour();
        const QColor black(0, 0, 0);
        const QPoint middle = before.center();
        QCOMPARE(img.pixelColor(before.left() - 1, middle.y()), ring);
        QCOMPARE(img.pixelColor(before.right() + 1, middle.y()), ring);
        QCOMPARE(img.pixelColor(middle.x(), before.top() - 1), ring);
        QCOMPARE(img.pixelColor(middle.x(), before.bottom() + 1), ring);
        // The field's own frame is as designed.
        QCOMPARE(img.pixelColor(before.left(), middle.y()), black);
        QCOMPARE(img.pixelColor(middle.x(), before.top()), black);
        // The other fields of the page show no ring.
        for (QWidget* other : pageWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == field || !other->objectName().startsWith(u"TI"))
                continue;
            const QRect r = other->geometry();
            QVERIFY2(img.pixelColor(r.left() - 1, r.center().y()) != ring, qPrintable(other->objectName()));
        }
    }
};

QTEST_MAIN(FormAccessTest)
#include "form_access_test.moc"

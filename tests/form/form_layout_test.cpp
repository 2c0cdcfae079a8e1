#include "tests/form/FormFixture.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>

// Every object of both pages where the form's design puts it, in twips
// converted at 96 dpi, with its face and the frames and colours of the design.
class FormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->logicalDotsPerInchX(), 96.0);
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("twips");
        auto row = [](const char* name, const char* parent, int x, int y, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(parent) << QRect(x, y, w, h);
        };
        row("Page1", "Pages", 0, 0, 8970, 5565);
        row("Page2", "Pages", 0, 0, 8970, 5565);
        row("TIName", "Page1", 115, 90, 1020, 255);
        row("TITitle", "Page1", 1310, 93, 7336, 255);
        row("TiTitleList", "TITitle", 7066, 15, 255, 225);
        row("ProductLabel", "Page1", 100, 345, 555, 150);
        row("VerLabel", "Page1", 4110, 345, 255, 150);
        row("OSLabel", "Page1", 5415, 345, 210, 150);
        row("TIProduct", "Page1", 100, 492, 3900, 255);
        row("TIVersion", "Page1", 4130, 492, 1200, 255);
        row("TIOS", "Page1", 5420, 492, 1200, 255);
        row("PgsLabel", "Page1", 6660, 507, 360, 225);
        row("TIPages", "Page1", 7040, 492, 375, 255);
        row("TIDate", "Page1", 7520, 492, 1110, 255);
        row("PreReqsLabel", "Page1", 85, 780, 585, 150);
        row("TIPrereqs", "Page1", 85, 930, 8701, 435);
        row("PurposeLabel", "Page1", 85, 1380, 570, 150);
        row("TIPurpose", "Page1", 85, 1533, 8701, 510);
        row("AudienceLabel", "Page1", 85, 2040, 630, 150);
        row("TIAudience", "Page1", 85, 2211, 8700, 555);
        row("TIText", "Page1", 100, 2856, 8701, 2227);
        row("Page2Button", "Page1", 105, 5115, 1155, 345);
        row("ImportButton", "Page1", 3112, 5115, 2475, 345);
        row("AboutButton", "Page1", 6015, 5115, 1155, 330);
        row("EmptyButton", "Page1", 7439, 5122, 1155, 330);
        row("InfoBox", "Page1", 375, 600, 8040, 4170);
        row("TIName1", "Page2", 135, 75, 1020, 255);
        row("TITitle1", "Page2", 1365, 75, 6931, 255);
        row("Page1Button", "Page2", 8430, 75, 240, 270);
        row("TIText1", "Page2", 135, 450, 8550, 4500);
    }
    void geometry()
    {
        QFETCH(QString, parent);
        QFETCH(QRect, twips);
        const char* name = QTest::currentDataTag();
        QWidget* w = m_form.object<QWidget>(name);
        QVERIFY2(w, name);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        auto px = [](int t) { return qRound(t / 15.0); };
        QCOMPARE(w->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    }

    void faces_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("bold");
        for (const char* name : { "TIName", "TITitle", "TIProduct", "TIVersion", "TIOS", "TIPages", "TIDate",
                 "TIPrereqs", "TIPurpose", "TIAudience", "TIText", "TIName1", "TITitle1", "PgsLabel", "Page2Button",
                 "ImportButton", "AboutButton", "EmptyButton", "Page1Button" })
            QTest::newRow(name) << 9 << true;
        for (const char* name :
            { "ProductLabel", "VerLabel", "OSLabel", "PreReqsLabel", "PurposeLabel", "AudienceLabel" })
            QTest::newRow(name) << 6 << true;
        QTest::newRow("InfoText") << 12 << true;
        QTest::newRow("TIText1") << 9 << false;
    }
    void faces()
    {
        QFETCH(int, points);
        QFETCH(bool, bold);
        QWidget* w = m_form.object<QWidget>(QTest::currentDataTag());
        QVERIFY(w);
        const QFontInfo info(w->font());
        QCOMPARE(info.pointSize(), points);
        QCOMPARE(info.bold(), bold);
        if (points != 6)
            QCOMPARE(info.family(), QStringLiteral("Liberation Sans")); // what Arial stands for here
    }

    // The design's boxes are tight: a face that is a little too wide cuts labels off.
    void labelsFitTheirBoxes()
    {
        // The pages' labels; the status line has its own.
        const auto labels = m_form.object<QWidget>("Pages")->findChildren<QLabel*>();
        int checked = 0;
        for (const QLabel* l : labels) {
            if (l->objectName() == u"InfoText")
                continue;
            const QFontMetrics fm(l->font());
            QVERIFY2(inkWidth(l->font(), l->text()) <= l->width(), qPrintable(l->objectName()));
            QVERIFY2(fm.ascent() + fm.descent() <= l->height(), qPrintable(l->objectName()));
            ++checked;
        }
        QCOMPARE(checked, 7);
        m_form.object<QWidget>("InfoBox")->layout()->activate();
        const auto* about = m_form.object<QLabel>("InfoText");
        QVERIFY(about->width() > 0);
        QVERIFY(about->heightForWidth(about->width()) <= about->height());
        for (const auto* b : m_form.object<QWidget>("Pages")->findChildren<QAbstractButton*>()) {
            if (b->text().isEmpty())
                continue;
            QVERIFY2(QFontMetrics(b->font()).horizontalAdvance(b->text()) < b->width(), qPrintable(b->text()));
        }
    }

    // Pixels of the rendered page: grey surfaces, black one-pixel frames on
    // fields and the box, none on texts.
    void appearance()
    {
        ViewerForm& form = m_form.form();
        auto* page1 = m_form.object<QWidget>("Page1");
        auto* infoBox = m_form.object<QWidget>("InfoBox");
        const QColor grey(192, 192, 192);
        const QColor black(0, 0, 0);

        QImage img = page1->grab().toImage();
        QCOMPARE(img.pixelColor(2, 2), grey);
        const QRect name = m_form.object<QWidget>("TIName")->geometry();
        QCOMPARE(img.pixelColor(name.left(), name.center().y()), black);
        QCOMPARE(img.pixelColor(name.left() + 1, name.center().y()), grey);
        QCOMPARE(img.pixelColor(name.center().x(), name.top()), black);
        QCOMPARE(img.pixelColor(name.center().x(), name.top() + 1), grey);
        const QRect memo = m_form.object<QWidget>("TIAudience")->geometry();
        QCOMPARE(img.pixelColor(memo.left(), memo.center().y()), black);
        QCOMPARE(img.pixelColor(memo.left() + 3, memo.center().y()), grey);
        const QRect label = m_form.object<QWidget>("PgsLabel")->geometry();
        QCOMPARE(img.pixelColor(label.left(), label.top()), grey);

        QVERIFY(infoBox->isHidden());
        form.about();
        img = page1->grab().toImage();
        const QRect box = infoBox->geometry();
        QCOMPARE(img.pixelColor(box.left(), box.center().y()), black);
        QCOMPARE(img.pixelColor(box.left() + 1, box.center().y()), grey);
        QCOMPARE(img.pixelColor(box.right() - 1, box.bottom() - 1), grey);
    }

private:
    // Pixels the text covers when drawn from x = 0; the advance counts the
    // space after the last glyph as well.
    static int inkWidth(const QFont& font, const QString& text)
    {
        QImage img(200, 40, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.setFont(font);
            p.drawText(0, 30, text);
        }
        int right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 200)
                    right = qMax(right, x);
        return right + 1;
    }

    FormFixture m_form;
};

QTEST_MAIN(FormLayoutTest)
#include "form_layout_test.moc"

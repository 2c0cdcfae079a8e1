#include "form/FindHitDelegate.h"
#include "form/FindPanel.h"
#include "form/FindSource.h"
#include "form/SearchFindSource.h"
#include "search/SearchIndex.h"
#include "search/internal/Sqlite.h"
#include "tests/form/FormFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

// Stands in for the search library: finds records whose body holds every
// word, among the first indexed() records only, as an index still being built.
class FakeFindSource : public FindSource {
public:
    struct Doc {
        QString name, title, body;
    };
    QList<Doc> docs;
    int64_t indexed = 0;
    QStringList asked;

    Result<FindAnswer> query(const QString& text, int limit) override
    {
        asked << text;
        if (text.count(u'"') % 2)
            return fail(QStringLiteral("A quote is not closed."));
        FindAnswer answer;
        answer.terms = text.split(u' ', Qt::SkipEmptyParts);
        for (int64_t i = 0; i < std::min<int64_t>(indexed, docs.size()); ++i) {
            const Doc& d = docs.at(qsizetype(i));
            const bool all = std::all_of(answer.terms.begin(), answer.terms.end(),
                [&d](const QString& t) { return d.body.contains(t, Qt::CaseInsensitive); });
            if (!all || ++answer.total > limit)
                continue;
            FindHit hit { i + 1, d.name, d.title, d.body.left(60), {} };
            for (const QString& t : answer.terms)
                if (const qsizetype at = hit.snippet.indexOf(t, 0, Qt::CaseInsensitive); at >= 0)
                    hit.marks.append({ at, t.size() });
            answer.hits.push_back(hit);
        }
        return answer;
    }
    FindProgress progress() const override { return { indexed, int64_t(docs.size()) }; }
    void setChanged(std::function<void()> changed) override { m_changed = std::move(changed); }
    void indexTo(int64_t n)
    {
        indexed = n;
        if (m_changed)
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

} // namespace

// The find panel over a source that stands in for the index.
class FormFindTest : public QObject {
    Q_OBJECT

    struct Setup {
        FormFixture f;
        FakeFindSource source;
        Setup()
        {
            const QStringList bodies { QStringLiteral("Printing reports with grouped bands."),
                QStringLiteral("Network install of the runtime."),
                QStringLiteral("Printing labels on a network printer."),
                QStringLiteral("Résumé of the café printing setup.") };
            for (int i = 0; i < bodies.size(); ++i) {
                const QString name = QStringLiteral("TI%1").arg(1001 + i);
                const QString title = QStringLiteral("Title %1").arg(i + 1);
                f.addRecord(name, title, bodies.at(i));
                source.docs.append({ name, title, bodies.at(i) });
            }
            source.indexed = source.docs.size();
            QVERIFY(f.table->home());
            f.form().setFindSource(&source);
        }
        ~Setup() { f.form().setFindSource(nullptr); }
        FindPanel* panel() { return f.form().findPanel(); }
        void open()
        {
            f.form().find();
            // The window system's activation comes after the panel counts as active.
            QTRY_COMPARE(QApplication::activeWindow(), panel());
        }
        QLineEdit* query() { return panel()->findChild<QLineEdit*>(QStringLiteral("FindQuery")); }
        QListWidget* hits() { return panel()->findChild<QListWidget*>(QStringLiteral("FindHits")); }
        QString status() { return panel()->findChild<QLabel*>(QStringLiteral("FindStatus"))->text(); }
        QString shownName() { return f.object<QLineEdit>("TIName")->text(); }
        void backToTheForm()
        {
            f.form().activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), &f.form());
        }
    };

    static QStringList marked(QPlainTextEdit* memo)
    {
        QStringList words;
        for (const QTextEdit::ExtraSelection& s : memo->extraSelections())
            words << s.cursor.selectedText();
        return words;
    }

private slots:
    void findNeedsASource()
    {
        FormFixture f;
        QVERIFY(!f.object<QAction>("EditFind")->isEnabled());
        FakeFindSource source;
        f.form().setFindSource(&source);
        QVERIFY(f.object<QAction>("EditFind")->isEnabled());
        f.form().setFindSource(nullptr);
        QVERIFY(!f.object<QAction>("EditFind")->isEnabled());
        QVERIFY(!f.form().findPanel());
    }

    // The list follows the typing once it pauses, not at every key.
    void hitsFollowTheTyping()
    {
        Setup s;
        QTest::keyClick(&s.f.form(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(s.panel()->isVisible());
        QTRY_VERIFY(s.query()->hasFocus());
        QTest::keyClicks(s.query(), QStringLiteral("printing"));
        QVERIFY(s.source.asked.isEmpty());
        QTRY_COMPARE(s.hits()->count(), 3);
        QCOMPARE(s.source.asked, QStringList { QStringLiteral("printing") });
        QCOMPARE(s.status(), QStringLiteral("3 documents match"));
        QTest::keyClicks(s.query(), QStringLiteral(" network"));
        QTRY_COMPARE(s.hits()->count(), 1);
        QCOMPARE(s.hits()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("TI1003"));
        QCOMPARE(s.source.asked.size(), 2);
    }

    void enterShowsTheHitWithItsWordsMarked()
    {
        Setup s;
        s.open();
        QTest::keyClicks(s.query(), QStringLiteral("network printing"));
        QTest::keyClick(s.query(), Qt::Key_Return);
        QCOMPARE(s.f.table->currentPosition(), int64_t(3));
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI1003"));
        QCOMPARE(marked(s.f.object<QPlainTextEdit>("TIText")),
            (QStringList { QStringLiteral("Printing"), QStringLiteral("network") }));
        QCOMPARE(marked(s.f.object<QPlainTextEdit>("TIText1")).size(), 2);
        // Moving on by other means takes the marks away.
        s.backToTheForm();
        QTest::keyClick(&s.f.form(), Qt::Key_PageUp);
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI1002"));
        QVERIFY(marked(s.f.object<QPlainTextEdit>("TIText")).isEmpty());
    }

    // Words are marked whatever their case and accents, whole or by their start.
    void marksIgnoreCaseAndAccents()
    {
        Setup s;
        s.f.form().showFound({ 4, QStringLiteral("TI1004"), {}, {}, {} },
            { QStringLiteral("resume"), QStringLiteral("CAFE"), QStringLiteral("print*"), QStringLiteral("set") });
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI1004"));
        QCOMPARE(marked(s.f.object<QPlainTextEdit>("TIText")),
            (QStringList { QStringLiteral("Résumé"), QStringLiteral("café"), QStringLiteral("printing") }));
    }

    void doubleClickAndF3GoThroughTheHits()
    {
        Setup s;
        s.open();
        QTest::keyClicks(s.query(), QStringLiteral("printing"));
        s.panel()->query();
        QCOMPARE(s.hits()->count(), 3);
        QListWidget* hits = s.hits();
        const QRect second = hits->visualItemRect(hits->item(1));
        QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(s.f.table->currentPosition(), int64_t(1)); // a click only chooses
        QTest::mouseDClick(hits->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(s.f.table->currentPosition(), int64_t(3));
        QTest::keyClick(s.panel(), Qt::Key_F3);
        QCOMPARE(s.f.table->currentPosition(), int64_t(4));
        QTest::keyClick(s.panel(), Qt::Key_F3); // the last stays
        QCOMPARE(s.f.table->currentPosition(), int64_t(4));
        QTest::keyClick(s.panel(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(s.f.table->currentPosition(), int64_t(3));
        // From the form's window as well.
        s.backToTheForm();
        QTest::keyClick(&s.f.form(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(s.f.table->currentPosition(), int64_t(1));
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI1001"));
    }

    void escapeClosesThePanel()
    {
        Setup s;
        s.open();
        QVERIFY(s.panel()->isVisible());
        QTest::keyClick(s.query(), Qt::Key_Escape);
        QVERIFY(!s.panel()->isVisible());
    }

    // While the index grows the panel says how far it is and answers from it.
    void answersWhileIndexing()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Setup s;
        s.source.indexed = 1;
        s.source.docs.append({ QStringLiteral("TI9999"), QStringLiteral("Not in the table"), QStringLiteral("x") });
        for (int i = 0; i < 9995; ++i)
            s.source.docs.append(s.source.docs.last());
        s.f.form().find();
        QTest::keyClicks(s.query(), QStringLiteral("printing"));
        s.panel()->query();
        QCOMPARE(s.hits()->count(), 1);
        QCOMPARE(s.status(), QStringLiteral("Indexing 1 of 10,000 · 1 document matches"));
        s.source.indexTo(3);
        QTRY_COMPARE(s.hits()->count(), 2);
        QCOMPARE(s.status(), QStringLiteral("Indexing 3 of 10,000 · 2 documents match"));
        s.source.indexTo(10000);
        QTRY_COMPARE(s.status(), QStringLiteral("3 documents match"));
        QLocale::setDefault(QLocale::system());
    }

    // The count is of every match; the list shows the best page and grows as it is scrolled to its end.
    void manyMatchesShowAPageAndLoadMoreOnScrolling()
    {
        Setup s;
        for (int i = 0; i < 450; ++i)
            s.source.docs.append({ QStringLiteral("TI%1").arg(5000 + i), QStringLiteral("Walrus %1").arg(i),
                QStringLiteral("A walrus note.") });
        s.source.indexed = s.source.docs.size();
        s.open();
        s.query()->setText(QStringLiteral("walrus"));
        s.panel()->query();
        QCOMPARE(s.hits()->count(), 200);
        QCOMPARE(s.status(), QStringLiteral("450 documents match; best 200 shown"));
        s.hits()->setCurrentRow(3);
        QScrollBar* bar = s.hits()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QCOMPARE(s.hits()->count(), 400);
        QCOMPARE(s.hits()->currentRow(), 3);
        QCOMPARE(s.hits()->item(399)->data(FindHitDelegate::NameRole).toString(), QStringLiteral("TI5399"));
        QCOMPARE(s.status(), QStringLiteral("450 documents match; best 400 shown"));
        QTRY_VERIFY(bar->value() < bar->maximum());
        bar->setValue(bar->maximum());
        QCOMPARE(s.hits()->count(), 450);
        QCOMPARE(s.status(), QStringLiteral("450 documents match"));
        bar->setValue(bar->maximum());
        QCOMPARE(s.hits()->count(), 450);
    }

    void aQueryThatFailsSaysWhy()
    {
        Setup s;
        s.open();
        QTest::keyClicks(s.query(), QStringLiteral("\"printing"));
        s.panel()->query();
        QCOMPARE(s.hits()->count(), 0);
        QCOMPARE(s.status(), QStringLiteral("A quote is not closed."));
        QTest::keyClick(s.query(), Qt::Key_Return);
        QCOMPARE(s.f.table->currentPosition(), int64_t(1));
    }

    // The form's own source: the full-text index of the table, kept in step with it.
    void theIndexFindsWhatTheTableHolds()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Printing reports"), QStringLiteral("Grouped bands. \r\n"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Network install"), QStringLiteral("The runtime. \r\n"));
        QVERIFY(f.table->sync().ok());
        QTemporaryDir cache;
        SearchFindSource source(f.table->path(), cache.path());
        source.waitUntilIdle();
        QVERIFY(source.progress().complete());
        QCOMPARE(source.progress().total, int64_t(2));
        QVERIFY(!QFileInfo::exists(QDir(f.dir()).filePath(QStringLiteral("tilist"))));

        f.form().setFindSource(&source);
        // Taken back before the source goes, whatever the test's end.
        const std::unique_ptr<ViewerForm, void (*)(ViewerForm*)> detach(
            &f.form(), [](ViewerForm* form) { form->setFindSource(nullptr); });
        f.form().find();
        auto* query = f.form().findPanel()->findChild<QLineEdit*>(QStringLiteral("FindQuery"));
        QTest::keyClicks(query, QStringLiteral("network"));
        f.form().findPanel()->query();
        QTest::keyClick(query, Qt::Key_Return);
        QCOMPARE(f.table->currentPosition(), int64_t(2));

        // A record stored since is found once the index has looked at the table again.
        f.addRecord(QStringLiteral("TI1003"), QStringLiteral("Network printers"), QStringLiteral("Labels. \r\n"));
        QVERIFY(f.table->sync().ok());
        source.requestUpdate();
        source.waitUntilIdle();
        auto answer = source.query(QStringLiteral("network"), 20);
        QVERIFY2(answer.ok(), qPrintable(answer.error()));
        QCOMPARE(answer->hits.size(), size_t(2));
        QCOMPARE(answer->terms, QStringList { QStringLiteral("network") });
        QVERIFY(!source.query(QStringLiteral("*"), 20).ok());
    }

    // The panel's own search mends a damaged index and bounds what is asked, saying so in plain words.
    void theIndexHealsAndTooLongAQueryIsRefused()
    {
        FormFixture f;
        f.addRecord(
            QStringLiteral("TI1001"), QStringLiteral("Printing reports"), QStringLiteral("Grouped bands. \r\n"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Network install"), QStringLiteral("The runtime. \r\n"));
        QVERIFY(f.table->sync().ok());
        QTemporaryDir cache;
        SearchFindSource source(f.table->path(), cache.path());
        source.waitUntilIdle();
        f.form().setFindSource(&source);
        const std::unique_ptr<ViewerForm, void (*)(ViewerForm*)> detach(
            &f.form(), [](ViewerForm* form) { form->setFindSource(nullptr); });
        f.form().find();
        FindPanel* panel = f.form().findPanel();
        auto* query = panel->findChild<QLineEdit*>(QStringLiteral("FindQuery"));
        auto* status = panel->findChild<QLabel*>(QStringLiteral("FindStatus"));
        auto* hits = panel->findChild<QListWidget*>(QStringLiteral("FindHits"));
        QCOMPARE(status->textFormat(), Qt::PlainText);

        // Another program drops the index's full-text table while the panel is open.
        {
            auto db = search::sql::Db::open(search::SearchIndex::indexFile(f.table->path(), cache.path()), false);
            QVERIFY(db.ok());
            QVERIFY(db->exec("DROP TABLE s1").ok());
        }
        query->setText(QStringLiteral("network"));
        panel->query();
        // Made anew by the search itself, or by the check the query asked for, which then asks again.
        QTRY_COMPARE(status->text(), QStringLiteral("1 document matches"));
        QCOMPARE(hits->count(), 1);

        QStringList words;
        for (int i = 0; i < search::Query::maxWords + 1; ++i)
            words << QStringLiteral("w%1").arg(i);
        query->setText(u'"' + words.join(u' ') + u'"');
        panel->query();
        QCOMPARE(hits->count(), 0);
        QCOMPARE(status->text(), QStringLiteral("The query has 65 words; at most 64 can be searched for at once."));
    }
};

QTEST_MAIN(FormFindTest)
#include "form_find_test.moc"

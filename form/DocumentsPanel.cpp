/*
 * Lists the table's records in a dock, narrows them by product, OS or search text, and passes the
 * row the user picks to the form through the callbacks in Form. reload() shows names and titles at
 * once and numbers the read; a reader thread then fills a Records, and loaded() gives it to the
 * model on the panel's own thread, refills the filters and lets query() decide which rows appear.
 * m_generation discards results of a read that a newer one replaced, and m_busy holds back new
 * reads while a run writes the table. Rows the panel itself makes current are set under Following,
 * so that moving the list does not open a record.
 */
#include "form/DocumentsPanel.h"

#include "form/DocumentsModel.h"
#include "form/FindHitDelegate.h"
#include "search/Pages.h"
#include "table/TIList.h"
#include "table/TIListReader.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Wide enough for a name, a title and a product beside the page.
class PanelContents : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(fontMetrics().averageCharWidth() * 64, 300); }
};

// Returned with its group already open, so callers use bare keys. Held by pointer because a
// QSettings cannot be copied; a value set through the temporary is written out when that temporary
// is destroyed.
std::unique_ptr<QSettings> panelSettings()
{
    auto settings = std::make_unique<QSettings>(QStringLiteral("TI List"), QStringLiteral("TI List"));
    settings->beginGroup(QStringLiteral("documents"));
    return settings;
}

// A row becomes current by the user's click or key only within these.
class ChoosingView : public QTableView {
public:
    // Holds a reference to the panel's flag, not a copy: the panel's currentRowChanged handler
    // reads the same bool that the event handlers here raise.
    ChoosingView(bool& choosing, QWidget* parent)
        : QTableView(parent)
        , m_choosing(choosing)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class changes the current row inside this call and the signal is delivered
        // before it returns, so the flag is up exactly while the panel's handler runs.
        m_choosing = true;
        QTableView::mousePressEvent(event);
        m_choosing = false;
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        m_choosing = true;
        QTableView::keyPressEvent(event);
        m_choosing = false;
    }

private:
    bool& m_choosing;
};

// Keeps the current row where the panel puts it without choosing it.
class Following {
public:
    // The earlier value is kept so that these can nest: loaded() holds one while follow() makes
    // another, and the inner one's end must leave the flag raised for the outer one.
    explicit Following(bool& flag)
        : m_flag(flag)
        , m_was(flag)
    {
        m_flag = true;
    }
    ~Following() { m_flag = m_was; }
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

} // namespace

// Builds the widgets, then the connections, then restores the saved header. The model is set on
// the view before the columns are sized and the selection model is connected, because setModel()
// creates the sections and replaces the selection model.
DocumentsPanel::DocumentsPanel(TIList& table, Form form, QWidget* parent)
    : QDockWidget(tr("Documents"), parent)
    , m_table(table)
    , m_form(std::move(form))
{
    setObjectName(QStringLiteral("DocumentsPanel"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    auto* contents = new PanelContents(this);
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(4, 4, 4, 4);
    m_query = new QLineEdit(contents);
    m_query->setObjectName(QStringLiteral("DocumentsQuery"));
    m_query->setPlaceholderText(tr("Search: words, \"a phrase\", -word, word*, title:word"));
    m_query->setAccessibleName(tr("Search the documents"));
    auto* filters = new QHBoxLayout;
    m_productFilter = new QComboBox(contents);
    m_productFilter->setObjectName(QStringLiteral("ProductFilter"));
    m_productFilter->setAccessibleName(tr("Product"));
    m_osFilter = new QComboBox(contents);
    m_osFilter->setObjectName(QStringLiteral("OSFilter"));
    m_osFilter->setAccessibleName(tr("OS"));
    for (QComboBox* c : { m_productFilter, m_osFilter }) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(8);
        filters->addWidget(c, 1);
    }
    m_status = new QLabel(contents);
    m_status->setObjectName(QStringLiteral("DocumentsStatus"));
    // Messages quote what was typed: shown as they are, never as markup.
    m_status->setTextFormat(Qt::PlainText);

    m_model = new DocumentsModel(this);
    m_list = new ChoosingView(m_choosing, contents);
    m_list->setObjectName(QStringLiteral("DocumentsList"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->setAlternatingRowColors(true);
    m_list->setItemDelegateForColumn(DocumentsModel::TitleColumn, new FindHitDelegate(m_list));
    m_list->verticalHeader()->hide();
    // Every row as high as the others: 300,000 of them scroll without measuring any.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = m_list->horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorClearable(true);
    // No sort column must be set before sorting is enabled below: setSortingEnabled(true) sorts at
    // once by whatever the indicator shows, and -1 is the model's table order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    const int ch = fontMetrics().averageCharWidth();
    const std::array<int, DocumentsModel::ColumnCount> widths { 8 * ch, 34 * ch, 14 * ch, 6 * ch, 9 * ch, 11 * ch,
        5 * ch };
    for (int c = 0; c < DocumentsModel::ColumnCount; ++c)
        header->resizeSection(c, widths[size_t(c)]);
    m_list->setSortingEnabled(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(tr("Documents"));
    m_list->setCornerButtonEnabled(false);
    for (QAbstractButton* corner : m_list->findChildren<QAbstractButton*>())
        corner->setAccessibleName(tr("Select all"));
    setRowHeight();

    layout->addWidget(m_query);
    layout->addLayout(filters);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    setWidget(contents);
    setFocusProxy(m_query);

    // Each change of the text starts the timer afresh, so a query runs once when the typing
    // pauses, not once for each letter.
    m_typing.setSingleShot(true);
    m_typing.setInterval(typingDelay);
    connect(&m_typing, &QTimer::timeout, this, &DocumentsPanel::query);
    connect(m_query, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Made once there is something to clear: its icon is a good part of the panel's start.
        if (!text.isEmpty() && !m_query->isClearButtonEnabled()) {
            m_query->setClearButtonEnabled(true);
            // A screen reader names it too.
            for (QAbstractButton* clear : m_query->findChildren<QAbstractButton*>())
                clear->setAccessibleName(tr("Clear the search"));
        }
        m_typing.start();
    });
    m_query->installEventFilter(this);
    for (QComboBox* c : { m_productFilter, m_osFilter })
        connect(c, &QComboBox::activated, this, &DocumentsPanel::filtersChanged);
    connect(
        m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
            // A row chosen in the list, by a click or its keys; not one the panel moved to.
            if (m_choosing && !m_following && current.isValid())
                choose(current.row());
        });
    // Enter or a double click also chooses the row that is current already, which
    // currentRowChanged does not report.
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { choose(i.row()); });
    // Reaching the bottom asks for the next page of hits; loadMore() itself returns when the list
    // shows records instead of hits.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_list->verticalScrollBar()->maximum())
            loadMore();
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &DocumentsPanel::contextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &DocumentsPanel::headerMenu);
    connect(header, &QHeaderView::sectionMoved, this, &DocumentsPanel::saveSettings);
    // Read once it is first seen: a hidden panel costs the start-up nothing.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && !m_loaded && !m_reading)
            load();
    });
    // Comes after the default widths, which stay in force when nothing was saved.
    restoreSettings();
    showStatus();
}

// The source's callback holds this panel's pointer, so it is taken back before the panel goes. The
// reader is a jthread: destroying it waits until a read under way has ended.
DocumentsPanel::~DocumentsPanel()
{
    if (m_source)
        m_source->setChanged({});
}

// The old source is detached before the new one is attached, so just one source calls back. A text
// already typed is asked again of the new source, since its hits came from the old one.
void DocumentsPanel::setSource(FindSource* source)
{
    if (m_source)
        m_source->setChanged({});
    m_source = source;
    if (m_source)
        m_source->setChanged([this] { sourceChanged(); });
    if (!m_query->text().trimmed().isEmpty())
        query();
    else
        showStatus();
}

void DocumentsPanel::load()
{
    reload();
}

void DocumentsPanel::reload()
{
    // A run writing the table is not read beside it; its end asks again.
    if (m_busy)
        return;
    // A new number makes every earlier read out of date. If read 4 is still running when this
    // makes it 5, loaded() gets 4, sees that it differs from 5 and drops the records.
    const int generation = ++m_generation;
    m_reading = true;
    // Just before the first full read. A later reload leaves the complete rows in place until the
    // new ones arrive.
    if (!m_loaded) {
        // Names and titles at once, the rest once read.
        m_model->showQuick(m_table.names(), m_table.titles());
        follow(m_followed);
    }
    showStatus();
    // Once the window has drawn what it shows now.
    QTimer::singleShot(0, this, [this, generation] {
        // Does nothing when a newer reload took over, when setVisible() already started this very
        // read, or when a run began in the meantime.
        if (generation == m_generation && m_started != generation && !m_busy)
            startReading(generation);
    });
}

void DocumentsPanel::setVisible(bool visible)
{
    // Shown in a window already up: the read begins beside the first showing,
    // which takes a while of its own.
    if (visible && isHidden() && !m_loaded && !m_reading && !m_busy && window() != this && window()->isVisible()) {
        // reload() raises m_reading before the base class shows the dock, so the visibilityChanged
        // handler does not load a second time. The timer it sets finds m_started equal to the
        // generation and leaves the read alone.
        reload();
        startReading(m_generation);
    }
    QDockWidget::setVisible(visible);
}

void DocumentsPanel::startReading(int generation)
{
    m_started = generation;
    // One reader at a time. This waits on the panel's thread for the previous reader to finish,
    // its ranking of the titles included.
    if (m_reader.joinable())
        m_reader.join();
    // On a reader of its own: the form's table stays the form's, and its
    // window stays live while 100,000 records are read.
    const QString path = m_table.path();
    // The thread works on its own copies of the path and the number and touches the panel only
    // through queued calls, which run on the panel's thread.
    m_reader = std::jthread([this, path, generation] {
        auto records = std::make_shared<DocumentsModel::Records>();
        QString error;
        auto table = TIListReader::open(path);
        if (!table) {
            // A failure is delivered like a success, with whatever records were read: loaded() has
            // to run in either case to clear m_reading and show the error.
            error = table.error();
        } else if (const Status read = records->read(**table); !read) {
            error = read.error();
        }
        // The titles' order is made of a copy: the records go to the list meanwhile.
        const QString text = records->text;
        const std::vector<DocumentsModel::Doc> docs = records->docs;
        QMetaObject::invokeMethod(
            this, [this, generation, records, error] { loaded(generation, records, error); }, Qt::QueuedConnection);
        // The order of the titles follows the list: a sort by title needs it, the list does not.
        auto ranks = std::make_shared<std::vector<int>>(DocumentsModel::Records::titleRanks(text, docs));
        // Queued calls to one object run in the order they were posted, so the ranks arrive after
        // loaded() has set the records they belong to.
        QMetaObject::invokeMethod(
            this,
            [this, generation, ranks] {
                if (generation == m_generation && !m_busy)
                    m_model->setTitleRanks(std::move(*ranks));
            },
            Qt::QueuedConnection);
    });
}

// Swaps in the records of a finished read and puts back what the user had: selection, current row,
// sorting and filters. Everything tied to the old rows is read before setRecords(), because row
// numbers mean something else afterwards.
void DocumentsPanel::loaded(int generation, const std::shared_ptr<void>& records, const QString& error)
{
    // A newer read is on its way, or a run holds the table and adds rows of its own.
    if (generation != m_generation || m_busy)
        return;
    m_reading = false;
    // Kept by name: positions may have moved on.
    QSet<QString> selected;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows()) {
        selected.insert(m_model->nameAt(i.row()));
        // Bounds the lookups by name further down. The test follows the insertion, so of 5,000
        // selected rows 1,001 names are kept.
        if (selected.size() > 1000)
            break;
    }
    const QString current = m_model->nameAt(m_list->currentIndex().row());
    const int column = m_model->sortColumn();
    const Qt::SortOrder order = m_model->sortOrder();
    m_model->setRecords(std::move(*std::static_pointer_cast<DocumentsModel::Records>(records)));
    m_loadError = error;
    m_loaded = true;
    // The filters come before the query: setRecords() drops them, and query() looks at
    // isFiltered() to decide whether the search has to be narrowed.
    fillFilters();
    m_model->sort(column, order);
    query();
    // Runs after query(), which selects a single row and would wipe out a selection restored
    // earlier.
    Following following(m_following);
    QItemSelection keep;
    for (const QString& name : selected) {
        if (const int row = m_model->rowOfName(name); row >= 0)
            keep.select(m_model->index(row, 0), m_model->index(row, DocumentsModel::ColumnCount - 1));
    }
    if (!keep.isEmpty()) {
        // NoUpdate moves the current row without touching the selection; the next statement then
        // replaces the selection with all the kept rows in one go.
        if (const int row = m_model->rowOfName(current); row >= 0)
            m_list->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
        m_list->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    }
    // The restored selection stays when the followed record's row is already current, as follow()
    // then returns early; otherwise that row takes its place.
    follow(m_followed);
}

// Compares the number of records held with the table's, so a change that leaves the count the same
// starts no read.
void DocumentsPanel::followTable()
{
    if (m_loaded && !m_busy && !m_reading && m_model->recordCount() != m_table.recordCount())
        reload();
}

// Rebuilds both boxes from the model's values and applies the choice again. The choice is found by
// its text, since an id is an index into the values and may stand for another value after a new
// read.
void DocumentsPanel::fillFilters()
{
    const QLocale locale;
    auto fill = [&](QComboBox* box, const QString& all, const std::vector<DocumentsModel::Value>& values) {
        const QString was = box->currentIndex() > 0 ? box->currentData(Qt::UserRole + 1).toString() : QString();
        // The blank value has an empty text, just as when the first item, meaning no filter, is
        // chosen. This flag tells the two apart.
        const bool wasBlank = box->currentIndex() > 0 && was.isEmpty();
        std::vector<int> ids;
        for (int id = 0; id < int(values.size()); ++id) {
            if (values[size_t(id)].count > 0)
                ids.push_back(id);
        }
        // The model keeps the values by frequency; the box lists them by name. The ids are sorted,
        // not the values, so each still points at its own value.
        std::sort(ids.begin(), ids.end(), [&values](int a, int b) {
            return QString::compare(values[size_t(a)].text, values[size_t(b)].text, Qt::CaseInsensitive) < 0;
        });
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(all, -1);
        int chosen = 0;
        for (const int id : ids) {
            const DocumentsModel::Value& v = values[size_t(id)];
            const QString shown = v.text.isEmpty() ? tr("(blank)") : v.text;
            // Both arguments go in at once, so a value that itself contains %2 is not filled in.
            // The id is the item's data, which currentData() gives to setFilters(); the plain text
            // is kept under the next role to find the choice again.
            box->addItem(QStringLiteral("%1 (%2)").arg(shown, locale.toString(v.count)), id);
            box->setItemData(box->count() - 1, v.text, Qt::UserRole + 1);
            if ((wasBlank && v.text.isEmpty()) || (!was.isEmpty() && v.text == was))
                chosen = box->count() - 1;
        }
        // Index 0, no filter, when the value chosen before no longer occurs.
        box->setCurrentIndex(chosen);
    };
    fill(m_productFilter, tr("All products"), m_model->products());
    fill(m_osFilter, tr("All OS"), m_model->systems());
    // Needed even if the same texts stay chosen, because their ids may have changed.
    m_model->setFilters(m_productFilter->currentData().toInt(), m_osFilter->currentData().toInt());
}

void DocumentsPanel::filtersChanged()
{
    m_model->setFilters(m_productFilter->currentData().toInt(), m_osFilter->currentData().toInt());
    // Another set of records: the hits are asked for again, from the first page.
    m_limit = 0;
    // With the limit at 0, query() falls back to one page even though the text is unchanged.
    // setFilters() alone updates the rows when all records are shown; hits must be searched anew.
    query();
}

void DocumentsPanel::open()
{
    show();
    raise();
    // Showing the dock may have started the read already; this covers a panel that was visible or
    // whose window is not up yet.
    if (!m_loaded && !m_reading)
        load();
    m_query->setFocus(Qt::ShortcutFocusReason);
    m_query->selectAll();
}

// Fills the list for the text in the field: all passing records for a blank text, otherwise the
// hits. It then picks the current row without opening it. Callers may run it at any moment, since
// it stops the typing timer and so no second query follows.
void DocumentsPanel::query()
{
    m_typing.stop();
    const QString text = m_query->text();
    // Taken before the rows change, as the current index refers to the old ones.
    const QString keep = m_model->nameAt(m_list->currentIndex().row());
    // The same text asked again (more of the table indexed) keeps the pages already shown.
    m_limit = text == m_asked ? std::max(m_limit, search::kPageSize) : search::kPageSize;
    m_asked = text;
    m_message.clear();
    // The text is remembered in m_asked but not searched yet; loaded() calls here again once the
    // records are in.
    if (!m_loaded) {
        showStatus();
        return;
    }
    if (text.trimmed().isEmpty()) {
        m_model->showAll();
    } else if (!m_source) {
        m_message = tr("Searching is not available");
        // An empty answer clears the list, so hits of an earlier text do not stand under the new
        // message.
        m_model->showHits({});
    } else {
        FindSource::Within within;
        // Without a filter the function stays empty. With one, the search counts and pages just
        // the records that pass, by their 1-based positions.
        if (m_model->isFiltered())
            within = [model = m_model](int64_t position) { return model->passes(position); };
        const Result<FindAnswer> answer = m_source->query(text, m_limit, within);
        if (!answer) {
            m_message = answer.error();
            m_model->showHits({});
        } else {
            m_model->showHits(*answer);
        }
    }
    // The height depends on whether hits are shown, which may have changed just above.
    setRowHeight();
    {
        Following following(m_following);
        // The list follows the page; hits keep the one chosen as more of the table is searched.
        int row = m_model->showsHits() ? m_model->rowOfName(keep) : m_model->rowOf(m_followed);
        // Hits that no longer include the previous one start at the first. In the list of all
        // records there is no such fallback: when the followed record is filtered out, no row is
        // marked.
        if (row < 0 && m_model->showsHits() && m_model->rowCount() > 0)
            row = 0;
        if (row >= 0) {
            const QModelIndex at = m_model->index(row, 0);
            m_list->selectionModel()->setCurrentIndex(
                at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_list->scrollTo(at);
        } else {
            // Other rows: where the last ones were scrolled to means nothing for them.
            m_list->scrollToTop();
        }
    }
    showStatus();
}

// Asks again with a higher limit and adds the further hits. While typing is pending nothing is
// loaded, because m_asked is then behind the field, and after a failed query there is nothing to
// continue.
void DocumentsPanel::loadMore()
{
    if (!m_model->showsHits() || !m_source || !m_message.isEmpty() || m_typing.isActive() || m_busy)
        return;
    const int shown = m_model->rowCount();
    const int limit = search::nextLimit(shown, m_model->hitTotal());
    // Every hit is already listed, so asking again would bring nothing new.
    if (limit <= shown)
        return;
    FindSource::Within within;
    if (m_model->isFiltered())
        within = [model = m_model](int64_t position) { return model->passes(position); };
    const Result<FindAnswer> answer = m_source->query(m_asked, limit, within);
    if (!answer)
        return;
    // Raised after the answer is in, so a failed request does not enlarge later queries.
    m_limit = limit;
    const QString keep = m_model->nameAt(m_list->currentIndex().row());
    const int scrolled = m_list->verticalScrollBar()->value();
    m_model->addHits(*answer);
    {
        Following following(m_following);
        // Found again by name, as further hits can change the rows' order when the list is sorted.
        if (const int row = m_model->rowOfName(keep); row >= 0)
            m_list->selectionModel()->setCurrentIndex(
                m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Making a row current can scroll the view to it; the user stays where the scrolling had got
    // to.
    m_list->verticalScrollBar()->setValue(scrolled);
    showStatus();
}

// Joins whatever applies: indexing progress while a text is being searched, reading progress, a
// read error, and then either the query's message or the counts. With a filter that 40 of 900
// records pass, the last part reads "40 of 900 documents".
void DocumentsPanel::showStatus()
{
    const QLocale locale;
    QStringList parts;
    if (m_source && !m_query->text().trimmed().isEmpty()) {
        const FindProgress progress = m_source->progress();
        if (!progress.complete())
            parts << tr("Indexing %1 of %2")
                         .arg(locale.toString(qlonglong(progress.indexed)), locale.toString(qlonglong(progress.total)));
    }
    if (m_reading && !m_loaded)
        parts << tr("Reading %1 documents…").arg(locale.toString(qlonglong(m_table.recordCount())));
    if (!m_loadError.isEmpty())
        parts << m_loadError;
    if (!m_message.isEmpty()) {
        parts << m_message;
    } else if (m_loaded && m_model->showsHits()) {
        parts << search::matchSummary(m_model->hitTotal(), m_model->rowCount());
    } else if (m_loaded) {
        const qlonglong all = m_model->recordCount();
        const qlonglong shown = m_model->rowCount();
        if (m_model->isFiltered())
            parts << tr("%1 of %2 documents").arg(locale.toString(shown), locale.toString(all));
        else
            parts << (all == 1 ? tr("1 document") : tr("%1 documents").arg(locale.toString(all)));
    }
    m_status->setText(parts.join(QStringLiteral(" · ")));
}

// Hits take two lines, for the snippet. With a line spacing of 16 a row is 16 + 6 = 22 high for
// records and 2 * 16 + 6 = 38 for hits.
void DocumentsPanel::setRowHeight()
{
    const QFontMetrics metrics(m_list->font());
    const int height = m_model->showsHits() ? metrics.lineSpacing() * 2 + 6 : metrics.lineSpacing() + 6;
    m_list->verticalHeader()->setMinimumSectionSize(metrics.lineSpacing());
    m_list->verticalHeader()->setDefaultSectionSize(height);
}

// Asks the form to show a row's record, with the query's terms. Callers may pass -1 for no current
// row. A row added by an import has position 0, so the name goes along.
void DocumentsPanel::choose(int row)
{
    if (m_busy || row < 0 || row >= m_model->rowCount())
        return;
    FindHit hit;
    hit.position = m_model->positionAt(row);
    hit.name = m_model->nameAt(row);
    if (m_form.show)
        m_form.show(hit, m_model->terms());
}

void DocumentsPanel::moveCurrent(int by)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const int now = m_list->currentIndex().row();
    // With 10 rows and none current, down starts at row 0 and up at row 9. From row 9, down stays
    // at 9, as the result is clamped to the list.
    const int row = std::clamp(now < 0 ? (by > 0 ? 0 : rows - 1) : now + by, 0, rows - 1);
    const QModelIndex at = m_model->index(row, std::max(0, m_list->currentIndex().column()));
    {
        Following following(m_following);
        m_list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    m_list->scrollTo(at);
    // Loads the next page on reaching the last row, so that another step down can go on.
    if (row >= rows - 1)
        loadMore();
}

// Runs a query still waiting for the typing delay, so that the step is taken among the hits of the
// present text. The move opens nothing by itself, hence choose(); with an empty list its row is -1
// and it returns.
void DocumentsPanel::showNextHit()
{
    if (m_typing.isActive())
        query();
    moveCurrent(1);
    choose(m_list->currentIndex().row());
}

void DocumentsPanel::showPreviousHit()
{
    if (m_typing.isActive())
        query();
    moveCurrent(-1);
    choose(m_list->currentIndex().row());
}

// Marks the row of the record the form shows. The position is kept even if there are no rows yet,
// because reload() and loaded() pass it in again once there are.
void DocumentsPanel::follow(int64_t position)
{
    m_followed = position;
    if (!m_loaded && !m_model->isQuick())
        return;
    const int row = m_model->rowOf(position);
    // Already current: selecting it again would reduce a selection of several rows to this one.
    if (row == m_list->currentIndex().row() && row >= 0)
        return;
    Following following(m_following);
    if (row < 0) {
        // Not listed (filtered out, or not a hit): no row stands for it.
        m_list->selectionModel()->clearCurrentIndex();
        m_list->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = m_model->index(row, std::max(0, m_list->currentIndex().column()));
    m_list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(at);
}

// Adds records stored by an import to a list already read. An unchanged count means the model took
// none of them, and the filters and status need no update.
void DocumentsPanel::arrived(const std::vector<std::pair<int64_t, TIRecord>>& records)
{
    if (!m_loaded || records.empty())
        return;
    const int64_t before = m_model->recordCount();
    m_model->append(records);
    if (m_model->recordCount() == before)
        return;
    // The counts follow; the filters keep what they were set to.
    fillFilters();
    showStatus();
}

void DocumentsPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_query->setEnabled(!busy);
    // Its clear button is an action of its own, off with the rest of the window's.
    for (QAction* a : m_query->findChildren<QAction*>())
        a->setEnabled(!busy);
    m_productFilter->setEnabled(!busy);
    m_osFilter->setEnabled(!busy);
    if (busy)
        return;
    // What the run stored is read in table order once it gave the table back;
    // a read it overtook is asked for again.
    m_reading = false;
    if (isVisible())
        reload();
    else
        m_loaded = false;
}

// Positions in the order the rows are displayed, whatever order they were selected in. Rows an
// import added have position 0 and are left out.
std::vector<int64_t> DocumentsPanel::selectedPositions() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<int64_t> positions;
    for (const int row : rows) {
        if (const int64_t p = m_model->positionAt(row); p > 0)
            positions.push_back(p);
    }
    return positions;
}

void DocumentsPanel::sourceChanged()
{
    // More of the table is searched: ask again, as if typed.
    showStatus();
    // A timer already running is not restarted, so a steady stream of progress reports cannot put
    // the query off forever. The text is the same, so query() keeps the pages loaded so far.
    if (!m_asked.trimmed().isEmpty() && !m_typing.isActive() && !m_busy)
        m_typing.start();
}

void DocumentsPanel::contextMenu(const QPoint& at)
{
    if (!m_list->indexAt(at).isValid())
        return;
    QMenu menu(this);
    // Rows without a position do not count, so a selection made up of imported rows alone leaves
    // the three actions disabled.
    const bool any = !selectedPositions().empty() && !m_busy;
    QAction* copy = menu.addAction(tr("Copy &Document"));
    copy->setObjectName(QStringLiteral("DocumentsCopy"));
    QAction* exporting = menu.addAction(tr("&Export…"));
    exporting->setObjectName(QStringLiteral("DocumentsExport"));
    QAction* print = menu.addAction(tr("&Print…"));
    print->setObjectName(QStringLiteral("DocumentsPrint"));
    for (QAction* a : { copy, exporting, print })
        a->setEnabled(any);
    // The position is in the viewport's coordinates. exec() returns null when the menu is
    // dismissed, which matches none of the actions below.
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at));
    if (chosen == copy && m_form.copy)
        m_form.copy();
    else if (chosen == exporting && m_form.exportSelection)
        m_form.exportSelection();
    else if (chosen == print && m_form.print)
        m_form.print();
}

void DocumentsPanel::headerMenu(const QPoint& at)
{
    QHeaderView* header = m_list->horizontalHeader();
    QMenu menu(this);
    for (int c = 0; c < DocumentsModel::ColumnCount; ++c) {
        QAction* a = menu.addAction(m_model->headerData(c, Qt::Horizontal).toString());
        a->setCheckable(true);
        a->setChecked(!header->isSectionHidden(c));
        // Connected after setChecked(), so setting the initial mark does not count as a toggle.
        // The column number is the logical one and stays right after columns were moved.
        connect(a, &QAction::toggled, this, [this, header, c](bool shown) {
            // One column stays, or there would be nothing to click for this menu.
            if (!shown && header->count() - header->hiddenSectionCount() <= 1)
                return;
            header->setSectionHidden(c, !shown);
            saveSettings();
        });
    }
    menu.exec(header->mapToGlobal(at));
}

void DocumentsPanel::saveSettings() const
{
    // The state holds the columns' order, widths and visibility, and also the sort indicator,
    // which restoreSettings() resets.
    panelSettings()->setValue(QStringLiteral("header"), m_list->horizontalHeader()->saveState());
}

void DocumentsPanel::restoreSettings()
{
    QHeaderView* header = m_list->horizontalHeader();
    const QByteArray state = panelSettings()->value(QStringLiteral("header")).toByteArray();
    if (state.isEmpty() || !header->restoreState(state))
        return;
    // Table order at each start, until a header is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // A saved state with every column hidden would leave no header to click, so the titles are
    // brought back.
    if (header->hiddenSectionCount() >= header->count())
        header->setSectionHidden(DocumentsModel::TitleColumn, false);
}

// Lets the search field drive the list. True keeps a key from the field; false lets the field
// handle it as usual.
bool DocumentsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_query || event->type() != QEvent::KeyPress)
        return QDockWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are allowed, so the keypad's Enter works too; combinations with
    // Ctrl or Alt stay with the field.
    if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The list moves; the field keeps the focus and its text.
        if (m_typing.isActive())
            query();
        moveCurrent(key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter shows what was typed, waiting for no delay.
        if (m_typing.isActive() || m_asked != m_query->text())
            query();
        // Opens the current row, or the first one when none is current.
        if (m_model->rowCount() > 0)
            choose(m_list->currentIndex().row() >= 0 ? m_list->currentIndex().row() : 0);
        return true;
    case Qt::Key_Escape:
        if (m_form.focusPage)
            m_form.focusPage();
        return true;
    default:
        return false;
    }
}

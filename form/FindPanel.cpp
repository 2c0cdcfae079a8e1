#include "form/FindPanel.h"

#include "form/FindHitDelegate.h"
#include "host/qt/PlainToolTip.h"
#include "search/Pages.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

FindPanel::FindPanel(FindSource& source, Show show, QWidget* parent)
    : QWidget(parent, Qt::Dialog)
    , m_source(source)
    , m_show(std::move(show))
{
    setObjectName(QStringLiteral("FindPanel"));
    setWindowTitle(tr("Find"));
    auto* layout = new QVBoxLayout(this);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("FindQuery"));
    m_query->setPlaceholderText(tr("Words, \"a phrase\", -word, word*, title:word"));
    m_query->setClearButtonEnabled(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    // Messages name files and quote what was typed: shown as they are, never as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_hits = new QListWidget(this);
    m_hits->setObjectName(QStringLiteral("FindHits"));
    m_hits->setItemDelegate(new FindHitDelegate(m_hits));
    m_hits->setUniformItemSizes(true);
    m_hits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_query);
    layout->addWidget(m_status);
    layout->addWidget(m_hits, 1);
    resize(m_query->fontMetrics().averageCharWidth() * 70, m_query->fontMetrics().lineSpacing() * 30);

    m_typing.setSingleShot(true);
    m_typing.setInterval(typingDelay);
    connect(&m_typing, &QTimer::timeout, this, &FindPanel::query);
    connect(m_query, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    connect(m_query, &QLineEdit::returnPressed, this, [this] {
        // Enter shows what was typed, waiting for no delay.
        if (m_typing.isActive() || m_asked != m_query->text())
            query();
        showHit(m_hits->currentRow() >= 0 ? m_hits->currentRow() : 0);
    });
    connect(m_hits, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { showHit(m_hits->row(item)); });
    m_hits->installEventFilter(this);
    // The next page of hits once the list is scrolled to its end.
    connect(m_hits->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_hits->verticalScrollBar()->maximum())
            loadMore();
    });

    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, &FindPanel::showNextHit);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, &FindPanel::showPreviousHit);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::hide);

    m_source.setChanged([this] { sourceChanged(); });
    showStatus();
}

FindPanel::~FindPanel()
{
    m_source.setChanged({});
}

void FindPanel::open()
{
    show();
    raise();
    activateWindow();
    m_query->setFocus(Qt::ShortcutFocusReason);
    m_query->selectAll();
}

void FindPanel::query()
{
    m_typing.stop();
    const QString text = m_query->text();
    const QString keep
        = m_hits->currentItem() ? m_hits->currentItem()->data(FindHitDelegate::NameRole).toString() : QString();
    // The same text asked again (more of the table indexed) keeps the pages already shown.
    m_limit = text == m_asked ? std::max(m_limit, search::kPageSize) : search::kPageSize;
    m_asked = text;
    m_message.clear();
    m_terms.clear();
    m_total = 0;
    m_hits->clear();
    if (!text.trimmed().isEmpty()) {
        const Result<FindAnswer> answer = m_source.query(text, m_limit);
        if (!answer) {
            m_message = answer.error();
        } else {
            m_terms = answer->terms;
            addHits(*answer, keep);
            if (!m_hits->currentItem() && m_hits->count())
                m_hits->setCurrentRow(0);
        }
    }
    showStatus();
}

void FindPanel::loadMore()
{
    if (m_asked.trimmed().isEmpty() || !m_message.isEmpty() || m_typing.isActive())
        return;
    const int limit = search::nextLimit(m_hits->count(), m_total);
    if (limit <= m_hits->count())
        return;
    const Result<FindAnswer> answer = m_source.query(m_asked, limit);
    if (!answer)
        return;
    m_limit = limit;
    addHits(*answer, {});
    showStatus();
}

void FindPanel::addHits(const FindAnswer& answer, const QString& keep)
{
    m_total = std::max<qint64>(answer.total, qint64(answer.hits.size()));
    // Best first: the hits already listed are the first of these.
    for (size_t i = size_t(m_hits->count()); i < answer.hits.size(); ++i) {
        const FindHit& hit = answer.hits[i];
        auto* item = new QListWidgetItem(hit.title, m_hits);
        item->setData(FindHitDelegate::NameRole, hit.name);
        item->setData(FindHitDelegate::SnippetRole, hit.snippet);
        item->setData(FindHitDelegate::PositionRole, qlonglong(hit.position));
        QVariantList marks;
        for (const auto& [start, length] : hit.marks)
            marks << QPoint(int(start), int(length));
        item->setData(FindHitDelegate::MarksRole, marks);
        item->setToolTip(plainToolTip(hit.name + QStringLiteral(" — ") + hit.title));
        item->setData(Qt::AccessibleTextRole, QString(hit.name + QStringLiteral(" — ") + hit.title));
        item->setData(Qt::AccessibleDescriptionRole, hit.snippet);
        // The hit that was chosen stays chosen as more of the table is searched.
        if (!keep.isEmpty() && hit.name == keep)
            m_hits->setCurrentItem(item);
    }
}

void FindPanel::showStatus()
{
    const QLocale locale;
    QStringList parts;
    const FindProgress progress = m_source.progress();
    if (!progress.complete())
        parts << tr("Indexing %1 of %2")
                     .arg(locale.toString(qlonglong(progress.indexed)), locale.toString(qlonglong(progress.total)));
    if (!m_message.isEmpty())
        parts << m_message;
    else if (!m_asked.trimmed().isEmpty())
        parts << search::matchSummary(m_total, m_hits->count());
    m_status->setText(parts.join(QStringLiteral(" · ")));
}

void FindPanel::showHit(int row)
{
    QListWidgetItem* item = m_hits->item(row);
    if (!item)
        return;
    m_hits->setCurrentItem(item);
    FindHit hit;
    hit.position = item->data(FindHitDelegate::PositionRole).toLongLong();
    hit.name = item->data(FindHitDelegate::NameRole).toString();
    hit.title = item->text();
    hit.snippet = item->data(FindHitDelegate::SnippetRole).toString();
    m_show(hit, m_terms);
}

void FindPanel::showNextHit()
{
    if (m_typing.isActive())
        query();
    if (m_hits->count())
        showHit(std::min(m_hits->currentRow() + 1, m_hits->count() - 1));
}

void FindPanel::showPreviousHit()
{
    if (m_typing.isActive())
        query();
    if (m_hits->count())
        showHit(std::max(m_hits->currentRow() - 1, 0));
}

void FindPanel::sourceChanged()
{
    // More of the table is searched: ask again, as if typed.
    showStatus();
    if (!m_asked.trimmed().isEmpty() && !m_typing.isActive())
        m_typing.start();
}

bool FindPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on the list shows the hit the cursor is on.
    if (watched == m_hits && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            showHit(m_hits->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

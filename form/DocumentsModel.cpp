#include "form/DocumentsModel.h"

#include "form/FindHitDelegate.h"
#include "host/qt/PlainToolTip.h"
#include "table/TIListReader.h"

#include <QLocale>
#include <QPoint>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

int64_t numberOf(QStringView name)
{
    int64_t n = 0;
    bool any = false;
    for (const QChar c : name) {
        if (c.isDigit()) {
            any = true;
            if (n < INT64_MAX / 10 - 10)
                n = n * 10 + c.digitValue();
        }
    }
    return any ? n : -1;
}

struct BytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};

int compareText(QStringView a, QStringView b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c ? c : a.compare(b);
}

} // namespace

int DocumentsModel::Values::idOf(const QString& text)
{
    const auto it = ids.constFind(text);
    if (it != ids.constEnd()) {
        ++values[size_t(*it)].count;
        return *it;
    }
    const int id = int(values.size());
    values.push_back({ text, 1 });
    ids.insert(text, id);
    return id;
}

DocumentsModel::DocumentsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

DocumentsModel::Records::Records()
{
    // Blank is id 0 of every column, so that it is never a filter's value by accident.
    for (Values* v : { &products, &systems, &versions, &pages }) {
        v->values.push_back({ QString(), 0 });
        v->ids.insert(QString(), 0);
    }
}

Status DocumentsModel::Records::read(const TIListReader& table)
{
    docs.reserve(size_t(std::max<int64_t>(0, table.count())));
    // The short columns repeat: each distinct value is decoded once, found again by its bytes.
    struct Column {
        TIField field;
        Values& values;
        bool trimmed;
        std::unordered_map<std::string, int, BytesHash, std::equal_to<>> ids {};
        int idOf(const TIListReader& t, const char* record)
        {
            const QByteArrayView bytes = t.rawField(record, field);
            const std::string_view key(bytes.data(), size_t(bytes.size()));
            if (const auto it = ids.find(key); it != ids.end()) {
                ++values.values[size_t(it->second)].count;
                return it->second;
            }
            const QString text = t.rawText(bytes);
            const int id = values.idOf(trimmed ? text.trimmed() : text);
            ids.emplace(std::string(key), id);
            return id;
        }
    };
    Column product { TIField::TIProduct, products, false };
    Column version { TIField::TIVersion, versions, false };
    Column system { TIField::TIOS, systems, false };
    Column page { TIField::TIPages, pages, true };
    text.reserve(qsizetype(table.count()) * 48);
    auto append = [&](const char* record, TIField field, uint32_t& at, uint32_t& size) {
        const QByteArrayView bytes = table.rawField(record, field);
        at = uint32_t(text.size());
        // Most names and titles are ASCII, which is Latin-1 as well.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            text.append(QLatin1StringView(bytes));
        else
            text.append(table.rawText(bytes));
        size = uint32_t(text.size()) - at;
    };
    return table.scanRaw([&](int64_t, TIRecordPlace, const char* record) {
        Doc d;
        append(record, TIField::TIName, d.nameAt, d.nameSize);
        append(record, TIField::TITitle, d.titleAt, d.titleSize);
        d.number = numberOf(name(d));
        const QDate date = table.rawDate(record);
        d.day = date.isValid() ? date.toJulianDay() : 0;
        d.product = product.idOf(table, record);
        d.version = version.idOf(table, record);
        d.system = system.idOf(table, record);
        d.pages = page.idOf(table, record);
        docs.push_back(std::move(d));
        return true;
    });
}

void DocumentsModel::Records::add(const TIRecord& r)
{
    Doc d;
    d.nameAt = uint32_t(text.size());
    d.nameSize = uint32_t(r.TIName.size());
    text.append(r.TIName);
    d.titleAt = uint32_t(text.size());
    d.titleSize = uint32_t(r.TITitle.size());
    text.append(r.TITitle);
    d.number = numberOf(r.TIName);
    d.day = r.TIDate.isValid() ? r.TIDate.toJulianDay() : 0;
    d.product = products.idOf(r.TIProduct);
    d.version = versions.idOf(r.TIVersion);
    d.system = systems.idOf(r.TIOS);
    d.pages = pages.idOf(r.TIPages.trimmed());
    docs.push_back(std::move(d));
}

void DocumentsModel::Records::rankTitles()
{
    if (titleRank.size() == docs.size())
        return;
    titleRank = titleRanks(text, docs);
}

std::vector<int> DocumentsModel::Records::titleRanks(const QString& text, const std::vector<Doc>& docs)
{
    // Folded once, then compared as plain text: folding at each comparison is
    // many times slower. All titles at once, unless a folding changed a length.
    QString foldedText = text.toCaseFolded();
    std::vector<QString> each;
    if (foldedText.size() != text.size()) {
        each.reserve(docs.size());
        for (const Doc& d : docs)
            each.push_back(QStringView(text).sliced(d.titleAt, d.titleSize).toString().toCaseFolded());
    }
    auto folded = [&](size_t i) {
        return each.empty() ? QStringView(foldedText).sliced(docs[i].titleAt, docs[i].titleSize) : QStringView(each[i]);
    };
    auto title = [&](size_t i) { return QStringView(text).sliced(docs[i].titleAt, docs[i].titleSize); };
    std::vector<int> order(docs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (const int c = folded(size_t(a)).compare(folded(size_t(b))))
            return c < 0;
        if (const int c = title(size_t(a)).compare(title(size_t(b))))
            return c < 0;
        return a < b;
    });
    std::vector<int> rank(docs.size(), 0);
    int next = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const QStringView t = title(size_t(order[k]));
        if (t.isEmpty())
            continue;
        // Equal titles share a rank: table order decides between them.
        if (next == 0 || title(size_t(order[k - 1])) != t)
            ++next;
        rank[size_t(order[k])] = next;
    }
    return rank;
}

void DocumentsModel::setTitleRanks(std::vector<int> ranks)
{
    if (ranks.size() == m_records.docs.size())
        m_records.titleRank = std::move(ranks);
}

void DocumentsModel::showQuick(const TextColumn& names, const TextColumn& titles)
{
    beginResetModel();
    m_quick = true;
    m_quickNames = names;
    m_quickTitles = titles;
    m_rows.clear();
    m_rowOfValid = false;
    endResetModel();
}

void DocumentsModel::setRecords(Records records)
{
    beginResetModel();
    m_quick = false;
    m_quickNames.clear();
    m_quickTitles.clear();
    m_records = std::move(records);
    m_product = -1;
    m_system = -1;
    m_rows.clear();
    m_ranked.clear();
    m_hits.clear();
    m_showsHits = false;
    m_hitTotal = 0;
    m_rowOfValid = false;
    endResetModel();
}

void DocumentsModel::append(const std::vector<std::pair<int64_t, TIRecord>>& records)
{
    std::vector<int> rows;
    for (const auto& [position, record] : records) {
        if (position != int64_t(m_records.docs.size()) + 1)
            continue;
        m_records.add(record);
        const int index = int(m_records.docs.size()) - 1;
        if (!m_showsHits && passes(index + 1))
            rows.push_back(index);
    }
    m_records.titleRank.clear();
    if (rows.empty())
        return;
    // At the end whatever the sorting, as they come: the selection stays where it is.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    m_rowOfValid = false;
    endInsertRows();
}

void DocumentsModel::setFilters(int product, int system)
{
    m_product = product;
    m_system = system;
}

bool DocumentsModel::passes(int64_t position) const
{
    if (position < 1 || position > int64_t(m_records.docs.size()))
        return false;
    const Doc& d = m_records.docs[size_t(position - 1)];
    return (m_product < 0 || d.product == m_product) && (m_system < 0 || d.system == m_system);
}

int64_t DocumentsModel::passingCount() const
{
    if (!isFiltered())
        return recordCount();
    int64_t n = 0;
    for (int64_t p = 1; p <= recordCount(); ++p)
        n += passes(p);
    return n;
}

void DocumentsModel::showAll()
{
    m_showsHits = false;
    m_hits.clear();
    m_ranked.clear();
    m_hitTotal = 0;
    m_terms.clear();
    std::vector<int> rows;
    rows.reserve(m_records.docs.size());
    for (int i = 0; i < int(m_records.docs.size()); ++i) {
        if (!isFiltered() || passes(i + 1))
            rows.push_back(i);
    }
    sortRows(rows);
    setRows(std::move(rows));
}

void DocumentsModel::showHits(const FindAnswer& answer)
{
    m_showsHits = true;
    m_hits.clear();
    m_ranked.clear();
    m_terms = answer.terms;
    m_hitTotal = 0;
    setRows({});
    addHits(answer);
}

void DocumentsModel::addHits(const FindAnswer& answer)
{
    m_hitTotal = std::max<int64_t>(answer.total, int64_t(answer.hits.size()));
    // Best first: those already listed are the first of these.
    for (size_t i = m_ranked.size(); i < answer.hits.size(); ++i) {
        const FindHit& h = answer.hits[i];
        const int64_t p = h.position;
        // The index may be ahead of what this list read: such a hit waits for the next load.
        if (p < 1 || p > int64_t(m_records.docs.size()) || m_records.name(m_records.docs[size_t(p - 1)]) != h.name)
            continue;
        Hit hit { h.snippet, {} };
        for (const auto& [start, length] : h.marks)
            hit.marks << QPoint(int(start), int(length));
        m_hits.insert(int(p - 1), std::move(hit));
        m_ranked.push_back(int(p - 1));
    }
    std::vector<int> rows = m_ranked;
    sortRows(rows);
    setRows(std::move(rows));
}

void DocumentsModel::setRows(std::vector<int> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_rowOfValid = false;
    endResetModel();
}

void DocumentsModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column >= 0 && column < ColumnCount ? column : -1;
    m_sortOrder = order;
    // Sorted once the records are in.
    if (m_quick)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> kept;
    kept.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        kept.push_back(i.row() < int(m_rows.size()) ? m_rows[size_t(i.row())] : -1);
    std::vector<int> rows = m_showsHits ? m_ranked : m_rows;
    if (!m_showsHits && m_sortColumn < 0)
        std::sort(rows.begin(), rows.end());
    sortRows(rows);
    m_rows = std::move(rows);
    m_rowOfValid = false;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int row = kept[size_t(k)] < 0 ? -1 : rowOf(kept[size_t(k)] + 1);
        after << (row < 0 ? QModelIndex() : index(row, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> DocumentsModel::ranks(const Values& values, bool numeric) const
{
    std::vector<int> order(values.values.size());
    std::iota(order.begin(), order.end(), 0);
    auto number = [&values](int id) { return values.values[size_t(id)].text.toLongLong(); };
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (numeric) {
            const qlonglong x = number(a), y = number(b);
            if (x != y)
                return x < y;
        }
        return compareText(values.values[size_t(a)].text, values.values[size_t(b)].text) < 0;
    });
    std::vector<int> rank(order.size());
    int next = 1;
    for (const int id : order)
        rank[size_t(id)] = values.values[size_t(id)].text.isEmpty() ? 0 : next++;
    return rank;
}

void DocumentsModel::sortRows(std::vector<int>& rows)
{
    if (m_sortColumn < 0)
        return;
    // One integer key per record: 0 is blank, which goes last in both orders.
    std::vector<int64_t> key;
    auto byId = [&](const Values& values, bool numeric, int Doc::*member) {
        const std::vector<int> rank = ranks(values, numeric);
        key.resize(m_records.docs.size());
        for (size_t i = 0; i < m_records.docs.size(); ++i)
            key[i] = rank[size_t(m_records.docs[i].*member)];
    };
    switch (m_sortColumn) {
    case NameColumn:
        break;
    case TitleColumn:
        // Made again only after an import added records.
        m_records.rankTitles();
        key.assign(m_records.titleRank.begin(), m_records.titleRank.end());
        break;
    case ProductColumn:
        byId(m_records.products, false, &Doc::product);
        break;
    case VersionColumn:
        byId(m_records.versions, false, &Doc::version);
        break;
    case OSColumn:
        byId(m_records.systems, false, &Doc::system);
        break;
    case DateColumn:
        key.resize(m_records.docs.size());
        for (size_t i = 0; i < m_records.docs.size(); ++i)
            key[i] = m_records.docs[i].day;
        break;
    case PagesColumn:
        byId(m_records.pages, true, &Doc::pages);
        break;
    default:
        return;
    }
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    if (m_sortColumn == NameColumn) {
        // By number, then as text; names without digits last.
        std::sort(rows.begin(), rows.end(), [this, descending](int a, int b) {
            const Doc& x = m_records.docs[size_t(a)];
            const Doc& y = m_records.docs[size_t(b)];
            if ((x.number < 0) != (y.number < 0))
                return y.number < 0;
            if (x.number != y.number)
                return descending ? x.number > y.number : x.number < y.number;
            if (const int c = compareText(m_records.name(x), m_records.name(y)))
                return descending ? c > 0 : c < 0;
            return a < b;
        });
        return;
    }
    std::sort(rows.begin(), rows.end(), [&key, descending](int a, int b) {
        const int64_t x = key[size_t(a)], y = key[size_t(b)];
        if ((x == 0) != (y == 0))
            return y == 0;
        if (x != y)
            return descending ? x > y : x < y;
        return a < b;
    });
}

void DocumentsModel::indexRows() const
{
    if (m_rowOfValid && m_rowOf.size() == m_records.docs.size())
        return;
    m_rowOf.assign(m_records.docs.size(), -1);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOf[size_t(m_rows[r])] = int(r);
    m_rowOfValid = true;
}

int64_t DocumentsModel::positionAt(int row) const
{
    if (m_quick)
        return row >= 0 && row < m_quickNames.size() ? int64_t(row) + 1 : 0;
    return row >= 0 && row < int(m_rows.size()) ? int64_t(m_rows[size_t(row)]) + 1 : 0;
}

QString DocumentsModel::nameAt(int row) const
{
    if (m_quick)
        return row >= 0 && row < m_quickNames.size() ? m_quickNames.at(row) : QString();
    return row >= 0 && row < int(m_rows.size()) ? m_records.name(m_records.docs[size_t(m_rows[size_t(row)])]).toString()
                                                : QString();
}

int DocumentsModel::rowOf(int64_t position) const
{
    if (m_quick)
        return position >= 1 && position <= m_quickNames.size() ? int(position - 1) : -1;
    if (position < 1 || position > int64_t(m_records.docs.size()))
        return -1;
    indexRows();
    return m_rowOf[size_t(position - 1)];
}

int DocumentsModel::rowOfName(const QString& name) const
{
    // Each name would be read from the file.
    if (m_quick)
        return -1;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_records.name(m_records.docs[size_t(m_rows[r])]) == name)
            return int(r);
    }
    return -1;
}

int DocumentsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_quick ? int(m_quickNames.size()) : int(m_rows.size());
}

int DocumentsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString DocumentsModel::text(const Doc& d, int column) const
{
    switch (column) {
    case NameColumn:
        return m_records.name(d).toString();
    case TitleColumn:
        return m_records.title(d).toString();
    case ProductColumn:
        return m_records.products.values[size_t(d.product)].text;
    case VersionColumn:
        return m_records.versions.values[size_t(d.version)].text;
    case OSColumn:
        return m_records.systems.values[size_t(d.system)].text;
    case DateColumn:
        return d.day ? QLocale::system().toString(QDate::fromJulianDay(d.day), QLocale::ShortFormat) : QString();
    case PagesColumn:
        return m_records.pages.values[size_t(d.pages)].text;
    default:
        return {};
    }
}

QVariant DocumentsModel::data(const QModelIndex& index, int role) const
{
    if (m_quick) {
        if (!index.isValid() || index.row() >= m_quickNames.size())
            return {};
        if (role == FindHitDelegate::PositionRole)
            return qlonglong(index.row() + 1);
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        if (index.column() == NameColumn)
            return m_quickNames.at(index.row());
        if (index.column() == TitleColumn)
            return m_quickTitles.at(index.row());
        return {};
    }
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const int at = m_rows[size_t(index.row())];
    const Doc& d = m_records.docs[size_t(at)];
    switch (role) {
    case Qt::DisplayRole:
        return text(d, index.column());
    case Qt::ToolTipRole:
        if (index.column() == TitleColumn)
            return plainToolTip(m_records.name(d) + QStringLiteral(" — ") + m_records.title(d));
        return {};
    case Qt::AccessibleTextRole:
        return text(d, index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == PagesColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case FindHitDelegate::PositionRole:
        return qlonglong(at + 1);
    default:
        break;
    }
    if (index.column() != TitleColumn || !m_showsHits)
        return {};
    const auto hit = m_hits.constFind(at);
    if (hit == m_hits.constEnd())
        return {};
    if (role == FindHitDelegate::SnippetRole)
        return hit->snippet;
    if (role == FindHitDelegate::MarksRole)
        return hit->marks;
    if (role == Qt::AccessibleDescriptionRole)
        return hit->snippet;
    return {};
}

QVariant DocumentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("TI name");
    case TitleColumn:
        return tr("Title");
    case ProductColumn:
        return tr("Product");
    case VersionColumn:
        return tr("Version");
    case OSColumn:
        return tr("OS");
    case DateColumn:
        return tr("Date");
    case PagesColumn:
        return tr("Pages");
    default:
        return {};
    }
}

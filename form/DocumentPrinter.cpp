#include "form/DocumentPrinter.h"

#include "tidoc/TIFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr qreal kTextPoints = 10;
constexpr qreal kBodyPoints = 9;
constexpr qreal kHeadingPoints = 9;

QFont textFont()
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(kTextPoints);
    return f;
}

// TI bodies line up columns and code with spaces and tabs.
QFont bodyFont()
{
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(kBodyPoints);
    return f;
}

// Memo text as lines, tabs expanded to stops of eight as DOS shows them.
QStringList linesOf(const QString& memo)
{
    QString text = memo;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    while (text.endsWith(u'\n'))
        text.chop(1);
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        for (qsizetype at; (at = line.indexOf(u'\t')) >= 0;)
            line.replace(at, 1, QString(8 - at % 8, u' '));
    }
    return lines;
}

// One block per line; only the first has the space above.
void insertLines(QTextCursor& c, const QString& memo, const QTextBlockFormat& first, const QTextCharFormat& chars)
{
    const QStringList lines = linesOf(memo);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        c.insertBlock(i ? QTextBlockFormat() : first, chars);
        c.insertText(lines[i], chars);
    }
}

void insertHeading(QTextCursor& c, const QString& text, qreal points, qreal spaceBefore)
{
    QTextBlockFormat block;
    block.setTopMargin(spaceBefore);
    block.setBottomMargin(points * 0.4);
    QTextCharFormat chars;
    chars.setFontPointSize(points);
    chars.setFontWeight(QFont::Bold);
    c.insertBlock(block, chars);
    c.insertText(text, chars);
}

std::optional<QPageLayout>& chosenLayout()
{
    static std::optional<QPageLayout> layout;
    return layout;
}

} // namespace

QPageLayout DocumentPrinter::pageLayoutFor(const QPrinter& printer)
{
    if (chosenLayout())
        return *chosenLayout();
    QPageLayout layout = printer.pageLayout();
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(std::max(margins.left(), minimumMargin), std::max(margins.top(), minimumMargin),
        std::max(margins.right(), minimumMargin), std::max(margins.bottom(), minimumMargin)));
    return layout;
}

void DocumentPrinter::setChosenPageLayout(const QPageLayout& layout)
{
    chosenLayout() = layout;
}

void DocumentPrinter::forgetChosenPageLayout()
{
    chosenLayout().reset();
}

DocumentPrinter::DocumentPrinter(QPrinter& printer)
    : m_printer(printer)
{
}

std::unique_ptr<QTextDocument> DocumentPrinter::layout(const TIRecord& r, QPaintDevice* device, QSizeF bodySize)
{
    auto doc = std::make_unique<QTextDocument>();
    // Point sizes in the printer's resolution, not the screen's.
    doc->documentLayout()->setPaintDevice(device);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(textFont());
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    doc->setPageSize(bodySize);

    QTextCursor c(doc.get());
    QTextCharFormat title;
    title.setFontPointSize(14);
    title.setFontWeight(QFont::Bold);
    c.insertText(r.TITitle, title);

    const std::array<std::pair<const char*, QString>, 6> fields { {
        { "Name", r.TIName },
        { "Product", r.TIProduct },
        { "Version", r.TIVersion },
        { "OS", r.TIOS },
        { "Date", tidoc::dateText(r.TIDate) },
        { "Pages", r.TIPages },
    } };
    QTextBlockFormat gap;
    gap.setTopMargin(kTextPoints);
    c.insertBlock(gap, QTextCharFormat());
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellPadding(1);
    tableFormat.setCellSpacing(0);
    QTextTable* table = c.insertTable(int(fields.size()), 2, tableFormat);
    QTextCharFormat label;
    label.setFontWeight(QFont::Bold);
    QTextTableCellFormat labelCell;
    labelCell.setRightPadding(kTextPoints);
    for (size_t i = 0; i < fields.size(); ++i) {
        table->cellAt(int(i), 0).setFormat(labelCell);
        table->cellAt(int(i), 0).firstCursorPosition().insertText(QLatin1String(fields[i].first), label);
        table->cellAt(int(i), 1).firstCursorPosition().insertText(fields[i].second, QTextCharFormat());
    }
    c.movePosition(QTextCursor::End);

    const std::array<std::pair<const char*, const QString*>, 3> sections { {
        { "Intended Audience", &r.TIAudience },
        { "Prerequisites", &r.TIPreReqs },
        { "Purpose", &r.TIPurpose },
    } };
    for (const auto& [name, text] : sections) {
        if (text->isEmpty())
            continue;
        insertHeading(c, QLatin1String(name), 11, kTextPoints);
        insertLines(c, *text, QTextBlockFormat(), QTextCharFormat());
    }

    QTextBlockFormat bodyStart;
    bodyStart.setTopMargin(kTextPoints * 1.5);
    QTextCharFormat body;
    body.setFont(bodyFont());
    insertLines(c, r.TIText, bodyStart, body);
    return doc;
}

bool DocumentPrinter::print(const TIRecord& record)
{
    m_pageCount = 0;
    m_error.clear();
    QPainter painter;
    if (!painter.begin(&m_printer)) {
        m_error = m_printer.outputFileName().isEmpty()
            ? QStringLiteral("The printer %1 cannot be started").arg(m_printer.printerName())
            : QStringLiteral("Cannot print to %1").arg(m_printer.outputFileName());
        return false;
    }
    // The painter starts at the top left of the printable area.
    const QSizeF area = m_printer.pageLayout().paintRectPixels(m_printer.resolution()).size();
    QFont headingFont = textFont();
    headingFont.setPointSizeF(kHeadingPoints);
    const QFontMetricsF metrics(headingFont, &m_printer);
    const qreal band = metrics.height() * 2.5;
    const QRectF body(0, band, area.width(), area.height() - band);

    const std::unique_ptr<QTextDocument> doc = layout(record, &m_printer, body.size());
    m_pageCount = doc->pageCount();
    int first = 1;
    int last = m_pageCount;
    if (m_printer.printRange() == QPrinter::PageRange && m_printer.fromPage() > 0) {
        first = std::max(first, m_printer.fromPage());
        last = std::min(last, m_printer.toPage() > 0 ? m_printer.toPage() : last);
    }

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    for (int page = first; page <= last; ++page) {
        if (page > first)
            m_printer.newPage();
        painter.setFont(headingFont);
        painter.setPen(Qt::black);
        const QRectF heading(0, 0, area.width(), metrics.height());
        const QString number = QStringLiteral("Page %1 of %2").arg(page).arg(m_pageCount);
        const qreal side = metrics.horizontalAdvance(number) + metrics.height();
        painter.drawText(heading, Qt::AlignLeft | Qt::AlignVCenter, record.TIName);
        painter.drawText(heading, Qt::AlignRight | Qt::AlignVCenter, number);
        const QRectF middle = heading.adjusted(side, 0, -side, 0);
        painter.drawText(middle, Qt::AlignHCenter | Qt::AlignVCenter,
            metrics.elidedText(record.TITitle, Qt::ElideRight, middle.width()));
        const qreal rule = metrics.height() * 1.4;
        painter.drawLine(QPointF(0, rule), QPointF(area.width(), rule));

        painter.save();
        const qreal top = (page - 1) * body.height();
        painter.translate(body.left(), body.top() - top);
        painter.setClipRect(QRectF(0, top, body.width(), body.height()));
        // A line that starts where the next page does is that page's only: the
        // layout would draw it here too, hidden by the clip but in the file.
        context.clip = QRectF(0, top, body.width(), body.height() - 1);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return true;
}

#include "import/TIReader.h"

#include "host/LineScan.h"
#include "host/StringOps.h"
#include "import/DocumentReader.h"
#include "tidoc/TIFormat.h"

#include <array>
#include <utility>

TIReader::TIReader(DocumentReader& textFile, QString& inText, TIDocumentSink& sink, bool stripCR)
    : m_textFile(textFile)
    , m_inText(inText)
    , m_sink(sink)
    , m_stripCR(stripCR)
{
}

bool TIReader::failWith(const QString& reason)
{
    if (m_reason.isEmpty())
        m_reason = reason;
    return false;
}

bool TIReader::refused()
{
    m_sinkRefused = true;
    return false;
}

bool TIReader::getHeader()
{
    // Views into inText, read while the line is there: no copy of a part that is not kept.
    QStringView s1, s2, s3;
    QString& inText = m_inText;

    // Product line: "PRODUCT : name NUMBER : number".
    if (!getAline())
        return failWith(QStringLiteral("the file has no text"));
    host::match(inText, u"..:..:..", { &s1, &s2, &s3 });
    if (host::trimmedView(s1) != tidoc::kProduct) {
        m_sink.status(s1.toString());
        return failWith(QStringLiteral("the first line is not a PRODUCT line"));
    }
    const qsizetype number = s2.indexOf(tidoc::kNumber);
    if (number < 0) {
        m_sink.status(inText);
        return failWith(QStringLiteral("the product line has no NUMBER"));
    }
    const QString product = host::trimmedView(s2.first(number)).toString();
    const QString name = QStringLiteral("TI") + host::trimmedView(s3);
    if (name.size() <= 2) {
        m_sink.status(inText);
        return failWith(QStringLiteral("the product line has no document number"));
    }
    if (!m_sink.nameKnown(name))
        return refused();
    m_sink.headerField(TIField::TIProduct, product);

    // Version and system lines: "LABEL : value". A line that does not match
    // is missing its label: the label the captures held before is another.
    const auto missing
        = [this](QStringView label) { return failWith(QStringLiteral("the %1 line is missing").arg(label)); };
    const auto endsBefore
        = [this](QStringView label) { return failWith(QStringLiteral("the file ends before the %1 line").arg(label)); };
    for (const auto& [label, field] :
        { std::pair { tidoc::kVersion, TIField::TIVersion }, { tidoc::kOs, TIField::TIOS } }) {
        if (!getAline())
            return endsBefore(label);
        if (!host::match(inText, u"..:..", { &s1, &s2 }) || host::trimmedView(s1) != label)
            return missing(label);
        m_sink.headerField(field, host::trimmedView(s2).toString());
    }

    // Date line: "DATE : date PAGE : n/m". The pages come from the fraction
    // after PAGE, so that a date written with slashes does not take its place.
    if (!getAline())
        return endsBefore(tidoc::kDate);
    QStringView afterPage;
    static const QString datePattern = QStringLiteral("..:..%1..").arg(QStringView(tidoc::kPage));
    const bool dateLine = host::match(inText, datePattern, { &s1, &s2, &afterPage });
    if (!dateLine || host::trimmedView(s1) != tidoc::kDate) {
        if (!dateLine && host::trimmedView(inText).startsWith(tidoc::kDate))
            return failWith(QStringLiteral("the DATE line has no PAGE"));
        return missing(tidoc::kDate);
    }
    const QStringView dateText = host::trimmedView(s2);
    const QDate date = tidoc::date(dateText);
    if (!date.isValid())
        m_sink.status(dateText.toString());
    m_sink.headerDate(date);
    // "PAGE : 1/2/3" is page 3: the count follows the last slash.
    QString pages;
    if (const qsizetype slash = afterPage.lastIndexOf(u'/'); slash >= 0)
        pages = host::trimmedView(afterPage.sliced(slash + 1)).toString();
    m_sink.headerField(TIField::TIPages, pages);

    if (!getAline())
        return endsBefore(tidoc::kTitle);
    if (!host::match(inText, u"..:..", { &s1, &s2 }) || !host::trimmedView(s1).startsWith(tidoc::kTitle))
        return missing(tidoc::kTitle);
    m_sink.headerField(TIField::TITitle, host::trimmedView(s2).toString());
    return true;
}

bool TIReader::getOptions()
{
    static constexpr std::array<TIField, 3> fields { TIField::TIAudience, TIField::TIPreReqs, TIField::TIPurpose };
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!getAsection(tidoc::kSectionNames[i], fields[i]))
            return !m_sinkRefused;
    }
    return true;
}

bool TIReader::getAsection(QStringView name, TIField field)
{
    QString& inText = m_inText;
    m_sinkRefused = false;
    if (!getAline())
        return false;
    QString firstLine;
    {
        const QString s1 = trimall(inText);
        const qsizetype at = s1.indexOf(name);
        if (at < 0) {
            m_sink.status(QStringLiteral("not found section ") + name + u' ' + s1);
            return false;
        }
        // Text on the label line after the name (and a colon) is the section's first line.
        QStringView rest = host::trimmedView(QStringView(s1).sliced(at + name.size()));
        if (rest.startsWith(u':'))
            rest = host::trimmedView(rest.sliced(1));
        firstLine = rest.toString();
    }
    if (!firstLine.isEmpty())
        inText = firstLine;
    else if (!getAline())
        return false;

    if (!m_sink.textBegins(field))
        return refused();
    // The bytes of inText while it is a line read here and ASCII, as in getBody.
    QByteArrayView ascii;
    for (bool first = true; !host::isBlank(inText); first = false) {
        // Stripped, the lines are joined by one space, so that the words at
        // either side of a line end stay apart.
        if ((m_stripCR && !first && !m_sink.text(u" ", QLatin1StringView(" "), false)) || !writeAline(ascii))
            return refused();
        // Input ending inside the section keeps the text read so far.
        if (!m_textFile.readline(inText, ascii))
            break;
    }
    return m_sink.textEnds() || refused();
}

bool TIReader::getBody()
{
    QString& inText = m_inText;
    m_sinkRefused = false;
    if (!m_sink.textBegins(TIField::TIText))
        return refused();
    // The bytes of inText while it is a line read here and ASCII; the line
    // left by the step before has none.
    QByteArrayView ascii;
    for (;;) {
        const QStringView trimmed = host::trimmedView(inText);
        if (!trimmed.isEmpty() && !tidoc::isPageHeader(trimmed)) {
            const QLatin1StringView bytes = ascii.isEmpty()
                ? QLatin1StringView()
                : QLatin1StringView(ascii.sliced(trimmed.data() - inText.constData(), trimmed.size()));
            if (!m_sink.bodyLine(trimmed, bytes, !m_stripCR))
                return refused();
        }
        const bool more = m_textFile.readline(inText, ascii);
        m_sink.status(inText);
        if (!more)
            break;
    }
    return m_sink.textEnds() || refused();
}

bool TIReader::getAline()
{
    QString& inText = m_inText;
    // Emptied, not freed: the next line is read into the same buffer.
    linescan::clearLine(inText);
    while (host::isBlank(inText)) {
        if (!m_textFile.readline(inText)) {
            linescan::clearLine(inText);
            break;
        }
        inText = trimall(inText);
    }
    return !host::isBlank(inText);
}

QString TIReader::trimall(const QString& text)
{
    // One copy at most, not one for each end.
    const QStringView trimmed = host::trimmedView(text);
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

bool TIReader::writeAline(QByteArrayView ascii)
{
    if (m_stripCR) {
        const QStringView trimmed = host::trimmedView(m_inText);
        const QLatin1StringView bytes = ascii.isEmpty()
            ? QLatin1StringView()
            : QLatin1StringView(ascii.sliced(trimmed.data() - m_inText.constData(), trimmed.size()));
        return m_sink.text(trimmed, bytes, false);
    }
    return m_sink.text(m_inText, QLatin1StringView(ascii), true);
}

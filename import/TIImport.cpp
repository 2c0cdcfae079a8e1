#include "import/TIImport.h"

#include "host/CodePage.h"
#include "host/FileName.h"
#include "host/FileReason.h"
#include "host/HostUi.h"
#include "host/StringOps.h"
#include "table/TIList.h"
#include "tidoc/TIFormat.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <utility>

namespace {

const QString yes = QStringLiteral("Yes");
const QString tempName = QStringLiteral("tempMemo.txt");
// The code page of TILIST.DB.
constexpr int kTableCodePage = 1252;

// The reason line of a document whose text the table could not keep whole:
// the title or product stored cut, then the characters that became "?". The
// short version, system and pages fields are cut often ("Windows 3.1") and
// lose little.
QString storedNote(
    const std::array<bool, TIFieldCount>& cut, const std::array<qsizetype, TIFieldCount>& replaced, int codePage)
{
    QStringList notes;
    for (const TIField field : { TIField::TITitle, TIField::TIProduct }) {
        const TIFieldInfo& info = tiFields()[size_t(field)];
        if (cut[size_t(field)])
            notes.append(QStringLiteral("%1 was cut to %2 characters").arg(QLatin1String(info.name)).arg(info.size));
    }
    QStringList parts;
    for (size_t i = 0; i < replaced.size(); ++i) {
        if (replaced[i])
            parts.append(QStringLiteral("%1 in %2").arg(replaced[i]).arg(QLatin1String(tiFields()[i].name)));
    }
    if (!parts.isEmpty())
        notes.append(QStringLiteral("characters code page %1 cannot hold became \"?\": ").arg(codePage)
            + parts.join(QStringLiteral(", ")));
    return notes.join(QStringLiteral("; "));
}

QString tooLongForAMemo(TIField field, qint64 bytes)
{
    return QStringLiteral("the text of %1 is too long for a memo (%2 bytes, at most %3)")
        .arg(QLatin1String(tiFields()[size_t(field)].name))
        .arg(bytes)
        .arg(TIList::maxMemoBytes());
}

} // namespace

TIImport::TIImport(ImportState& state, TIList& table, HostUi& ui, QString workingDirectory)
    : m_state(state)
    , m_table(table)
    , m_ui(ui)
    , m_tempPath(QDir(workingDirectory).filePath(QStringLiteral("tempMemo.txt")))
{
    // Refused unread: it could only fail once read whole.
    m_state.textFile.setSizeLimit(TIList::maxMemoBytes());
}

bool TIImport::failWith(const QString& reason)
{
    if (m_reason.isEmpty())
        m_reason = reason;
    return false;
}

bool TIImport::tempFailure(const QString& what)
{
    m_tempFailed = true;
    return failWith(what + u' ' + tempName + u": " + m_state.tempFile.errorReason());
}

QString TIImport::storedName(const QString& name)
{
    QByteArray bytes = codepage::encode(kTableCodePage, name);
    // A NUL would end the name in the table.
    bytes.replace('\0', '?');
    return codepage::decode(kTableCodePage, bytes);
}

bool TIImport::ImportTI(const QString& fileName)
{
    bool failed = false;
    m_name.clear();
    m_reason.clear();
    m_tempFailed = false;
    m_endsRun = false;

    const bool opened = m_state.textFile.open(fileName, QStringLiteral("r"));
    if (!opened) {
        // The file's size tells that its text cannot fit: refused unread.
        failWith(m_state.textFile.tooLarge() ? tooLongForAMemo(TIField::TIText, m_state.textFile.fileSize())
                                             : m_state.textFile.errorReason());
        failed = true;
    } else if (!getHeader()) {
        failed = !m_state.duplicate;
    } else if (!getOptions() || !getBody()) {
        failed = true;
    }
    if (opened) {
        // The text ended where the disk failed, not where the document does:
        // that is the reason, whatever the steps made of the text they had.
        if (const QString readError = m_state.textFile.readError(); !readError.isEmpty() && !m_state.duplicate) {
            m_reason = readError;
            failed = true;
        }
        m_state.textFile.close();
    }

    if (!failed) {
        if (m_state.duplicate) {
            // Releases the existing record the search made current.
            m_table.unlockRecord();
            return true;
        }
        const QString note = storedNote(m_table.cutFields(), m_table.replacedCharacters(), m_table.textCodePage());
        // Counted only once stored: a record the table could not keep is no import.
        if (m_table.unlockRecord()) {
            m_state.note = note;
            m_state.resultArray.append(m_name + QStringLiteral(": Imported"));
            m_state.resultReasons.append(note);
            ++m_state.importCount;
            return true;
        }
        failWith(m_table.lastError());
    }

    m_table.canceledit();
    ++m_state.failCount;
    QString path = m_state.fs.fullname();
    if (path.isEmpty())
        path = QFileInfo(fileName).absoluteFilePath();
    if (m_reason.isEmpty())
        m_reason = QStringLiteral("the document could not be imported");
    // Past the limit, every later document would fail the same way.
    if (host::reachedFileSizeLimit(m_reason))
        m_endsRun = true;
    m_state.resultArray.prepend(host::displayFileName(path) + QStringLiteral(": failed"));
    m_state.resultReasons.prepend(m_reason);
    return false;
}

bool TIImport::addArecord(const QString& newName)
{
    const bool found = m_table.locate(QStringLiteral("tiname"), newName);
    // Not found is not known: inserting could store the document twice.
    if (!found && !m_table.locateError().isEmpty()) {
        m_endsRun = true;
        return failWith(m_table.locateError());
    }
    if (found) {
        m_ui.message(
            { QStringLiteral("Entry already exists"), newName + QStringLiteral(" entry already exists in file") });
        m_state.duplicate = true;
        ++m_state.skipCount;
        // locate matched the name exactly, so it is the current record's TIName;
        // reading that record back would cost a disk read per skipped file.
        m_state.resultArray.prepend(newName + QStringLiteral(": Skipped, Already exists"));
        m_state.resultReasons.prepend(QString());
        return false;
    }
    m_table.edit();
    if (!m_table.insertRecord())
        return failWith(m_table.lastError());
    m_table.assign(TIField::TIName, newName);
    return true;
}

bool TIImport::getHeader()
{
    QString s1, s2, s3;
    QString& inText = m_state.inText;
    m_table.edit();

    // Product line: "PRODUCT : name NUMBER : number".
    if (!getAline())
        return failWith(QStringLiteral("the file has no text"));
    host::match(inText, u"..:..:..", { &s1, &s2, &s3 });
    if (trimall(s1) != tidoc::kProduct) {
        m_ui.message(s1);
        return failWith(QStringLiteral("the first line is not a PRODUCT line"));
    }
    const qsizetype number = s2.indexOf(tidoc::kNumber);
    if (number < 0) {
        m_ui.message(inText);
        return failWith(QStringLiteral("the product line has no NUMBER"));
    }
    s2 = trimall(s2.left(number));
    s3 = QStringLiteral("TI") + trimall(s3);
    if (s3.size() <= 2) {
        m_ui.message(inText);
        return failWith(QStringLiteral("the product line has no document number"));
    }
    // A longer name would be cut to the field and merge distinct documents.
    if (s3.size() > nameSize) {
        m_ui.message(inText);
        return failWith(QStringLiteral("the name %1 is longer than %2 characters").arg(s3).arg(nameSize));
    }
    // Stored with '?' in it, the name would never be found again, and the
    // document imported anew on every run.
    if (const QString stored = storedName(s3); stored != s3) {
        m_ui.message(inText);
        return failWith(QStringLiteral("the name %1 cannot be stored in code page %2").arg(stored).arg(kTableCodePage));
    }
    if (!addArecord(s3))
        return false;
    m_name = s3;
    m_table.assign(TIField::TIProduct, s2);

    // Version and system lines: "LABEL : value". The captures carry over from
    // line to line, as a failed match leaves them.
    const auto missing
        = [this](QStringView label) { return failWith(QStringLiteral("the %1 line is missing").arg(label)); };
    const auto endsBefore
        = [this](QStringView label) { return failWith(QStringLiteral("the file ends before the %1 line").arg(label)); };
    for (const auto& [label, field] :
        { std::pair { tidoc::kVersion, TIField::TIVersion }, { tidoc::kOs, TIField::TIOS } }) {
        if (!getAline())
            return endsBefore(label);
        host::match(inText, u"..:..", { &s1, &s2 });
        if (trimall(s1) != label)
            return missing(label);
        m_table.assign(field, trimall(s2));
    }

    // Date line: "DATE : date PAGE : n/m". The pages come from the fraction
    // after PAGE, so that a date written with slashes does not take its place.
    if (!getAline())
        return endsBefore(tidoc::kDate);
    QString afterPage;
    static const QString datePattern = QStringLiteral("..:..%1..").arg(QStringView(tidoc::kPage));
    const bool dateLine = host::match(inText, datePattern, { &s1, &s2, &afterPage });
    if (trimall(s1) != tidoc::kDate) {
        if (!dateLine && host::trimmedView(inText).startsWith(tidoc::kDate))
            return failWith(QStringLiteral("the DATE line has no PAGE"));
        return missing(tidoc::kDate);
    }
    const QString dateText = trimall(s2);
    const QDate date = tidoc::date(dateText);
    if (!date.isValid())
        m_ui.message(dateText);
    m_table.assign(TIField::TIDate, date);
    // "PAGE : 1/2/3" is page 3: the count follows the last slash.
    QString pages;
    if (const qsizetype slash = afterPage.lastIndexOf(u'/'); slash >= 0)
        pages = trimall(afterPage.sliced(slash + 1));
    m_table.assign(TIField::TIPages, pages);

    if (!getAline())
        return endsBefore(tidoc::kTitle);
    host::match(inText, u"..:..", { &s1, &s2 });
    s1 = trimall(s1);
    if (!s1.startsWith(tidoc::kTitle))
        return missing(tidoc::kTitle);
    m_table.assign(TIField::TITitle, trimall(s2));
    return true;
}

bool TIImport::readBack(TIField field)
{
    // Kept as the table stores it: a body is not made into text and back.
    QByteArray memo;
    qsizetype replaced = 0;
    if (!m_state.tempFile.readBack(m_tempPath, m_table.textCodePage(), memo, replaced))
        return failWith(QStringLiteral("cannot read %1 back: %2").arg(tempName, m_state.tempFile.errorReason()));
    // The file's size did not tell: its lines took more room as text than in the file.
    if (memo.size() > TIList::maxMemoBytes())
        return failWith(tooLongForAMemo(field, memo.size()));
    m_table.assignEncoded(field, std::move(memo), replaced);
    return true;
}

bool TIImport::getOptions()
{
    static const std::array<std::pair<QString, TIField>, 3> sections { {
        { tidoc::kSectionNames[0].toString(), TIField::TIAudience },
        { tidoc::kSectionNames[1].toString(), TIField::TIPreReqs },
        { tidoc::kSectionNames[2].toString(), TIField::TIPurpose },
    } };
    for (const auto& [name, field] : sections) {
        if (!getAsection(name))
            return !m_tempFailed;
        if (!readBack(field))
            return false;
    }
    return true;
}

bool TIImport::getAsection(const QString& name)
{
    QString& inText = m_state.inText;
    m_tempFailed = false;
    if (!getAline())
        return false;
    QString firstLine;
    {
        const QString s1 = trimall(inText);
        const qsizetype at = s1.indexOf(name);
        if (at < 0) {
            m_ui.message(QStringLiteral("not found section ") + name + u' ' + s1);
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

    // A failed temp file must fail the document: the stale text of an earlier
    // one would be read back into this record.
    if (!m_state.tempFile.open(m_tempPath, QStringLiteral("nw")))
        return tempFailure(QStringLiteral("cannot create"));
    const bool strip = m_state.stripCR == yes;
    for (bool first = true; !host::isBlank(inText); first = false) {
        // Stripped, the lines are joined by one space, so that the words at
        // either side of a line end stay apart.
        if ((strip && !first && !m_state.tempFile.writestring(u" ")) || !writeAline()) {
            tempFailure(QStringLiteral("cannot write"));
            m_state.tempFile.close();
            return false;
        }
        // Input ending inside the section keeps the text read so far.
        if (!m_state.textFile.readline(inText))
            break;
    }
    if (!m_state.tempFile.close())
        return tempFailure(QStringLiteral("cannot write"));
    return true;
}

bool TIImport::getBody()
{
    QString& inText = m_state.inText;
    m_tempFailed = false;
    // Compared once per body, not once per line.
    m_stripCR = m_state.stripCR == yes;
    if (!m_state.tempFile.open(m_tempPath, QStringLiteral("nw")))
        return tempFailure(QStringLiteral("cannot create"));
    for (;;) {
        const QStringView trimmed = host::trimmedView(inText);
        if (!trimmed.isEmpty() && !tidoc::isPageHeader(trimmed)) {
            // The trimmed line and its space go out as they are, without being
            // put together in inText first: the next readline replaces it anyway.
            if (!writeAline(trimmed)) {
                tempFailure(QStringLiteral("cannot write"));
                m_state.tempFile.close();
                return false;
            }
        }
        const bool more = m_state.textFile.readline(inText);
        m_ui.message(inText);
        if (!more)
            break;
    }
    if (!m_state.tempFile.close())
        return tempFailure(QStringLiteral("cannot write"));
    return readBack(TIField::TIText);
}

bool TIImport::getAline()
{
    QString& inText = m_state.inText;
    inText.clear();
    while (host::isBlank(inText)) {
        if (!m_state.textFile.readline(inText)) {
            inText.clear();
            break;
        }
        inText = trimall(inText);
    }
    return !host::isBlank(inText);
}

QString TIImport::trimall(const QString& text)
{
    return host::ltrim(host::rtrim(text));
}

bool TIImport::writeAline()
{
    if (m_state.stripCR == yes)
        return m_state.tempFile.writestring(host::trimmedView(m_state.inText));
    return m_state.tempFile.writeline(m_state.inText);
}

bool TIImport::writeAline(QStringView trimmed)
{
    if (!m_state.tempFile.writestring(trimmed))
        return false;
    if (m_stripCR)
        return m_state.tempFile.writestring(u" ");
    return m_state.tempFile.writeline(u" ");
}

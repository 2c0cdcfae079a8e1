#include "import/TIImport.h"

#include "import/TIReader.h"

#include "host/CodePage.h"
#include "host/FileName.h"
#include "host/HostUi.h"
#include "table/TIList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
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

bool TIImport::failWith(const QString& reason, bool sizeLimit)
{
    if (m_reason.isEmpty()) {
        m_reason = reason;
        m_sizeLimit = sizeLimit;
    }
    return false;
}

bool TIImport::tableFailure()
{
    return failWith(m_table.lastError(), m_table.lastErrorKind() == ErrorKind::FileSizeLimit);
}

bool TIImport::tempFailure(const QString& what)
{
    return failWith(
        what + u' ' + tempName + u": " + m_state.tempFile.errorReason(), m_state.tempFile.reachedFileSizeLimit());
}

QString TIImport::storedName(const QString& name)
{
    // ASCII without NUL is stored as it is: every name the product line gives, nearly.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; }))
        return name;
    QByteArray bytes = codepage::encode(kTableCodePage, name);
    // A NUL would end the name in the table.
    bytes.replace('\0', '?');
    return codepage::decode(kTableCodePage, bytes);
}

bool TIImport::ImportTI(const QString& fileName)
{
    return importOpened(fileName, m_state.textFile.open(fileName, QStringLiteral("r")));
}

bool TIImport::ImportTI(const QString& fileName, ReadDocument document)
{
    return importOpened(fileName, m_state.textFile.open(std::move(document)));
}

bool TIImport::importOpened(const QString& fileName, bool opened)
{
    bool failed = false;
    m_name.clear();
    m_reason.clear();
    m_sizeLimit = false;
    m_endsRun = false;

    TIReader reader(m_state.textFile, m_state.inText, *this, m_state.stripCR == yes);
    if (!opened) {
        // The file's size tells that its text cannot fit: refused unread.
        failWith(m_state.textFile.tooLarge() ? tooLongForAMemo(TIField::TIText, m_state.textFile.fileSize())
                                             : m_state.textFile.errorReason());
        failed = true;
    } else {
        // Edit mode before the first line is read, as the header step starts.
        m_table.edit();
        if (!reader.getHeader())
            failed = !m_state.duplicate;
        else if (!reader.getOptions() || !reader.getBody())
            failed = true;
        // The table's and tempMemo.txt's reasons come first: they stopped the reader.
        failWith(reader.failureReason());
    }
    if (opened) {
        // The text ended where the disk failed, not where the document does:
        // that is the reason, whatever the steps made of the text they had.
        if (const QString readError = m_state.textFile.readError(); !readError.isEmpty() && !m_state.duplicate) {
            m_reason = readError;
            m_sizeLimit = false;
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
        tableFailure();
    }

    m_table.canceledit();
    ++m_state.failCount;
    QString path = m_state.fs.fullname();
    if (path.isEmpty())
        path = QFileInfo(fileName).absoluteFilePath();
    if (m_reason.isEmpty())
        m_reason = QStringLiteral("the document could not be imported");
    // Past the limit, every later document would fail the same way.
    if (m_sizeLimit)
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
        return tableFailure();
    m_table.assign(TIField::TIName, newName);
    return true;
}

bool TIImport::nameKnown(const QString& name)
{
    // A longer name would be cut to the field and merge distinct documents.
    if (name.size() > nameSize) {
        m_ui.message(m_state.inText);
        return failWith(QStringLiteral("the name %1 is longer than %2 characters").arg(name).arg(nameSize));
    }
    // Stored with '?' in it, the name would never be found again, and the
    // document imported anew on every run.
    if (const QString stored = storedName(name); stored != name) {
        m_ui.message(m_state.inText);
        return failWith(QStringLiteral("the name %1 cannot be stored in code page %2").arg(stored).arg(kTableCodePage));
    }
    if (!addArecord(name))
        return false;
    m_name = name;
    return true;
}

void TIImport::headerField(TIField field, const QString& value)
{
    m_table.assign(field, value);
}

void TIImport::headerDate(const QDate& date)
{
    m_table.assign(TIField::TIDate, date);
}

void TIImport::status(const QString& text)
{
    m_ui.message(text);
}

bool TIImport::textBegins(TIField field)
{
    m_textField = field;
    // A failed temp file must fail the document: the stale text of an earlier
    // one would be read back into this record.
    if (!m_state.tempFile.open(m_tempPath, QStringLiteral("nw")))
        return tempFailure(QStringLiteral("cannot create"));
    return true;
}

bool TIImport::text(QStringView piece, QLatin1StringView ascii, bool lineEnd)
{
    const QByteArrayView after = lineEnd ? QByteArrayView("\r\n") : QByteArrayView();
    if (ascii.isEmpty() ? m_state.tempFile.write(piece, after) : m_state.tempFile.writeAscii(ascii, after))
        return true;
    tempFailure(QStringLiteral("cannot write"));
    m_state.tempFile.close();
    return false;
}

bool TIImport::bodyLine(QStringView trimmed, QLatin1StringView ascii, bool lineEnd)
{
    const QByteArrayView after = lineEnd ? QByteArrayView(" \r\n") : QByteArrayView(" ");
    if (ascii.isEmpty() ? m_state.tempFile.write(trimmed, after) : m_state.tempFile.writeAscii(ascii, after))
        return true;
    tempFailure(QStringLiteral("cannot write"));
    m_state.tempFile.close();
    return false;
}

bool TIImport::textEnds()
{
    if (!m_state.tempFile.close())
        return tempFailure(QStringLiteral("cannot write"));
    return readBack(m_textField);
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

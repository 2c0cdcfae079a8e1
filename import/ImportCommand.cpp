#include "import/ImportCommand.h"

#include "host/FileName.h"
#include "host/HostUi.h"
#include "import/DocumentPrefetcher.h"
#include "table/TIList.h"

#include <QDir>

#include <vector>

namespace {

const QString yes = QStringLiteral("Yes");

} // namespace

ImportCommand::ImportCommand(TIList& table, HostUi& ui, QString workingDirectory)
    : m_table(table)
    , m_ui(ui)
    , m_workingDirectory(std::move(workingDirectory))
    , m_import(m_state, table, ui, m_workingDirectory)
{
    m_state.fs.setWorkingDirectory(m_workingDirectory);
}

QString ImportCommand::totalsTitle() const
{
    return QStringLiteral("Files:") + QString::number(m_fileCount) + QStringLiteral("  Imports:")
        + QString::number(m_state.importCount) + QStringLiteral("  Fails:") + QString::number(m_state.failCount)
        + QStringLiteral("  Skips:") + QString::number(m_state.skipCount);
}

ImportOptions ImportCommand::askOptions()
{
    // Enter, Enter: the line ends as last time, and a run that goes to the end unattended.
    ImportOptions asked;
    asked.stripCRLF = m_ui.msgQuestionWithDefault(QStringLiteral("Strip CR/LF"),
                          QStringLiteral("Do you want CR/LF's stripped so text is full width (unformatted)?"),
                          m_state.stripCR == yes ? HostUi::DefaultAnswer::Yes : HostUi::DefaultAnswer::No)
        == yes;
    asked.confirmEachFile = m_ui.msgQuestionWithDefault(QStringLiteral("Confirm Each File"),
                                QStringLiteral("Do you want to confirm each file before import (allows Cancel, "
                                               "else will run till finished)?"),
                                HostUi::DefaultAnswer::No)
        == yes;
    return asked;
}

void ImportCommand::setLastStripAnswer(bool strip)
{
    m_state.stripCR = strip ? yes : QStringLiteral("No");
}

void ImportCommand::pushButton()
{
    startRun();
    const QStringList filespecs
        = m_ui.viewPatterns(QString::fromLatin1(defaultFilespec), QStringLiteral("Enter Full Path and Filespec"));
    const bool matched = importAll(filespecs, [this] { return askOptions(); }, { false, true });
    m_ui.patternsMatched(matched);
    endRun(matched);
    reportMisses();
    stopOnSyncFailure();
}

bool ImportCommand::run(const QStringList& filespecs, const ImportOptions& options)
{
    startRun();
    const bool matched = importAll(filespecs, [&options] { return options; }, {});
    endRun(matched);
    return matched;
}

bool ImportCommand::runAsking(const QStringList& paths)
{
    startRun();
    const bool matched = importAll(paths, [this] { return askOptions(); }, { true, true });
    endRun(matched);
    reportMisses();
    stopOnSyncFailure();
    return matched;
}

void ImportCommand::setReadFunction(ReadFunction read)
{
    m_read = std::move(read);
    m_state.textFile.setReadFunction(m_read);
}

void ImportCommand::startRun()
{
    m_state.importCount = 0;
    m_state.failCount = 0;
    m_state.skipCount = 0;
    m_fileCount = 0;
    m_matchCount = 0;
    m_misses.clear();
    m_stopped = false;
    m_state.resultArray.clear();
    m_state.resultReasons.clear();
    m_syncFailure.clear();
    m_runFailure.clear();
    m_uncommitted = 0;
    m_uncommittedImports.clear();
    m_sinceCommit.start();
}

QStringList ImportCommand::ownFiles() const
{
    const QString table = m_table.path();
    const QString base = table.left(table.lastIndexOf(u'.'));
    return { table, base + QStringLiteral(".MB"), base + QStringLiteral(".mb"), m_import.tempPath() };
}

bool ImportCommand::importAll(
    const QStringList& filespecs, const std::function<ImportOptions()>& options, const Given& given)
{
    // Every pattern is searched before the first file is taken up, so that the
    // progress knows the whole count; a directory is read once for all of them.
    FileSystem& fs = m_state.fs;
    fs.setExcluded(ownFiles());
    fs.keepListings(true);
    std::vector<FileSystem> searches;
    searches.reserve(size_t(filespecs.size()));
    qint64 matchCount = 0;
    for (const QString& filespec : filespecs) {
        FileSystem search = fs;
        if (given.literal)
            search.findPath(filespec);
        else
            search.findfirst(filespec);
        matchCount += search.matchCount();
        searches.push_back(std::move(search));
    }
    fs.keepListings(false);
    QStringList order;
    for (const FileSystem& search : searches)
        order += search.matches();
    m_matchCount = matchCount;
    DocumentPrefetcher prefetch(std::move(order), TIList::maxMemoBytes(), m_pipelined, m_read);

    bool matched = false;
    bool confirm = false;
    for (qsizetype i = 0; i < filespecs.size(); ++i) {
        const QString& filespec = filespecs[i];
        fs = std::move(searches[size_t(i)]);
        bool gotaFile = fs.matchCount() > 0;
        if (!gotaFile) {
            // Only a search that could look says that nothing is there.
            const bool unreadable = !fs.error().isEmpty();
            const QString why = unreadable
                ? fs.error()
                : QStringLiteral("No files found matching ") + host::displayFileName(filespec);
            // One of several names: told with the others after the run, which does not wait for it.
            if (given.missesAfterResults && filespecs.size() > 1)
                m_misses.append(why);
            else
                m_ui.msgStop(unreadable ? QStringLiteral("Import TI's") : QStringLiteral("No Files"), why);
            continue;
        }
        if (!matched) {
            matched = true;
            const ImportOptions chosen = options();
            m_state.stripCR = chosen.stripCRLF ? yes : QStringLiteral("No");
            confirm = chosen.confirmEachFile;
        }
        while (gotaFile) {
            if (m_stopRequested && m_stopRequested()) {
                m_stopped = true;
                return true;
            }
            ++m_fileCount;
            m_state.duplicate = false;
            m_state.note.clear();
            const QString path = fs.fullname();
            // Most documents of a rerun are skipped without a word of their path.
            const QString shown = m_progress || confirm ? host::displayFileName(path) : QString();
            if (m_progress)
                m_progress(m_fileCount, matchCount, shown);
            // Read ahead, it may be, but stored only once its answer is in.
            ReadDocument document = prefetch.take(path);
            bool wanted = true;
            if (confirm) {
                const QString answer = m_ui.msgYesNoCancel(
                    QStringLiteral("Confirm Import"), QStringLiteral("Import ") + shown + QStringLiteral(" ?"));
                if (answer == u"Cancel") {
                    --m_fileCount;
                    return true;
                }
                wanted = answer == yes;
            }
            if (wanted) {
                importOne(path, std::move(document));
                // A rerun skips what it finds: then the head is all it needs of each file.
                prefetch.setWantedWhole(!m_state.duplicate);
                if (m_import.endsRun()) {
                    m_runFailure = QStringLiteral("the import stopped: ") + m_import.failureReason();
                    return true;
                }
                commitIfDue();
                // A disk that failed a commit may have lost what it held: the run ends.
                if (!m_syncFailure.isEmpty())
                    return true;
            }
            gotaFile = fs.findnext();
        }
    }
    return matched;
}

void ImportCommand::commitIfDue()
{
    ++m_uncommitted;
    if (m_uncommitted < m_commitDocuments && m_sinceCommit.elapsed() < m_commitInterval)
        return;
    commit();
    m_uncommitted = 0;
    m_sinceCommit.start();
}

void ImportCommand::commit()
{
    if (const Status synced = m_table.sync(); !synced) {
        m_syncFailure = QStringLiteral("TILIST.DB may not be on disk: ") + synced.error();
        failUncommitted();
    }
    m_uncommittedImports.clear();
}

void ImportCommand::failUncommitted()
{
    // Their records may never have reached the disk: no line may say they are
    // stored. Their "Imported" lines are the last ones, in the order of import.
    const qsizetype n = m_uncommittedImports.size();
    m_state.resultArray.resize(m_state.resultArray.size() - n);
    m_state.resultReasons.resize(m_state.resultReasons.size() - n);
    for (const QString& shown : std::as_const(m_uncommittedImports)) {
        m_state.resultArray.prepend(shown + QStringLiteral(": failed"));
        m_state.resultReasons.prepend(m_syncFailure);
    }
    m_state.importCount -= n;
    m_state.failCount += n;
}

void ImportCommand::tellRepair()
{
    // The first write mended what an interrupted one had left: said once.
    if (m_repairTold || m_table.repairNote().isEmpty())
        return;
    m_repairTold = true;
    const QString table = host::displayFileName(m_table.path());
    if (m_report)
        m_report(table, m_table.repairNote());
    else
        m_ui.message(m_table.repairNote());
}

void ImportCommand::importOne(const QString& path, ReadDocument document)
{
    const qint64 imports = m_state.importCount;
    const bool imported = m_import.ImportTI(path, std::move(document));
    if (m_state.importCount > imports)
        m_uncommittedImports.append(host::displayFileName(path));
    tellRepair();
    if (!imported) {
        if (m_failed)
            m_failed(host::displayFileName(path), m_import.failureReason());
    } else if (!m_state.note.isEmpty() && m_report) {
        m_report(host::displayFileName(path), m_state.note);
    }
}

void ImportCommand::reportMisses()
{
    if (!m_misses.isEmpty())
        m_ui.view(m_misses, QStringLiteral("No Files"));
}

void ImportCommand::stopOnSyncFailure()
{
    if (!m_runFailure.isEmpty())
        m_ui.msgStop(QStringLiteral("Import TI's"), m_runFailure);
    if (!m_syncFailure.isEmpty())
        m_ui.msgStop(QStringLiteral("Import TI's"), m_syncFailure);
}

void ImportCommand::endRun(bool matched)
{
    // What the run stored is only safe once committed: a failed commit fails the run.
    if (m_syncFailure.isEmpty()) {
        commit();
        tellRepair();
    }
    if (matched)
        m_ui.viewResults(m_state.resultArray, m_state.resultReasons, totalsTitle());
    if (m_reloadTitles)
        m_reloadTitles();
}

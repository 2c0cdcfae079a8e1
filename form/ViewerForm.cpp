#include "form/ViewerForm.h"

#include "form/ImportRunner.h"
#include "import/ImportCommand.h"
#include "host/qt/QtHostUi.h"
#include "table/TIList.h"
#include "form/TitleList.h"
#include "form/TwipScale.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QColor formGrey(192, 192, 192);

// Frames are drawn by the style sheet so that they are exactly one pixel.
const char* const formStyle = "QLineEdit, QPlainTextEdit, QFrame#InfoBox {"
                              " background-color: rgb(192, 192, 192); border: 1px solid black; }"
                              "QLineEdit { padding: 0px 1px; }"
                              "QPlainTextEdit { padding-left: 2px; }"
                              "QComboBox#TiTitleList { combobox-popup: 0; }";

QFont arial(int points, bool bold)
{
    QFont f(QStringLiteral("Arial"), points, bold ? QFont::Bold : QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// "Small Fonts" exists on no Linux system, and what fontconfig offers for it is
// too wide for the labels' boxes; the sans that stands for Arial fits them.
QFont smallFonts()
{
    QFont f(QStringLiteral("Liberation Sans"), 6, QFont::Bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

TwipScale screenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return TwipScale();
    return TwipScale(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
}

QWidget* page(const char* name, const TwipScale& scale)
{
    auto* p = new QWidget;
    p->setObjectName(QLatin1String(name));
    p->setFixedSize(scale.x(8970), scale.y(5565));
    QPalette palette = p->palette();
    palette.setColor(QPalette::Window, formGrey);
    palette.setColor(QPalette::Button, formGrey);
    p->setPalette(palette);
    p->setAutoFillBackground(true);
    return p;
}

void place(QWidget* w, const char* name, const QRect& rect, const QFont& font)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(rect);
    w->setFont(font);
}

QLineEdit* field(QWidget* parent, const char* name, const QRect& rect, const QFont& font)
{
    auto* f = new QLineEdit(parent);
    place(f, name, rect, font);
    // Nothing typed into a field is stored: the fields are for reading.
    f->setReadOnly(true);
    return f;
}

QPlainTextEdit* memo(QWidget* parent, const char* name, const QRect& rect, const QFont& font)
{
    auto* m = new QPlainTextEdit(parent);
    place(m, name, rect, font);
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The design's memo boxes hold two lines with little to spare.
    m->document()->setDocumentMargin(1);
    return m;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& rect, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    place(l, name, rect, font);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& rect, const QFont& font)
{
    auto* b = new QPushButton(text, parent);
    place(b, name, rect, font);
    b->setAutoDefault(false);
    return b;
}

void showValue(QLineEdit* field, const QString& text)
{
    if (field->text() != text) {
        field->setText(text);
        field->setCursorPosition(0);
    }
}

void showValue(QPlainTextEdit* memo, const QString& text)
{
    if (memo->toPlainText() != text)
        memo->setPlainText(text);
}

QString aboutText()
{
    return QStringLiteral("TI List keeps TI documents, the technical information text files, in the table "
                          "TILIST.DB and shows them one at a time. Pick a title from the list to go to that TI.\n\n"
                          "Import TI's asks for a full path with a wildcard pattern, for example\n"
                          "    c:\\download\\pw4ti\\ti*.asc\n"
                          "and imports every matching file that is not in the table yet.\n\n"
                          "Empty TI.DB deletes all TI's from the table, after asking.\n\n"
                          "Page 2 View shows the text of the TI larger; ^ comes back.\n\n"
                          "The right mouse button on the form shows this box too.");
}

} // namespace

ViewerForm::ViewerForm(TIList& table, QString workingDirectory, QWidget* parent)
    : QMainWindow(parent)
    , m_table(table)
    , m_workingDirectory(std::move(workingDirectory))
{
    setObjectName(QStringLiteral("TIListForm"));
    setWindowTitle(QStringLiteral("TI List — ") + m_table.path());

    const TwipScale scale = screenScale();
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("Pages"));
    m_pages->setStyleSheet(QLatin1String(formStyle));
    buildPage1(scale);
    buildPage2(scale);
    m_pages->addWidget(m_page1);
    m_pages->addWidget(m_page2);
    m_pages->setFixedSize(m_page1->size());
    setCentralWidget(m_pages);
    statusBar()->setSizeGripEnabled(false);

    m_ui = new QtHostUi(this, statusBar());
    m_ui->setParent(this);
    m_runner = new ImportRunner(*this, m_table, *m_ui, statusBar(), m_workingDirectory);
    setAcceptDrops(true);

    m_infoTimer.setSingleShot(true);
    m_infoTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait early
    connect(&m_infoTimer, &QTimer::timeout, this, &ViewerForm::infoTimeUp);

    m_subscription = m_table.subscribe([this] { recordChanged(); });
    // The list's open event.
    reloadTitles();
    refresh();
    setFixedSize(sizeHint());
}

ViewerForm::~ViewerForm()
{
    // A run still going ends first: it reads the table's observers.
    delete m_runner;
    m_runner = nullptr;
    m_table.unsubscribe(m_subscription);
}

void ViewerForm::buildPage1(const TwipScale& s)
{
    m_page1 = page("Page1", s);
    QWidget* p = m_page1;
    const QFont bold9 = arial(9, true);
    const QFont small = smallFonts();

    m_name = field(p, "TIName", s.rect(115, 90, 1020, 255), bold9);
    m_title = field(p, "TITitle", s.rect(1310, 93, 7336, 255), bold9);
    m_titleList = new TitleList(m_table, m_title);
    m_titleList->setGeometry(s.rect(7066, 15, 255, 225));
    m_title->setTextMargins(0, 0, m_title->width() - m_titleList->x(), 0);
    label(p, "ProductLabel", QStringLiteral("Product"), s.rect(100, 345, 555, 150), small);
    label(p, "VerLabel", QStringLiteral("Ver"), s.rect(4110, 345, 255, 150), small);
    label(p, "OSLabel", QStringLiteral("OS"), s.rect(5415, 345, 210, 150), small);
    m_product = field(p, "TIProduct", s.rect(100, 492, 3900, 255), bold9);
    m_version = field(p, "TIVersion", s.rect(4130, 492, 1200, 255), bold9);
    m_os = field(p, "TIOS", s.rect(5420, 492, 1200, 255), bold9);
    label(p, "PgsLabel", QStringLiteral("pgs:"), s.rect(6660, 507, 360, 225), bold9);
    m_pagesField = field(p, "TIPages", s.rect(7040, 492, 375, 255), bold9);
    m_date = field(p, "TIDate", s.rect(7520, 492, 1110, 255), bold9);
    label(p, "PreReqsLabel", QStringLiteral("PreReqs"), s.rect(85, 780, 585, 150), small);
    m_prereqs = memo(p, "TIPrereqs", s.rect(85, 930, 8701, 435), bold9);
    label(p, "PurposeLabel", QStringLiteral("Purpose"), s.rect(85, 1380, 570, 150), small);
    m_purpose = memo(p, "TIPurpose", s.rect(85, 1533, 8701, 510), bold9);
    label(p, "AudienceLabel", QStringLiteral("Audience"), s.rect(85, 2040, 630, 150), small);
    m_audience = memo(p, "TIAudience", s.rect(85, 2211, 8700, 555), bold9);
    m_text = memo(p, "TIText", s.rect(100, 2856, 8701, 2227), bold9);

    auto* page2 = button(p, "Page2Button", QStringLiteral("Page 2 View"), s.rect(105, 5115, 1155, 345), bold9);
    auto* import = button(p, "ImportButton", QStringLiteral("Import TI's"), s.rect(3112, 5115, 2475, 345), bold9);
    auto* about = button(p, "AboutButton", QStringLiteral("About"), s.rect(6015, 5115, 1155, 330), bold9);
    auto* empty = button(p, "EmptyButton", QStringLiteral("Empty TI.DB"), s.rect(7439, 5122, 1155, 330), bold9);
    connect(page2, &QPushButton::clicked, this, &ViewerForm::moveToPage2);
    connect(import, &QPushButton::clicked, this, &ViewerForm::importTIs);
    connect(about, &QPushButton::clicked, this, &ViewerForm::about);
    connect(empty, &QPushButton::clicked, this, &ViewerForm::emptyTable);

    // Last in the page's object order: above everything it covers.
    m_infoBox = new QFrame(p);
    m_infoBox->setObjectName(QStringLiteral("InfoBox"));
    m_infoBox->setGeometry(s.rect(375, 600, 8040, 4170));
    auto* layout = new QVBoxLayout(m_infoBox);
    layout->setContentsMargins(s.x(180), s.y(150), s.x(180), s.y(150));
    auto* text = new QLabel(aboutText(), m_infoBox);
    text->setObjectName(QStringLiteral("InfoText"));
    text->setFont(arial(12, true));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text);
    m_infoBox->hide();

    p->installEventFilter(this);
}

void ViewerForm::buildPage2(const TwipScale& s)
{
    m_page2 = page("Page2", s);
    QWidget* p = m_page2;
    const QFont bold9 = arial(9, true);
    m_name1 = field(p, "TIName1", s.rect(135, 75, 1020, 255), bold9);
    m_title1 = field(p, "TITitle1", s.rect(1365, 75, 6931, 255), bold9);
    auto* up = button(p, "Page1Button", QStringLiteral("^"), s.rect(8430, 75, 240, 270), bold9);
    connect(up, &QPushButton::clicked, this, &ViewerForm::moveToPage1);
    m_text1 = memo(p, "TIText1", s.rect(135, 450, 8550, 4500), arial(9, false));
    p->installEventFilter(this);
}

void ViewerForm::moveToPage1()
{
    m_pages->setCurrentWidget(m_page1);
}

void ViewerForm::moveToPage2()
{
    m_pages->setCurrentWidget(m_page2);
}

ImportCommand& ViewerForm::importCommand()
{
    return m_runner->command();
}

bool ViewerForm::isImporting() const
{
    return m_runner->isRunning();
}

void ViewerForm::importTIs()
{
    // The run goes on its own thread; a second press meanwhile starts nothing.
    if (m_busy)
        return;
    m_runner->pushButton();
}

void ViewerForm::setCommandsEnabled(bool enabled)
{
    for (const char* name : { "Page2Button", "ImportButton", "AboutButton", "EmptyButton", "Page1Button" }) {
        if (auto* b = findChild<QPushButton*>(QLatin1String(name)))
            b->setEnabled(enabled);
    }
    m_titleList->setEnabled(enabled);
}

void ViewerForm::emptyTable()
{
    if (m_busy || isImporting())
        return;
    m_busy = true;
    const QString answer = m_ui->msgQuestion(
        QStringLiteral("DELETE TILIST.DB"), QStringLiteral("Do you want to delete all TI's from TILIST.DB?"));
    if (answer == u"Yes") {
        const Status emptied = m_table.empty();
        if (!emptied)
            m_ui->msgStop(QStringLiteral("DELETE TILIST.DB"),
                QStringLiteral("TILIST.DB could not be emptied: ") + emptied.error());
    }
    reloadTitles();
    m_table.home();
    m_busy = false;
}

void ViewerForm::about()
{
    showInfo();
    m_infoTimer.start(m_infoDelay);
}

void ViewerForm::showInfo()
{
    m_infoBox->show();
    m_infoBox->raise();
}

void ViewerForm::infoTimeUp()
{
    // A held right button keeps the box up until it is let go.
    if (!m_rightHeld)
        m_infoBox->hide();
}

void ViewerForm::mouseRightDown()
{
    m_rightHeld = true;
    showInfo();
    m_infoTimer.start(m_infoDelay);
}

void ViewerForm::mouseRightUp()
{
    m_rightHeld = false;
    if (!m_infoTimer.isActive())
        m_infoBox->hide();
}

bool ViewerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_page1 && watched != m_page2)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // A press that an object passed on is still that object's.
        if (static_cast<QWidget*>(watched)->childAt(mouse->position().toPoint()))
            return false;
        mouseRightDown();
        return true;
    }
    if (!m_rightHeld)
        return false;
    mouseRightUp();
    return true;
}

void ViewerForm::closeEvent(QCloseEvent* event)
{
    if (m_busy || !m_runner->mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

namespace {

QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

void ViewerForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_busy && !isImporting() && !droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ViewerForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (m_busy || isImporting() || paths.isEmpty())
        return;
    event->acceptProposedAction();
    m_runner->importPaths(paths);
}

void ViewerForm::reloadTitles()
{
    m_titleList->setDataSource(QLatin1String(TitleList::titleSource));
}

void ViewerForm::recordChanged()
{
    // Told on the run's thread while an import holds the table: the run hands
    // out copies instead.
    if (m_runner && m_runner->holdsTable())
        return;
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void ViewerForm::refresh()
{
    m_refreshPending = false;
    if (!isImporting())
        showRecord(m_table.current());
}

void ViewerForm::showRecord(const TIRecord& r)
{
    showValue(m_name, r.TIName);
    showValue(m_title, r.TITitle);
    showValue(m_product, r.TIProduct);
    showValue(m_version, r.TIVersion);
    showValue(m_os, r.TIOS);
    showValue(m_pagesField, r.TIPages);
    showValue(m_date, r.TIDate.isValid() ? QLocale::system().toString(r.TIDate, QLocale::ShortFormat) : QString());
    showValue(m_prereqs, r.TIPreReqs);
    showValue(m_purpose, r.TIPurpose);
    showValue(m_audience, r.TIAudience);
    showValue(m_text, r.TIText);
    showValue(m_name1, r.TIName);
    showValue(m_title1, r.TITitle);
    showValue(m_text1, r.TIText);
}

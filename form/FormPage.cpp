#include "form/FormPage.h"

#include "form/FocusFrame.h"
#include "form/PageAccessibility.h"
#include "form/PageColours.h"
#include "form/PageView.h"
#include "form/TitleList.h"
#include "form/TwipScale.h"
#include "table/TIList.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Frames are drawn by the style sheet so that they are exactly one pixel (15
// twips) at the design's size; they grow with the zoom like everything else.
QString formStyle(const TwipScale& s)
{
    const int frame = std::max(1, s.y(15));
    // A style sheet's widgets take their text colours from it, not from the
    // page's palette: the fields' colours are said here once more.
    return QStringLiteral("QLineEdit, QPlainTextEdit, QFrame#InfoBox {"
                          " background-color: %4; border: %1px solid black; }"
                          "QLineEdit, QPlainTextEdit { color: %5;"
                          " selection-color: %6; selection-background-color: %7; }"
                          "QLineEdit { padding: 0px %2px; }"
                          "QPlainTextEdit { padding-left: %3px; }"
                          "QComboBox#TiTitleList { combobox-popup: 0; }")
        .arg(frame)
        .arg(std::max(1, s.x(15)))
        .arg(std::max(1, s.x(30)))
        .arg(PageColours::grey().name(), PageColours::text().name(), PageColours::highlightedText().name(),
            PageColours::highlight().name());
}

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

QWidget* page(const char* name)
{
    auto* p = new QWidget;
    p->setObjectName(QLatin1String(name));
    // Grey with black text whatever the desktop's theme; around it the window follows the theme.
    p->setPalette(PageColours::palette(p->palette()));
    p->setAutoFillBackground(true);
    return p;
}

QLineEdit* field(QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    // Nothing typed into a field is stored: the fields are for reading.
    f->setReadOnly(true);
    return f;
}

QPlainTextEdit* memo(QWidget* parent)
{
    auto* m = new QPlainTextEdit(parent);
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The design's memo boxes hold two lines with little to spare.
    m->document()->setDocumentMargin(1);
    return m;
}

QLabel* label(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text)
{
    auto* b = new QPushButton(text, parent);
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

// Case and accents aside, as the find matches words.
QString folded(const QString& word)
{
    const QString decomposed = word.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out.toCaseFolded();
}

// The find's words in a memo; a term ending in '*' marks the words it begins.
QList<QTextEdit::ExtraSelection> wordMarks(QPlainTextEdit* memo, const QStringList& terms)
{
    QList<QTextEdit::ExtraSelection> marks;
    if (terms.isEmpty())
        return marks;
    QStringList whole, prefixes;
    for (const QString& t : terms) {
        if (t.endsWith(u'*'))
            prefixes << folded(t.chopped(1));
        else
            whole << folded(t);
    }
    static const QRegularExpression word(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    QTextCharFormat format;
    format.setBackground(PageColours::markBackground());
    format.setForeground(PageColours::markText());
    QTextDocument* document = memo->document();
    const QString text = memo->toPlainText();
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString w = folded(m.captured());
        const bool hit = whole.contains(w) || std::any_of(prefixes.begin(), prefixes.end(), [&w](const QString& p) {
            return !p.isEmpty() && w.startsWith(p);
        });
        if (!hit)
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(int(m.capturedStart()));
        cursor.setPosition(int(m.capturedEnd()), QTextCursor::KeepAnchor);
        marks.append({ cursor, format });
    }
    return marks;
}

// Room for window decorations the window manager adds, while they are unknown.
const QSize assumedFrame(16, 40);

} // namespace

FormPage::FormPage(QMainWindow& window, TIList& table, std::optional<FormScreen> screen, QObject* fieldFilter)
    : QObject(&window)
    , m_window(window)
    , m_table(table)
    , m_givenScreen(std::move(screen))
{
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("Pages"));
    buildPage1(fieldFilter);
    buildPage2(fieldFilter);
    m_pages->addWidget(m_page1);
    m_pages->addWidget(m_page2);
    m_view = new PageView;
    m_view->setWidget(m_pages);
    m_window.setCentralWidget(m_view);
    connect(m_view, &PageView::resized, this, &FormPage::fitToView);
}

std::vector<QWidget*> FormPage::fields() const
{
    return { m_name, m_title, m_product, m_version, m_os, m_pagesField, m_date, m_prereqs, m_purpose, m_audience,
        m_text, m_name1, m_title1, m_text1 };
}

void FormPage::sizeWindow()
{
    // Both before the list is filled: a new style lays out all of its entries.
    applyZoom();
    m_chrome = m_window.sizeHint() - m_pages->size();
    m_zoom = fittingZoom(1.0);
    applyZoom();
}

void FormPage::dropFocusFrame()
{
    delete m_focusFrame;
    m_focusFrame = nullptr;
}

void FormPage::setMarked(int64_t position, const QStringList& terms)
{
    m_markedPosition = position;
    m_markedTerms = terms;
}

template <class W> W* FormPage::placed(W* widget, const char* name, const QRect& twips, const QFont& font)
{
    widget->setObjectName(QLatin1String(name));
    widget->setFont(font);
    m_placed.push_back({ widget, twips, font.pointSizeF() });
    return widget;
}

void FormPage::buildPage1(QObject* fieldFilter)
{
    m_page1 = page("Page1");
    QWidget* p = m_page1;
    const QFont bold9 = arial(9, true);
    const QFont small = smallFonts();

    m_name = placed(field(p), "TIName", { 115, 90, 1020, 255 }, bold9);
    m_title = placed(field(p), "TITitle", { 1310, 93, 7336, 255 }, bold9);
    m_titleList = new TitleList(m_table, m_title);
    m_placed.push_back({ m_titleList, { 7066, 15, 255, 225 }, 0 });
    placed(label(p, QStringLiteral("Product")), "ProductLabel", { 100, 345, 555, 150 }, small);
    placed(label(p, QStringLiteral("Ver")), "VerLabel", { 4110, 345, 255, 150 }, small);
    placed(label(p, QStringLiteral("OS")), "OSLabel", { 5415, 345, 210, 150 }, small);
    m_product = placed(field(p), "TIProduct", { 100, 492, 3900, 255 }, bold9);
    m_version = placed(field(p), "TIVersion", { 4130, 492, 1200, 255 }, bold9);
    m_os = placed(field(p), "TIOS", { 5420, 492, 1200, 255 }, bold9);
    placed(label(p, QStringLiteral("pgs:")), "PgsLabel", { 6660, 507, 360, 225 }, bold9);
    m_pagesField = placed(field(p), "TIPages", { 7040, 492, 375, 255 }, bold9);
    m_date = placed(field(p), "TIDate", { 7520, 492, 1110, 255 }, bold9);
    placed(label(p, QStringLiteral("PreReqs")), "PreReqsLabel", { 85, 780, 585, 150 }, small);
    m_prereqs = placed(memo(p), "TIPrereqs", { 85, 930, 8701, 435 }, bold9);
    placed(label(p, QStringLiteral("Purpose")), "PurposeLabel", { 85, 1380, 570, 150 }, small);
    m_purpose = placed(memo(p), "TIPurpose", { 85, 1533, 8701, 510 }, bold9);
    placed(label(p, QStringLiteral("Audience")), "AudienceLabel", { 85, 2040, 630, 150 }, small);
    m_audience = placed(memo(p), "TIAudience", { 85, 2211, 8700, 555 }, bold9);
    m_text = placed(memo(p), "TIText", { 100, 2856, 8701, 2227 }, bold9);

    m_buttons.page2 = placed(button(p, QStringLiteral("Page 2 View")), "Page2Button", { 105, 5115, 1155, 345 }, bold9);
    m_buttons.import
        = placed(button(p, QStringLiteral("Import TI's")), "ImportButton", { 3112, 5115, 2475, 345 }, bold9);
    m_buttons.about = placed(button(p, QStringLiteral("About")), "AboutButton", { 6015, 5115, 1155, 330 }, bold9);
    m_buttons.empty = placed(button(p, QStringLiteral("Empty TI.DB")), "EmptyButton", { 7439, 5122, 1155, 330 }, bold9);

    // Last in the page's object order: above everything it covers.
    m_infoBox = new QFrame(p);
    m_infoBox->setObjectName(QStringLiteral("InfoBox"));
    m_placed.push_back({ m_infoBox, { 375, 600, 8040, 4170 }, 0 });
    auto* layout = new QVBoxLayout(m_infoBox);
    auto* text = new QLabel(aboutText(), m_infoBox);
    placed(text, "InfoText", {}, arial(12, true));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text);
    m_infoBox->hide();

    for (QWidget* f : { static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_product),
             static_cast<QWidget*>(m_version), static_cast<QWidget*>(m_os), static_cast<QWidget*>(m_pagesField),
             static_cast<QWidget*>(m_date), static_cast<QWidget*>(m_prereqs), static_cast<QWidget*>(m_purpose),
             static_cast<QWidget*>(m_audience), static_cast<QWidget*>(m_text) })
        f->installEventFilter(fieldFilter);
    p->installEventFilter(fieldFilter);
}

void FormPage::buildPage2(QObject* fieldFilter)
{
    m_page2 = page("Page2");
    QWidget* p = m_page2;
    const QFont bold9 = arial(9, true);
    m_name1 = placed(field(p), "TIName1", { 135, 75, 1020, 255 }, bold9);
    m_title1 = placed(field(p), "TITitle1", { 1365, 75, 6931, 255 }, bold9);
    m_buttons.page1 = placed(button(p, QStringLiteral("^")), "Page1Button", { 8430, 75, 240, 270 }, bold9);
    m_text1 = placed(memo(p), "TIText1", { 135, 450, 8550, 4500 }, arial(9, false));
    for (QWidget* f :
        { static_cast<QWidget*>(m_name1), static_cast<QWidget*>(m_title1), static_cast<QWidget*>(m_text1) })
        f->installEventFilter(fieldFilter);
    p->installEventFilter(fieldFilter);
}

void FormPage::markFound()
{
    const bool marked = m_markedPosition != 0 && m_markedPosition == m_table.currentPosition();
    for (QPlainTextEdit* memo : { m_prereqs, m_purpose, m_audience, m_text, m_text1 }) {
        const QList<QTextEdit::ExtraSelection> marks
            = marked ? wordMarks(memo, m_markedTerms) : QList<QTextEdit::ExtraSelection> {};
        memo->setExtraSelections(marks);
        if (!marks.isEmpty()) {
            QTextCursor first(memo->document());
            first.setPosition(marks.first().cursor.selectionStart());
            memo->setTextCursor(first);
            memo->ensureCursorVisible();
        }
    }
    if (!marked)
        m_markedPosition = 0;
}

void FormPage::setZoom(double zoom)
{
    const bool wasFitting = m_fit;
    m_fit = false;
    if (std::abs(zoom - m_zoom) < 1e-9) {
        if (wasFitting) {
            emit zoomChanged();
        }
        return;
    }
    m_zoom = zoom;
    applyZoom();
    // Keep the window on its screen as it grows.
    if (m_window.isVisible() && !m_window.isMaximized() && !m_window.isFullScreen()) {
        const QRect available = currentScreen().available;
        QRect frame = m_window.frameGeometry();
        if (frame.right() > available.right())
            frame.moveRight(available.right());
        if (frame.bottom() > available.bottom())
            frame.moveBottom(available.bottom());
        frame.moveLeft(std::max(frame.left(), available.left()));
        frame.moveTop(std::max(frame.top(), available.top()));
        if (frame.topLeft() != m_window.frameGeometry().topLeft())
            m_window.move(frame.topLeft());
    }
}

FormScreen FormPage::currentScreen() const
{
    return m_givenScreen ? *m_givenScreen : FormScreen::of(m_window.screen());
}

TwipScale FormPage::scale() const
{
    const FormScreen s = currentScreen();
    // Points are drawn at the screen's own resolution: a given screen's differs.
    const double drawnDpi = m_window.logicalDpiY() > 0 ? m_window.logicalDpiY() : s.dpiY;
    return TwipScale(s.dpiX, s.dpiY, m_zoom, m_zoom * s.dpiY / drawnDpi);
}

QSize FormPage::windowSizeAt(double zoom) const
{
    const FormScreen s = currentScreen();
    const TwipScale at(s.dpiX, s.dpiY, zoom);
    QSize frame = m_window.frameGeometry().size() - m_window.geometry().size();
    if (frame.isEmpty())
        frame = assumedFrame;
    return QSize(at.x(8970), at.y(5565)) + m_chrome + frame;
}

bool FormPage::fits(double zoom) const
{
    const QSize available = currentScreen().available.size();
    const QSize window = windowSizeAt(zoom);
    return available.isEmpty() || (window.width() <= available.width() && window.height() <= available.height());
}

double FormPage::fittingZoom(double limit) const
{
    double best = zoomSteps.front();
    for (const double step : zoomSteps) {
        if (step <= limit + 1e-9 && fits(step))
            best = step;
    }
    return best;
}

void FormPage::applyZoom()
{
    placePage();
    // A zoom step sizes the window to the page; a maximised one keeps its size.
    if (!m_window.isMaximized() && !m_window.isFullScreen()) {
        m_window.layout()->invalidate();
        m_window.layout()->activate();
        m_window.resize(m_window.sizeHint());
    }
    emit zoomChanged();
}

void FormPage::placePage()
{
    const TwipScale s = scale();
    m_window.setUpdatesEnabled(false);
    if (const QString style = formStyle(s); style != m_pages->styleSheet()) {
        m_pages->setStyleSheet(style);
        // A new style sheet takes back every palette under it.
        keepPageColours();
    }
    for (const Placed& p : m_placed) {
        if (!p.twips.isNull())
            p.widget->setGeometry(s.rect(p.twips));
        if (p.points > 0) {
            QFont f = p.widget->font();
            f.setPointSizeF(s.points(p.points));
            p.widget->setFont(f);
        }
    }
    for (QWidget* page : { m_page1, m_page2 })
        page->setFixedSize(s.x(8970), s.y(5565));
    m_pages->setFixedSize(m_page1->size());
    m_view->updateGeometry();
    m_title->setTextMargins(0, 0, m_title->width() - m_titleList->x(), 0);
    m_infoBox->layout()->setContentsMargins(s.x(180), s.y(150), s.x(180), s.y(150));
    if (m_focusFrame)
        m_focusFrame->setWidth(std::max(2, s.x(30)));
    // The window may shrink to the page at the smallest zoom, no further.
    m_view->setMinimumSize(pageSizeAt(zoomSteps.front()));
    m_window.setUpdatesEnabled(true);
}

QSize FormPage::pageSizeAt(double zoom) const
{
    const FormScreen s = currentScreen();
    const TwipScale at(s.dpiX, s.dpiY, zoom);
    return QSize(at.x(8970), at.y(5565));
}

double FormPage::zoomFittingView() const
{
    const QSize space = m_view->space();
    const FormScreen s = currentScreen();
    const double width = 8970 * s.dpiX / TwipScale::twipsPerInch;
    const double height = 5565 * s.dpiY / TwipScale::twipsPerInch;
    double zoom
        = std::clamp(std::min(space.width() / width, space.height() / height), zoomSteps.front(), zoomSteps.back());
    // Rounding must not make the page a pixel larger than the space.
    while (zoom > zoomSteps.front()) {
        const QSize page = pageSizeAt(zoom);
        if (page.width() <= space.width() && page.height() <= space.height())
            break;
        zoom -= 0.001;
    }
    return zoom;
}

void FormPage::fitToView()
{
    if (!m_fit)
        return;
    const QSize space = m_view->space();
    if (space.isEmpty())
        return;
    // A page that fills the space to the pixel already fits: the zoom the
    // window was sized for stays, a step among the others.
    const QSize now = pageSizeAt(m_zoom);
    if (now.width() <= space.width() && now.height() <= space.height()
        && (space.width() - now.width() <= 1 || space.height() - now.height() <= 1)) {
        emit zoomChanged();
        return;
    }
    m_zoom = zoomFittingView();
    placePage();
    emit zoomChanged();
}

void FormPage::zoomToFit()
{
    m_fit = true;
    fitToView();
    emit zoomChanged();
}

namespace {

std::unique_ptr<QSettings> windowSettings()
{
    auto settings = std::make_unique<QSettings>(QStringLiteral("TI List"), QStringLiteral("TI List"));
    settings->beginGroup(QStringLiteral("window"));
    return settings;
}

} // namespace

void FormPage::restoreWindow()
{
    const auto settings = windowSettings();
    if (!settings->contains(QStringLiteral("geometry")))
        return;
    const bool fit = settings->value(QStringLiteral("fit"), true).toBool();
    const double zoom = settings->value(QStringLiteral("zoom"), 1.0).toDouble();
    if (!fit && std::find(zoomSteps.begin(), zoomSteps.end(), zoom) != zoomSteps.end())
        setZoom(fittingZoom(zoom)); // on a smaller screen, what fits it
    m_window.restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray());
    m_window.restoreState(settings->value(QStringLiteral("state")).toByteArray());
    // Fitting follows once the window has its restored size.
    m_fit = fit;
    emit zoomChanged();
}

void FormPage::saveWindow() const
{
    const auto settings = windowSettings();
    settings->setValue(QStringLiteral("geometry"), m_window.saveGeometry());
    settings->setValue(QStringLiteral("state"), m_window.saveState());
    settings->setValue(QStringLiteral("zoom"), m_zoom);
    settings->setValue(QStringLiteral("fit"), m_fit);
}

void FormPage::keepPageColours()
{
    // Under a style sheet a palette reaches no child: each object of the
    // pages, scroll bars and buttons included, gets the page's own. The
    // title list's drop-down is a window of its own and follows the desktop.
    for (QWidget* page : { m_page1, m_page2 }) {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (w->window() == &m_window)
                w->setPalette(PageColours::palette(w->palette()));
        }
    }
}

void FormPage::describe()
{
    PageAccessibility::describe(m_page1);
    PageAccessibility::describe(m_page2);
    m_focusFrame = new FocusFrame(&m_window);
    for (QWidget* f : { static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_product),
             static_cast<QWidget*>(m_version), static_cast<QWidget*>(m_os), static_cast<QWidget*>(m_pagesField),
             static_cast<QWidget*>(m_date), static_cast<QWidget*>(m_prereqs), static_cast<QWidget*>(m_purpose),
             static_cast<QWidget*>(m_audience), static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_name1),
             static_cast<QWidget*>(m_title1), static_cast<QWidget*>(m_text1) })
        m_focusFrame->addField(f);
    m_focusFrame->setWidth(std::max(2, scale().x(30)));
}

void FormPage::showRecord(const TIRecord& r)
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

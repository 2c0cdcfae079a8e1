#pragma once

#include "form/FormScreen.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class FocusFrame;
class PageView;
class QFont;
class QFrame;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
class TIList;
class TitleList;
struct TIRecord;
class TwipScale;

// The form's pages and their zoom: Page1 with all fields, the title list and
// the buttons, Page2 with a larger view of the body, each object at its place
// of the design in twips. The window is sized to the page at each zoom step,
// or the page fills the window while it fits.
class FormPage : public QObject {
    Q_OBJECT

public:
    // The zooms View offers; 1 is the design's size at the screen's resolution.
    static constexpr std::array<double, 13> zoomSteps { 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5,
        3.0 };

    struct Buttons {
        QPushButton* page2;
        QPushButton* import;
        QPushButton* about;
        QPushButton* empty;
        QPushButton* page1;
    };

    // The fields and pages report their events to fieldFilter.
    FormPage(QMainWindow& window, TIList& table, std::optional<FormScreen> screen, QObject* fieldFilter);

    QWidget* page1() const { return m_page1; }
    QWidget* page2() const { return m_page2; }
    QStackedWidget* pages() const { return m_pages; }
    PageView* view() const { return m_view; }
    TitleList* titleList() const { return m_titleList; }
    QFrame* infoBox() const { return m_infoBox; }
    const Buttons& buttons() const { return m_buttons; }
    // Every field of both pages, in their order.
    std::vector<QWidget*> fields() const;

    void showRecord(const TIRecord& r);
    // The record found, whose memos show the find's words while it is current.
    void setMarked(int64_t position, const QStringList& terms);
    int64_t markedPosition() const { return m_markedPosition; }
    void markFound();

    // What the menu bar and the status line add is measured at the design's
    // size; the first zoom is the largest up to it that fits the screen.
    void sizeWindow();
    // The accessible names and the focus ring.
    void describe();
    void dropFocusFrame();

    double zoom() const { return m_zoom; }
    bool isFitting() const { return m_fit; }
    // Re-places the whole page at that zoom, which ends fitting.
    void setZoom(double zoom);
    void zoomToFit();
    // Whether the window at that zoom fits the screen.
    bool fits(double zoom) const;
    TwipScale scale() const;

    // Geometry, panels and zoom as the window was last closed.
    void restoreWindow();
    void saveWindow() const;

signals:
    // The zoom or fitting changed, or was chosen again.
    void zoomChanged();

private:
    // A widget at a place of the design, with its design font size (0: none).
    struct Placed {
        QWidget* widget;
        QRect twips;
        double points;
    };

    void buildPage1(QObject* fieldFilter);
    void buildPage2(QObject* fieldFilter);
    template <class W> W* placed(W* widget, const char* name, const QRect& twips, const QFont& font);
    FormScreen currentScreen() const;
    // The largest zoom step up to limit whose window fits the screen; the
    // smallest when none does.
    double fittingZoom(double limit) const;
    QSize windowSizeAt(double zoom) const;
    void applyZoom();
    // The page's objects at the zoom, the window left as it is.
    void placePage();
    QSize pageSizeAt(double zoom) const;
    double zoomFittingView() const;
    void fitToView();
    void keepPageColours();

    QMainWindow& m_window;
    TIList& m_table;
    std::optional<FormScreen> m_givenScreen;
    double m_zoom = 1.0;
    bool m_fit = true;
    QSize m_chrome; // what the window adds to the page: menu bar, status line
    int64_t m_markedPosition = 0; // the record whose memos show the find's words
    QStringList m_markedTerms;

    std::vector<Placed> m_placed;
    PageView* m_view = nullptr;
    QStackedWidget* m_pages = nullptr;
    FocusFrame* m_focusFrame = nullptr;
    QWidget* m_page1 = nullptr;
    QWidget* m_page2 = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_title = nullptr;
    TitleList* m_titleList = nullptr;
    QLineEdit* m_product = nullptr;
    QLineEdit* m_version = nullptr;
    QLineEdit* m_os = nullptr;
    QLineEdit* m_pagesField = nullptr;
    QLineEdit* m_date = nullptr;
    QPlainTextEdit* m_prereqs = nullptr;
    QPlainTextEdit* m_purpose = nullptr;
    QPlainTextEdit* m_audience = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QFrame* m_infoBox = nullptr;
    QLineEdit* m_name1 = nullptr;
    QLineEdit* m_title1 = nullptr;
    QPlainTextEdit* m_text1 = nullptr;
    Buttons m_buttons {};
};

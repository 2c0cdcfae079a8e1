#pragma once

#include "form/FindSource.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;

// Find: a query box and the hits, updated as the user types. Enter or a
// double-click shows the chosen hit; F3 and Shift+F3 go to the next and
// previous one; Esc closes the panel. It answers from whatever the source has
// indexed so far and says how far that is.
class FindPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int typingDelay = 200; // ms of quiet before the query runs

    // show is called with the hit to make current and the words to mark in it.
    using Show = std::function<void(const FindHit& hit, const QStringList& terms)>;
    FindPanel(FindSource& source, Show show, QWidget* parent = nullptr);
    ~FindPanel() override;

    // Shows the panel with the query box focused and its text selected.
    void open();
    void showNextHit();
    void showPreviousHit();

    // Runs the query now rather than after the typing delay.
    void query();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus();
    void showHit(int row);
    void sourceChanged();
    void addHits(const FindAnswer& answer, const QString& keep);
    void loadMore();

    FindSource& m_source;
    Show m_show;
    QLineEdit* m_query = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_hits = nullptr;
    QTimer m_typing;
    QString m_asked; // the text the hits are for
    QString m_message; // why the text found nothing
    QStringList m_terms;
    qint64 m_total = 0; // documents that match m_asked
    int m_limit = 0; // hits asked for
};

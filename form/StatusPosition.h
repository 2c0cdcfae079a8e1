#pragma once

#include <QString>
#include <QWidget>

// The current record's place in the table, at the right of the status line:
// "TI2683 · 12 of 2,000". Drawn by itself rather than as a label, so that the
// form's labels stay the page's own. A screen reader reads it as text.
class StatusPosition : public QWidget {
    Q_OBJECT

public:
    explicit StatusPosition(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

// Shows which field has the keyboard focus: a ring drawn on the page just
// outside the field's own frame, so that no object moves or changes size and
// the field's frame and text stay as they are.
class FocusFrame : public QObject {
    Q_OBJECT

public:
    explicit FocusFrame(QObject* parent = nullptr);

    // Fields whose focus is shown; each is a child of one of the pages.
    void addField(QWidget* field);
    void setWidth(int pixels);
    int width() const { return m_width; }
    // The field the ring is around, or nullptr.
    QWidget* field() const { return m_shown; }
    static QColor colour();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* now);
    void update(QWidget* field) const;
    QRect ring(const QWidget* field) const;

    std::vector<QWidget*> m_fields;
    QPointer<QWidget> m_shown;
    int m_width = 2;
};

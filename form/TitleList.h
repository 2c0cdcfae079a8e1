#pragma once

#include <QComboBox>
#include <QString>

class TIList;
class TitleListModel;

// TiTitleList: the drop-down arrow inside the field TITitle. Its items are the
// titles of all records in table order; choosing one moves to the record at
// that position. It shows no text of its own: the field shows the title.
class TitleList : public QComboBox {
    Q_OBJECT

public:
    static constexpr const char* titleSource = "[TIList.TITitle]";

    TitleList(TIList& table, QWidget* field);

    // Assigning the data source (re)loads the items; only "[TIList.TITitle]"
    // is known. False, with no items, for any other.
    bool setDataSource(const QString& source);
    const QString& dataSource() const { return m_dataSource; }

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void action(int chosen);

    TIList& m_table;
    TitleListModel* m_model;
    QString m_dataSource;
};

#pragma once

#include <QComboBox>
#include <QString>

class TIList;
class TitleListModel;

// TiTitleList: the drop-down arrow inside the field TITitle. Its items are the
// titles of all records in table order, each beside its TI name; choosing one
// moves to the record at that position. It shows no text of its own: the field
// shows the title. Its current entry is the current record's.
class TitleList : public QComboBox {
    Q_OBJECT

public:
    static constexpr const char* titleSource = "[TIList.TITitle]";

    TitleList(TIList& table, QWidget* field);

    // Assigning the data source (re)loads the items; only "[TIList.TITitle]"
    // is known. False, with no items, for any other.
    bool setDataSource(const QString& source);
    const QString& dataSource() const { return m_dataSource; }

    // Makes the current record's entry the current one.
    void followCurrentRecord();
    // Opens the list as a click on the arrow does, from the keyboard.
    void openList();

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void action(int chosen);

    TIList& m_table;
    TitleListModel* m_model;
    QString m_dataSource;
};

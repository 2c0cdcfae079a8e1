#pragma once

#include "form/TitleList.h"

#include <QAbstractItemView>
#include <QTest>

// Picks the entry at row from the title list as the user does: a click on the
// arrow opens the list, the arrow keys go to the entry, Return chooses it.
inline bool chooseTitle(TitleList* list, int row)
{
    QTest::mouseClick(list, Qt::LeftButton);
    QAbstractItemView* view = list->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return false;
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
    QTest::keyClick(view, Qt::Key_Return);
    return QTest::qWaitFor([view] { return !view->isVisible(); });
}

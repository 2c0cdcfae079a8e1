#include "form/FormApp.h"

#include "host/qt/QtHostUi.h"
#include "table/TIList.h"
#include "form/SearchFindSource.h"
#include "form/ViewerForm.h"

#include <QApplication>
#include <QDir>

int runFormApp(QApplication& app, const QString& workingDirectory)
{
    // A table that cannot be written is still shown, for viewing.
    const bool readOnly = !TIList::readOnlyReason(workingDirectory).isEmpty();
    auto opened = TIList::open(workingDirectory, readOnly ? TIList::Access::ReadOnly : TIList::Access::ReadWrite);
    if (!opened) {
        const QString file = QDir(workingDirectory).absoluteFilePath(QLatin1String(TIList::fileName));
        QtHostUi().msgStop(QStringLiteral("TI List"), file + QStringLiteral("\n\n") + opened.error());
        return 2;
    }
    ViewerForm form(**opened, workingDirectory);
    // Declared after the form and so destroyed first: its thread ends before the table goes.
    SearchFindSource finder((*opened)->path());
    form.setFindSource(&finder);
    form.show();
    const int status = app.exec();
    form.setFindSource(nullptr);
    return status;
}

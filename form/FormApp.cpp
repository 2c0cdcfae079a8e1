#include "form/FormApp.h"

#include "form/FormSession.h"
#include "host/qt/QtHostUi.h"

#include <QApplication>

int runFormApp(QApplication& app, const QString& workingDirectory)
{
    FormSession session;
    if (const Status opened = session.open(workingDirectory); !opened) {
        QtHostUi().msgStop(QStringLiteral("TI List"), opened.error());
        return 2;
    }
    return app.exec();
}

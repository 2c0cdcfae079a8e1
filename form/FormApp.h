#pragma once

#include <QString>

class QApplication;

// Opens TILIST.DB in the working directory and runs the form on it until the
// window closes; a table that cannot be written is opened for viewing only.
// 2 when the table was refused (after saying why), else the event loop's result.
int runFormApp(QApplication& app, const QString& workingDirectory);

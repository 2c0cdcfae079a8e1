#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextBrowser;

// Help > Contents (F1): the user guide, an HTML page installed with the
// program, in a window of its own beside the form.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* guideName = "guide.html";

    // The guide of the program in binaryDir: installed in ../share/tilist, or
    // in a build tree's share/tilist up to two folders above. "" when none.
    static QString findGuide(const QString& binaryDir);
    // Where findGuide looks, in order.
    static QStringList guideCandidates(const QString& binaryDir);

    HelpWindow(const QString& guideFile, QWidget* parent = nullptr);

    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};

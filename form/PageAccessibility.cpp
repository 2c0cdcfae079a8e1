#include "form/PageAccessibility.h"

#include <QLabel>
#include <QWidget>

namespace {

struct Described {
    const char* object;
    const char* label; // the label beside it on the page, if any
    const char* name;
    const char* description;
};

// The labels are the design's abbreviations; the names say them in full.
// Fields without a label are named after their table field.
const Described described[] = {
    { "TIName", nullptr, "TI name", "The document's name: TI and its number" },
    { "TITitle", nullptr, "Title", "The document's title" },
    { "TiTitleList", nullptr, "Title list",
        "Title list: all titles in table order; choosing one goes to that document" },
    { "TIProduct", "ProductLabel", "Product", "The product the document is about" },
    { "TIVersion", "VerLabel", "Version", "The product version the document is for" },
    { "TIOS", "OSLabel", "OS", "The operating system the document is for" },
    { "TIPages", "PgsLabel", "Pages", "How many pages the document has" },
    { "TIDate", nullptr, "Date", "The document's date" },
    { "TIPrereqs", "PreReqsLabel", "Prerequisites", "What the reader needs before following the document" },
    { "TIPurpose", "PurposeLabel", "Purpose", "What the document is for" },
    { "TIAudience", "AudienceLabel", "Audience", "Whom the document is written for" },
    { "TIText", nullptr, "Body", "The document's text" },
    { "Page2Button", nullptr, nullptr, "Shows the document's text larger, on page 2" },
    { "ImportButton", nullptr, nullptr, "Imports TI documents from files matching a pattern" },
    { "AboutButton", nullptr, nullptr, "Shows what TI List is for, for a few seconds" },
    { "EmptyButton", nullptr, nullptr, "Deletes all TI documents from TILIST.DB, after asking" },
    { "InfoBox", nullptr, "About", "What TI List is for and what its buttons do" },
    { "TIName1", nullptr, "TI name", "The document's name: TI and its number" },
    { "TITitle1", nullptr, "Title", "The document's title" },
    // "^" says nothing when read aloud.
    { "Page1Button", nullptr, "Page 1", "Goes back to page 1 with all fields" },
    { "TIText1", nullptr, "Body", "The document's text, in a larger view" },
};

} // namespace

void PageAccessibility::describe(QWidget* page)
{
    if (page->objectName() == u"Page1")
        page->setAccessibleName(QStringLiteral("Page 1"));
    else if (page->objectName() == u"Page2")
        page->setAccessibleName(QStringLiteral("Page 2"));
    for (const Described& d : described) {
        auto* w = page->findChild<QWidget*>(QLatin1String(d.object));
        if (!w)
            continue;
        if (d.name)
            w->setAccessibleName(QString::fromUtf8(d.name));
        w->setAccessibleDescription(QString::fromUtf8(d.description));
        if (d.label) {
            if (auto* label = page->findChild<QLabel*>(QLatin1String(d.label)))
                label->setBuddy(w);
        }
    }
}

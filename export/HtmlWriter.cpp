#include "export/HtmlWriter.h"

#include <array>

namespace {

// Links go by the position in the page, not by name: a name may hold
// anything, an id may not.
QString anchor(int64_t n)
{
    return QStringLiteral("ti-%1").arg(n);
}

QString isoDate(const QDate& date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

} // namespace

HtmlWriter::HtmlWriter(QIODevice& device)
    : RecordWriter(device)
{
}

QString HtmlWriter::escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void HtmlWriter::putEscaped(QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'&' && c != u'<' && c != u'>' && c != u'"' && c != u'\'')
            continue;
        put(text.sliced(from, i - from));
        put(escaped(text.sliced(i, 1)));
        from = i + 1;
    }
    put(text.sliced(from));
}

void HtmlWriter::putMemo(QStringView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r')
            continue;
        putEscaped(text.sliced(from, i - from));
        if (i + 1 >= text.size() || text[i + 1] != u'\n')
            put(u'\n');
        from = i + 1;
    }
    putEscaped(text.sliced(from));
}

void HtmlWriter::putField(QStringView label, QStringView value)
{
    put(u"<tr><th>");
    put(label);
    put(u"</th><td>");
    putEscaped(value);
    put(u"</td></tr>\n");
}

void HtmlWriter::begin()
{
    put(u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>TI documents</title>\n"
        u"<style>\n"
        u"body { font-family: sans-serif; margin: 2em; max-width: 60em; }\n"
        u"table { border-collapse: collapse; }\n"
        u"th, td { text-align: left; vertical-align: top; padding: 0.15em 0.8em 0.15em 0; }\n"
        u"table.contents td, table.contents th { border-bottom: 1px solid #ddd; }\n"
        u"article { border-top: 2px solid #444; margin-top: 2em; }\n"
        u".memo { white-space: pre-wrap; }\n"
        u"pre { white-space: pre-wrap; font-size: 0.9em; background: #f6f6f6; padding: 0.6em; }\n"
        u"</style>\n</head>\n<body>\n<h1>TI documents</h1>\n"
        u"<table "
        u"class=\"contents\">\n<thead><tr><th>Name</th><th>Title</th><th>Product</th><th>Date</th></tr></thead>\n"
        u"<tbody>\n");
}

void HtmlWriter::contentsEntry(const TIRecord& r)
{
    ++m_entries;
    put(u"<tr><td><a href=\"#");
    put(anchor(m_entries));
    put(u"\">");
    putEscaped(r.TIName);
    put(u"</a></td><td>");
    putEscaped(r.TITitle);
    put(u"</td><td>");
    putEscaped(r.TIProduct);
    put(u"</td><td>");
    put(isoDate(r.TIDate));
    put(u"</td></tr>\n");
    recordDone();
}

void HtmlWriter::endContents()
{
    put(u"</tbody>\n</table>\n");
}

void HtmlWriter::write(const TIRecord& r)
{
    ++m_documents;
    put(u"<article id=\"");
    put(anchor(m_documents));
    put(u"\">\n<h2>");
    putEscaped(r.TIName);
    put(u": ");
    putEscaped(r.TITitle);
    put(u"</h2>\n<table class=\"fields\">\n");
    putField(u"Name", r.TIName);
    putField(u"Title", r.TITitle);
    putField(u"Product", r.TIProduct);
    putField(u"Version", r.TIVersion);
    putField(u"OS", r.TIOS);
    putField(u"Date", isoDate(r.TIDate));
    putField(u"Pages", r.TIPages);
    put(u"</table>\n");
    const std::array<std::pair<QStringView, QStringView>, 3> sections { {
        { u"Intended Audience", r.TIAudience },
        { u"Prerequisites", r.TIPreReqs },
        { u"Purpose", r.TIPurpose },
    } };
    for (const auto& [label, text] : sections) {
        if (text.isEmpty())
            continue;
        put(u"<h3>");
        put(label);
        put(u"</h3>\n<div class=\"memo\">");
        putMemo(text);
        put(u"</div>\n");
    }
    // A line end right after <pre> is not part of its text: the body keeps its first line end.
    put(u"<pre>\n");
    putMemo(r.TIText);
    put(u"</pre>\n</article>\n");
    recordDone();
}

void HtmlWriter::end()
{
    put(u"</body>\n</html>\n");
}

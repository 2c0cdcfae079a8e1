#include "host/TerminalText.h"

#include <QFileDevice>
#include <QTextStream>

#include <algorithm>

#include <unistd.h>

namespace host {

namespace {

    bool isControl(char16_t c)
    {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }

    bool escaped(QStringView text, qsizetype i, Controls which)
    {
        const char16_t c = text[i].unicode();
        if (which == Controls::LineBreaks)
            return c == u'\n' || c == u'\r';
        if (!isControl(c) || c == u'\t')
            return false;
        if (which == Controls::TerminalLine)
            return true;
        return !(c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'));
    }

    qsizetype firstEscaped(QStringView text, Controls which)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (escaped(text, i, which))
                return i;
        }
        return -1;
    }

    void appendHex(QString& out, const char* prefix, char16_t c, int digits)
    {
        static constexpr char16_t kHex[] = u"0123456789abcdef";
        out += QLatin1String(prefix);
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out += QChar(kHex[(c >> shift) & 0xF]);
    }

    QString escapeFrom(QStringView text, qsizetype first, Controls which)
    {
        QString out;
        out.reserve(text.size() + 16);
        out += text.first(first);
        for (qsizetype i = first; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (!escaped(text, i, which)) {
                out += QChar(c);
                continue;
            }
            switch (c) {
            case 0x1B:
                out += QLatin1String("\\e");
                break;
            case u'\n':
                out += QLatin1String("\\n");
                break;
            case u'\r':
                out += QLatin1String("\\r");
                break;
            default:
                appendHex(out, "\\x", c, 2);
            }
        }
        return out;
    }

} // namespace

QString escapeControls(const QString& text, Controls which)
{
    const qsizetype first = firstEscaped(text, which);
    return first < 0 ? text : escapeFrom(text, first, which);
}

QString escapeControls(QStringView text, Controls which)
{
    const qsizetype first = firstEscaped(text, which);
    return first < 0 ? text.toString() : escapeFrom(text, first, which);
}

QString escapeJsonControls(const QString& json)
{
    // Controls below 0x20 are escaped by every JSON writer already.
    const auto raw = [](QChar c) { return c.unicode() >= 0x7F && c.unicode() <= 0x9F; };
    if (std::none_of(json.begin(), json.end(), raw))
        return json;
    QString out;
    out.reserve(json.size() + 16);
    for (const QChar c : json) {
        if (raw(c))
            appendHex(out, "\\u", c.unicode(), 4);
        else
            out += c;
    }
    return out;
}

bool isTerminal(const QTextStream& stream)
{
    const auto* file = qobject_cast<const QFileDevice*>(stream.device());
    return file && file->handle() >= 0 && ::isatty(file->handle());
}

} // namespace host

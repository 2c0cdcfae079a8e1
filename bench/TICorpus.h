#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <random>

// Deterministic TI documents shaped like real ones: CR/LF line ends, 1-20
// pages with the header repeated after a form feed, optional sections in about
// a third, tabbed code samples, bodies of 2-60 KB.
class TICorpus {
public:
    explicit TICorpus(uint32_t seed)
        : m_random(seed)
    {
    }

    QByteArray document(int number, int minBody = 2 * 1024, int maxBody = 60 * 1024)
    {
        static constexpr std::array<const char*, 6> products { "Widget Studio", "LedgerPro", "QuickForms", "DataDesk",
            "ReportWriter", "NetMail Server" };
        static constexpr std::array<const char*, 4> systems { "DOS 6.0", "Win 3.1", "Win 3.11", "OS/2 2.1" };
        static constexpr std::array<const char*, 4> months { "January", "March", "July", "October" };

        const QByteArray product = products[pick(products.size())];
        const QByteArray version = QByteArray::number(1 + pick(5)) + '.' + QByteArray::number(pick(10));
        const QByteArray os = systems[pick(systems.size())];
        const QByteArray date = QByteArray(months[pick(months.size())]) + ' ' + QByteArray::number(1 + pick(28)) + ", "
            + QByteArray::number(1990 + pick(8));
        QByteArray title;
        for (int i = 0, n = 3 + int(pick(6)); i < n; ++i)
            title += (i ? " " : "") + word(true);
        const int bodyBytes = minBody + int(pick(uint32_t(maxBody - minBody + 1)));
        const int pages = 1 + int(pick(20));

        QByteArray out;
        out.reserve(bodyBytes + pages * 300 + 1024);
        auto header = [&](int page) {
            out += (page > 1 ? "\f" : "") + QByteArray("PRODUCT : ") + product.leftJustified(32, ' ')
                + "NUMBER : " + QByteArray::number(number) + "\r\n";
            out += "VERSION : " + version + "\r\nOS : " + os + "\r\n";
            out += "DATE : " + date.leftJustified(32, ' ') + "PAGE : " + QByteArray::number(page) + '/'
                + QByteArray::number(pages) + "\r\n";
            out += "TITLE : " + title + "\r\n\r\n";
        };
        header(1);
        if (pick(3) == 0) {
            out += "Intended Audience:\r\n\r\n" + paragraph(2) + "\r\n";
            if (pick(2) == 0)
                out += "Prerequisites:\r\n\r\n" + paragraph(2) + "\r\n";
            if (pick(2) == 0)
                out += "Purpose:\r\n\r\n" + paragraph(3) + "\r\n";
        }
        const qsizetype bodyStart = out.size();
        const int perPage = bodyBytes / pages + 1;
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                header(page);
            const qsizetype pageEnd = bodyStart + qsizetype(page) * perPage;
            while (out.size() < pageEnd) {
                if (pick(8) == 0) {
                    for (int i = 0, n = 2 + int(pick(5)); i < n; ++i)
                        out += '\t' + word(false) + " = " + word(false) + "(" + QByteArray::number(pick(100))
                            + ");\r\n";
                    out += "\r\n";
                } else {
                    out += paragraph(2 + int(pick(6))) + "\r\n";
                }
            }
        }
        return out;
    }

private:
    uint32_t pick(size_t n) { return uint32_t(m_random() % n); }

    QByteArray word(bool capital)
    {
        static constexpr std::array<const char*, 24> words { "table", "record", "field", "index", "report", "form",
            "query", "server", "printer", "network", "driver", "memory", "value", "window", "button", "menu",
            "directory", "file", "option", "setting", "user", "error", "message", "version" };
        QByteArray w = words[pick(words.size())];
        if (capital)
            w[0] = char(w[0] - 'a' + 'A');
        return w;
    }

    // Lines of 40-78 characters, a blank line after.
    QByteArray paragraph(int lines)
    {
        QByteArray out;
        for (int i = 0; i < lines; ++i) {
            QByteArray line = word(true);
            const int width = 40 + int(pick(39));
            while (line.size() < width)
                line += ' ' + word(false);
            out += line + (pick(4) == 0 ? "." : "") + "\r\n";
        }
        return out;
    }

    std::mt19937 m_random;
};

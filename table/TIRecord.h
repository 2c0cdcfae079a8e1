#pragma once

#include <QDate>
#include <QString>

#include <array>

// The fields of TILIST.DB, in table order.
enum class TIField {
    TIName,
    TITitle,
    TIProduct,
    TIVersion,
    TIOS,
    TIDate,
    TIPages,
    TIAudience,
    TIPreReqs,
    TIPurpose,
    TIText,
};
inline constexpr int TIFieldCount = 11;

// One record of TILIST.DB. A null TIDate is a blank date.
struct TIRecord {
    QString TIName;
    QString TITitle;
    QString TIProduct;
    QString TIVersion;
    QString TIOS;
    QDate TIDate;
    QString TIPages;
    QString TIAudience;
    QString TIPreReqs;
    QString TIPurpose;
    QString TIText;

    bool operator==(const TIRecord&) const = default;
};

struct TIFieldInfo {
    const char* name; // as in the table
    bool isMemo;
    bool isDate;
    int size; // alpha: characters; memo: leader size
};

// The text of a field; nullptr for TIDate, the one field that is not text.
const QString* tiText(const TIRecord& record, TIField field);
QString* tiText(TIRecord& record, TIField field);

// Name, kind and size of each field, indexed by TIField.
const std::array<TIFieldInfo, TIFieldCount>& tiFields();
// The field of that name, compared without regard to case; false when none.
bool tiFieldByName(const QString& name, TIField& field);

// The TIName a user means by what was typed: "2683", "ti2683" and "TI 2683"
// all name TI2683. "" when nothing but spaces (or "TI") was typed.
QString tiNameOf(const QString& typed);

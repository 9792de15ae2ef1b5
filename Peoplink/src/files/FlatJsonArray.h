#pragma once

#include "PeoplinkGlobal.h"

#include <QString>
#include <QStringView>
#include <QVector>

// A JSON array of flat objects, the form in which the export statement
// writes a contact's e-mails, phones and addresses, read without building a
// JSON document. parse() accepts only that plain form: objects whose members
// are strings with the standard escapes, integers, null, true or false. For
// any other text it returns false, and the caller reads the text with the
// general JSON parser, so both give the same values.
class PEOPLINK_EXPORT FlatJsonArray
{
public:
    bool parse(const QString& text);

    int size() const { return m_elements.size(); }
    // The member of element, or -1 (the last of a repeated key).
    int find(int element, QStringView key) const;
    bool isString(int member) const { return m_members.at(member).kind == Member::String; }
    // A string member's text; "" for any other member or -1.
    QString text(int member) const;
    // The same without a string of its own, when the text has no escapes;
    // false (and view untouched) when it has.
    bool plainText(int member, QStringView* view) const;
    // The string member key of element as text; "" when it is missing or no string.
    QString text(int element, QStringView key) const { return text(find(element, key)); }

private:
    struct Member
    {
        enum Kind { String, Other };
        int keyStart = 0;
        int keyLength = 0;
        int valueStart = 0;
        int valueLength = 0;
        Kind kind = Other;
        bool escaped = false;
    };
    struct Element
    {
        int first = 0;
        int count = 0;
    };

    bool parseString(int& pos, bool allowEscapes, bool* escaped);
    bool parseObject(int& pos);
    bool parseMember(int& pos);
    bool parseScalar(int& pos) const;
    void skipSpace(int& pos) const;
    bool at(int pos, char c) const;

    QString m_text;
    QVector<Element> m_elements;
    QVector<Member> m_members;
};

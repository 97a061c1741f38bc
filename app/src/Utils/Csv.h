#pragma once
// Lines of a text table with ';' between fields, written so that a spreadsheet shows
// every field as the text it is, and read back by parse() unchanged.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

namespace Csv {

// One field: a text a spreadsheet would run as a formula (first character =, +, -, @,
// a tab or a carriage return), or one that starts with the guard ' itself, gets a
// leading '; a field holding the separator, a quote or a line break is quoted, quotes
// doubled (RFC 4180).
QString field(const QString &text, QChar separator = QLatin1Char(';'));
// The fields of one line, each through field(), with no line break.
QString line(const QStringList &fields, QChar separator = QLatin1Char(';'));

struct Limits {
    int maxRows = 100000;
    int maxFields = 64;            // a row
    int maxFieldBytes = 64 * 1024; // a field, as written
};

// Reads lines written by line() and joined by "\n" (or "\r\n"): rows of fields, each
// field's guard taken off again. False, with the rows read so far and a message in
// error, where the text is no such table or passes a limit.
bool parse(const QByteArray &text, std::vector<QStringList> &rows, QString *error = nullptr,
           const Limits &limits = Limits(), char separator = ';');

} // namespace Csv

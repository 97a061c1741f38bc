/*
 * Turns texts into table fields that are guarded and quoted, and reads such a table back. field()
 * adds the guard first and the quotes second; parse() takes them off in the opposite order. Both
 * ask needsGuard(), so a change to its characters changes what is written and what is read.
 * parse() walks the bytes once with a single position, one field per round of its outer loop.
 */
#include "Utils/Csv.h"

namespace Csv {

namespace {

constexpr QChar kGuard = QLatin1Char('\'');

// The guard counts as a character that needs one: a text '=1 is written as ''=1 and loses just the
// first ' on reading. Without that case it would go out unchanged and come back as =1.
bool needsGuard(const QString &text) {
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\'':
        return true;
    default:
        return false;
    }
}

void setError(QString *error, const QString &text) {
    if (error)
        *error = text;
}

} // namespace

QString field(const QString &text, QChar separator) {
    // The guard comes before the quoting, so it ends up inside the quotes: =a;b becomes "'=a;b".
    const QString guarded = needsGuard(text) ? kGuard + text : text;
    const bool quote = guarded.contains(separator) || guarded.contains(QLatin1Char('"')) ||
                       guarded.contains(QLatin1Char('\n')) || guarded.contains(QLatin1Char('\r'));
    if (!quote)
        return guarded;
    QString out = guarded;
    // Inner quotes are doubled before the outer pair is added, which must stay single: a"b becomes
    // "a""b".
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString line(const QStringList &fields, QChar separator) {
    // A line of one empty field would read as no line at the end of a table.
    if (fields.size() == 1 && fields.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out << field(f, separator);
    return out.join(separator);
}

bool parse(const QByteArray &text, std::vector<QStringList> &rows, QString *error, const Limits &limits,
           char separator) {
    // Cleared before the empty check, so an empty text succeeds with no rows.
    rows.clear();
    const int n = text.size();
    if (n == 0)
        return true;
    QStringList row;
    QByteArray value;
    int at = 0;
    // Each round starts at a field's first byte. After a separator that ends the text one more
    // round runs and adds an empty field, so "a;" gives two fields.
    while (true) {
        // One field from at.
        value.clear();
        if (at < n && text[at] == '"') {
            ++at;
            while (true) {
                if (at >= n) {
                    setError(error, QStringLiteral("a quoted field without its closing quote"));
                    return false;
                }
                const char c = text[at++];
                if (c == '"') {
                    // Of a doubled quote the second is skipped here and the first appended below;
                    // a single one closes the field.
                    if (at < n && text[at] == '"') {
                        ++at;
                    } else {
                        break;
                    }
                }
                value.append(c);
                // Tested after the append, so a field of exactly maxFieldBytes passes.
                if (value.size() > limits.maxFieldBytes) {
                    setError(error, QStringLiteral("a field longer than %1 bytes").arg(limits.maxFieldBytes));
                    return false;
                }
            }
        } else {
            while (at < n && text[at] != separator && text[at] != '\n') {
                const char c = text[at];
                // A carriage return is accepted just before a line feed, as half of a line break;
                // it is then left out of the value.
                if (c == '"' || (c == '\r' && !(at + 1 < n && text[at + 1] == '\n'))) {
                    setError(error, QStringLiteral("a quote or a line break in an unquoted field"));
                    return false;
                }
                if (c != '\r')
                    value.append(c);
                ++at;
                if (value.size() > limits.maxFieldBytes) {
                    setError(error, QStringLiteral("a field longer than %1 bytes").arg(limits.maxFieldBytes));
                    return false;
                }
            }
        }
        // Decoded once the field is complete, so a character of several bytes is never split.
        QString f = QString::fromUtf8(value);
        // The guard goes only where field() set it: before a character that needs one.
        if (f.size() > 1 && f.front() == kGuard && needsGuard(f.mid(1)))
            f.remove(0, 1);
        if (row.size() >= limits.maxFields) {
            setError(error, QStringLiteral("a row of more than %1 fields").arg(limits.maxFields));
            return false;
        }
        row << f;
        // An unquoted field has already stepped over this carriage return; after a closing quote
        // it is still ahead.
        if (at < n && text[at] == '\r' && at + 1 < n && text[at + 1] == '\n')
            ++at;
        if (at >= n || text[at] == '\n') {
            if (int(rows.size()) >= limits.maxRows) {
                setError(error, QStringLiteral("more than %1 rows").arg(limits.maxRows));
                return false;
            }
            rows.push_back(row);
            row.clear();
            if (at >= n)
                return true;
            ++at;
            // A last line break ends the table; it starts no empty row.
            if (at >= n)
                return true;
        } else if (text[at] == separator) {
            ++at;
        } else {
            setError(error, QStringLiteral("text after a quoted field"));
            return false;
        }
    }
}

} // namespace Csv

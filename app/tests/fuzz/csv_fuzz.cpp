// Arbitrary bytes through the CSV reader: no undefined behaviour, and whatever it reads
// it writes again as a table that reads back the same, no field starting as a formula.
#include "Utils/Csv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Csv::Limits limits;
    limits.maxRows = 512;
    limits.maxFields = 16;
    limits.maxFieldBytes = 4096;
    std::vector<QStringList> rows;
    QString error;
    if (!Csv::parse(QByteArray(reinterpret_cast<const char *>(data), int(size)), rows, &error, limits)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        for (const QString &f : row) {
            const QString written = Csv::field(f);
            const QString bare = written.startsWith(QLatin1Char('"')) ? written.mid(1) : written;
            if (!bare.isEmpty() && std::strchr("=+-@\t\r", bare.front().toLatin1()) &&
                bare.front().unicode() < 128)
                std::abort();
        }
        lines << Csv::line(row);
    }
    // A field may grow by its guard and its quotes.
    limits.maxFieldBytes = 2 * 4096 + 3;
    std::vector<QStringList> again;
    if (!Csv::parse(lines.join(QLatin1Char('\n')).toUtf8(), again, &error, limits) || again != rows)
        std::abort();
    return 0;
}

/*
 * Creates input files and reduces repeated timings to one figure.
 */
#pragma once
// Small helpers the benchmark programs share.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

namespace bench {

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An even count yields the upper middle value: of four, the third; no values give 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace bench

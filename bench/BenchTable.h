#pragma once

// What every benchmark shares: medians of runs taken in pairs (engine and
// floor alternated, so a burst of load on a shared machine falls on both),
// and the table scripts/bench reads. A table's first line names its columns;
// every row holds the row's name, the engine's figure ("ms"), the floor's
// ("floor ms"), their ratio, the row's goal and any further columns. A goal is
// "<column> <op> <number>" (op one of <, <=, >, >=), "-" for a row shown for
// information; scripts/bench checks it against the row's own column.

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

inline double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

struct Pair
{
    double engine = -1;
    double floor = -1;
    QVector<double> engineRuns, floorRuns;
};

// Runs engine and floor `runs` times each, alternating which goes first;
// medians of each, -1 when any run failed (a run returns a negative figure).
inline Pair paired(int runs, const std::function<double()>& engine, const std::function<double()>& floor)
{
    Pair p;
    for (int i = 0; i < runs; ++i) {
        const bool engineFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isEngine = (k == 0) == engineFirst;
            const double v = isEngine ? engine() : floor();
            (isEngine ? p.engineRuns : p.floorRuns) << v;
        }
    }
    const auto failed = [](const QVector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
    };
    p.engine = failed(p.engineRuns) ? -1 : median(p.engineRuns);
    p.floor = failed(p.floorRuns) ? -1 : median(p.floorRuns);
    return p;
}

// Median of `runs` runs of one side alone; -1 when one failed.
inline double medianOf(int runs, const std::function<double()>& run)
{
    QVector<double> v;
    for (int i = 0; i < runs; ++i) {
        const double x = run();
        if (x < 0)
            return -1;
        v << x;
    }
    return median(v);
}

inline QString number(double v, int decimals = 1)
{
    return v < 0 ? QStringLiteral("failed") : QString::number(v, 'f', decimals);
}

inline QString ratioText(double engine, double floor)
{
    return engine < 0 || floor <= 0 ? QStringLiteral("-") : QString::number(engine / floor, 'f', 2);
}

class Table
{
public:
    // Further columns after name, ms, floor ms, ratio and goal.
    explicit Table(const QStringList& extra = {}) : m_extra(extra) {}

    // extra: one text per further column.
    void add(const QString& name, double ms, double floor, const QString& goal, const QStringList& extra = {})
    {
        QStringList cells{name, number(ms), number(floor), ratioText(ms, floor), goal.isEmpty() ? "-" : goal};
        for (int i = 0; i < m_extra.size(); ++i)
            cells << extra.value(i, QStringLiteral("-"));
        m_rows << cells;
    }

    void print(FILE* out = stdout) const
    {
        QStringList header{"benchmark", "ms", "floor ms", "ratio", "goal"};
        header << m_extra;
        QVector<int> width(header.size());
        for (int c = 0; c < header.size(); ++c) {
            width[c] = header.at(c).size();
            for (const QStringList& r : m_rows)
                width[c] = std::max(width[c], int(r.value(c).size()));
        }
        const auto line = [&](const QStringList& cells) {
            QStringList padded;
            for (int c = 0; c < cells.size(); ++c)
                padded << (c == 0 ? cells.at(c).leftJustified(width[c]) : cells.at(c).rightJustified(width[c]));
            std::fprintf(out, "%s\n", padded.join(QStringLiteral(" | ")).toUtf8().constData());
        };
        line(header);
        for (const QStringList& r : m_rows)
            line(r);
        std::fflush(out);
    }

private:
    QStringList m_extra;
    QList<QStringList> m_rows;
};

} // namespace bench

#pragma once
// Word error rate of a transcription, shared by the captions test and bench.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace WordErrors {

// The words of a text, lower case, without punctuation.
inline QStringList words(const QString& text) {
    static const QRegularExpression gaps(QStringLiteral("[^a-z']+"));
    return text.toLower().split(gaps, Qt::SkipEmptyParts);
}

// Substitutions, deletions and insertions turning `said` into `heard`.
inline int edits(const QStringList& said, const QStringList& heard) {
    std::vector<int> row(size_t(heard.size()) + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j) row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= said.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(heard.size())];
}

inline double rate(const QStringList& said, const QStringList& heard) {
    return double(edits(said, heard)) / double(std::max<qsizetype>(1, said.size()));
}

} // namespace WordErrors

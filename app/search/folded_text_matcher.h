#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

// Where a query was found, in UTF-16 units of the text searched.
struct TextMatch {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Finds a query in texts ignoring case by Unicode simple case folding ("ÄB" finds "äb"); accents
// and other marks still count. Simple folding maps each code point to one in the same plane, so
// a match is exactly as long as the query. Built once per query; `find` may run on any thread.
class FoldedTextMatcher {
public:
    explicit FoldedTextMatcher(QStringView query);

    bool isEmpty() const { return folded_.empty(); }
    // The first match in `text`.
    std::optional<TextMatch> find(QStringView text) const;

    // Code unit by code unit, each code point replaced by its simple case folding.
    static std::u16string fold(QStringView text);

private:
    bool matchesAt(const char16_t* text, qsizetype start) const;
    std::optional<TextMatch> findEverywhere(const char16_t* text, qsizetype size) const;

    std::u16string folded_;
    // The text is scanned for the query's units at anchor_ and anchor_ + 1 (in any case) before a
    // whole comparison: the units that fold to each. The second set is empty when the query has
    // only one unit to anchor on; anchor_ is -1 when it has none (only surrogate pairs).
    qsizetype anchor_ = -1;
    std::vector<char16_t> firstUnits_;
    std::vector<char16_t> secondUnits_;
};

}  // namespace velmora::app

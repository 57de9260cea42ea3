/*
 * Finds a query in UTF-16 text while ignoring case. The query is folded once, and each candidate
 * position in the text is compared unit by unit, folding the text as it goes. Basic-plane units
 * fold through a 0x10000-entry table built on first use. Surrogate pairs are decoded and folded as
 * whole code points, and any folding that would change plane is not applied, so a match is exactly
 * as long as the query. To avoid a full comparison at every position, the constructor picks the
 * first non-surrogate unit of the folded query as an anchor and collects every unit that folds to
 * it and to the unit after it. find scans for those units, with SSE2 eight positions at a time
 * where available, and confirms each candidate with matchesAt.
 */
#include "folded_text_matcher.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::app {

namespace {

using FoldTable = std::array<char16_t, 0x10000>;

// The simple case folding of every unit outside the surrogates, looked up instead of computed in
// the scan's inner loop. Surrogates stand for themselves here.
const FoldTable& foldTable()
{
    // Built once as a function-local static, so concurrent find calls share one table.
    static const FoldTable table = [] {
        FoldTable folds{};
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            const char32_t folded = QChar::toCaseFolded(unit);
            // A unit whose folding is a surrogate or lies outside the basic plane keeps itself, so
            // table lookups never change a unit count.
            const bool staysInPlane = folded < 0x10000 && !QChar::isSurrogate(folded);
            folds[unit] = char16_t(QChar::isSurrogate(unit) || !staysInPlane ? unit : folded);
        }
        return folds;
    }();
    return table;
}

// The folding of a supplementary code point, or the point itself when it would leave its plane.
char32_t foldSupplementary(char32_t point)
{
    const char32_t folded = QChar::toCaseFolded(point);
    // The folding is kept only when it still needs surrogates, that is, it stays outside the basic
    // plane.
    return QChar::requiresSurrogates(folded) ? folded : point;
}

bool isPairAt(const char16_t* text, qsizetype at, qsizetype size)
{
    // A high surrogate at the last allowed index, or one not followed by a low surrogate, is not a
    // pair.
    return QChar::isHighSurrogate(text[at]) && at + 1 < size && QChar::isLowSurrogate(text[at + 1]);
}

// Every unit outside the surrogates that folds to `unit`.
std::vector<char16_t> unitsFoldingTo(char16_t unit)
{
    const FoldTable& folds = foldTable();
    std::vector<char16_t> units;
    // Scans the whole table, 0x10000 lookups per call; the constructor calls this at most twice.
    for (std::size_t candidate = 0; candidate < folds.size(); ++candidate) {
        if (folds[candidate] == unit)
            units.push_back(char16_t(candidate));
    }
    return units;
}

bool contains(const std::vector<char16_t>& units, char16_t unit)
{
    return std::find(units.begin(), units.end(), unit) != units.end();
}

}  // namespace

std::u16string FoldedTextMatcher::fold(QStringView text)
{
    const FoldTable& folds = foldTable();
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    std::u16string folded;
    folded.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Lone surrogates take the else branch, where the table maps them to themselves.
        if (isPairAt(units, i, text.size())) {
            const char32_t point = foldSupplementary(QChar::surrogateToUcs4(units[i], units[i + 1]));
            folded.push_back(QChar::highSurrogate(point));
            folded.push_back(QChar::lowSurrogate(point));
            ++i;
        } else {
            folded.push_back(folds[units[i]]);
        }
    }
    return folded;
}

FoldedTextMatcher::FoldedTextMatcher(QStringView query) : folded_(fold(query))
{
    const auto size = qsizetype(folded_.size());
    for (qsizetype i = 0; i < size; ++i) {
        // Surrogate units are skipped: for a query made of one surrogate pair followed by "a", the
        // anchor is 2.
        if (QChar::isSurrogate(folded_[std::size_t(i)]))
            continue;
        anchor_ = i;
        firstUnits_ = unitsFoldingTo(folded_[std::size_t(i)]);
        // The second set is filled only when the next unit is also outside the surrogates.
        if (i + 1 < size && !QChar::isSurrogate(folded_[std::size_t(i + 1)]))
            secondUnits_ = unitsFoldingTo(folded_[std::size_t(i + 1)]);
        break;
    }
}

bool FoldedTextMatcher::matchesAt(const char16_t* text, qsizetype start) const
{
    const FoldTable& folds = foldTable();
    const auto size = qsizetype(folded_.size());
    for (qsizetype k = 0; k < size; ++k) {
        // Callers pass only starts where start + size fits in the text.
        const char16_t unit = text[start + k];
        if (!QChar::isSurrogate(unit)) {
            if (folds[unit] != folded_[std::size_t(k)])
                return false;
            continue;
        }
        // A pair is recognised only inside the match span, so a high surrogate as the query's last
        // unit is never joined to the unit after the span.
        if (isPairAt(text, start + k, start + size)) {
            const char32_t point = foldSupplementary(QChar::surrogateToUcs4(unit, text[start + k + 1]));
            if (QChar::highSurrogate(point) != folded_[std::size_t(k)]
                || QChar::lowSurrogate(point) != folded_[std::size_t(k + 1)])
                return false;
            ++k;
            continue;
        }
        // A lone surrogate must equal the query's unit exactly.
        if (unit != folded_[std::size_t(k)])
            return false;
    }
    return true;
}

std::optional<TextMatch> FoldedTextMatcher::findEverywhere(const char16_t* text, qsizetype size) const
{
    const auto length = qsizetype(folded_.size());
    // Fallback used only when there is no anchor: tries every start position.
    for (qsizetype start = 0; start + length <= size; ++start) {
        if (matchesAt(text, start))
            return TextMatch{start, length};
    }
    return std::nullopt;
}

std::optional<TextMatch> FoldedTextMatcher::find(QStringView view) const
{
    const auto length = qsizetype(folded_.size());
    const qsizetype size = view.size();
    // An empty query never matches, and neither does a text shorter than the query.
    if (length == 0 || size < length)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char16_t*>(view.utf16());
    // Happens only for queries made entirely of surrogate units.
    if (anchor_ < 0)
        return findEverywhere(text, size);

    // Where the anchor unit can sit: p - anchor_ is where the match would start.
    qsizetype p = anchor_;
    // Highest anchor position at which the whole match still fits: size 10, length 4, anchor_ 1
    // gives last 7, so starts run 0 to 6.
    const qsizetype last = size - length + anchor_;
    const bool pair = !secondUnits_.empty();

#if defined(__SSE2__)
    // Eight units at a time, as a byte search does, for every case variant of the anchor units
    // (never more than a handful; the scalar loop below takes any rarer query).
    constexpr std::size_t maxVariants = 8;
    // The variant arrays hold eight entries each, so the vector path is used only when both sets
    // fit; otherwise only the scalar loop runs.
    if (firstUnits_.size() <= maxVariants && secondUnits_.size() <= maxVariants) {
        __m128i first[maxVariants];
        __m128i second[maxVariants];
        for (std::size_t i = 0; i < firstUnits_.size(); ++i)
            first[i] = _mm_set1_epi16(short(firstUnits_[i]));
        for (std::size_t i = 0; i < secondUnits_.size(); ++i)
            second[i] = _mm_set1_epi16(short(secondUnits_[i]));
        const auto anyOf = [](__m128i units, const __m128i* variants, std::size_t count) {
            __m128i hits = _mm_setzero_si128();
            for (std::size_t i = 0; i < count; ++i)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, variants[i]));
            return hits;
        };
        // With a pair the loads reach one unit further, still inside the text.
        for (; p + 8 <= last + (pair ? 0 : 1); p += 8) {
            __m128i hits = anyOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p)), first, firstUnits_.size());
            if (pair) {
                hits = _mm_and_si128(hits, anyOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + 1)),
                                                 second, secondUnits_.size()));
            }
            // The byte mask has two bits per unit, both set where a unit matched.
            auto mask = unsigned(_mm_movemask_epi8(hits));
            while (mask != 0) {
                const int bit = std::countr_zero(mask);
                mask &= ~(3u << bit);  // a unit is two bytes of the mask
                // Unit index in the block minus the anchor offset gives the candidate start.
                const qsizetype start = p + bit / 2 - anchor_;
                if (matchesAt(text, start))
                    return TextMatch{start, length};
            }
        }
    }
#endif

    // Continues from where the vector loop stopped, covering the remaining positions, or all of
    // them when that loop was skipped.
    for (; p <= last; ++p) {
        // text[p + 1] is read only with a pair, where the query extends past the anchor, so it
        // lies inside the text.
        if (contains(firstUnits_, text[p]) && (!pair || contains(secondUnits_, text[p + 1]))
            && matchesAt(text, p - anchor_))
            return TextMatch{p - anchor_, length};
    }
    return std::nullopt;
}

}  // namespace velmora::app

#pragma once
// The word search: normalises the typed word, chooses how tolerant to be and
// walks the word automaton in step with a matcher (exact with prefix
// completion, banded edit distance, or a transliteration pattern).
#include "searchindex/automaton.h"
#include "searchindex/edit_distance.h"
#include "searchindex/normalizers.h"
#include "searchindex/word_results.h"

#include <list>
#include <map>
#include <mutex>
#include <tuple>

namespace UniSearch {
namespace Dictionary {
namespace Binary {

// Transition packings of the word automaton.
template <unsigned SymbolBits, unsigned TargetBits>
struct TransitionData;

template <>
struct TransitionData<8, 24> {
    static constexpr unsigned kSymbolBits = 8;
    static constexpr uint32_t kPacking = 0x180008;
    static constexpr uint32_t kSize = 4;
    static uint32_t Symbol(const Impl::Image& i, uint64_t at) { return i.load(at) & 0xFFu; }
    static uint32_t Target(const Impl::Image& i, uint64_t at) { return i.load(at) >> 8; }
};

template <>
struct TransitionData<16, 16> {
    static constexpr unsigned kSymbolBits = 16;
    static constexpr uint32_t kPacking = 0x100010;
    static constexpr uint32_t kSize = 4;
    static uint32_t Symbol(const Impl::Image& i, uint64_t at) { return i.load(at) & 0xFFFFu; }
    static uint32_t Target(const Impl::Image& i, uint64_t at) { return i.load(at) >> 16; }
};

template <>
struct TransitionData<32, 32> {
    static constexpr unsigned kSymbolBits = 32;
    static constexpr uint32_t kPacking = 0x200020;
    static constexpr uint32_t kSize = 8;
    static uint32_t Symbol(const Impl::Image& i, uint64_t at) { return i.load(at); }
    static uint32_t Target(const Impl::Image& i, uint64_t at) { return i.load(at + 4); }
};

namespace Impl {

// Words longer than this are cut before they are searched.
constexpr uint32_t kMaxSearchWordLength = 64;
// The most typing errors a search allows (one per five characters).
constexpr uint8_t kMaxSearchErrors = (kMaxSearchWordLength + 2) / 5;

// The cost of one error by the number of typed characters before it.
// Inline: the tolerant walk asks for it at every state it looks at.
inline uint32_t PositionWeight(uint32_t position)
{
    static constexpr uint32_t kWeights[] = {125, 94, 75, 62, 54, 47, 42, 37, 34, 31};
    return kWeights[position < 9 ? position : 9];
}

class ExactKey {
public:
    ExactKey(std::u32string text, bool digitMode) : text_(std::move(text)), digitMode_(digitMode) {}
    bool Accepted() const { return matched_ == position_ && position_ == text_.size(); }
    uint32_t Errors() const { return 0; }
    uint32_t Cost() const { return 0; }
    bool CanContinue() const { return matched_ == position_; }
    bool AllowsRun() const { return !(next_ >= U'0' && next_ <= U'9'); }
    void PushChar(char32_t c);
    void PopChar();

private:
    std::u32string text_;
    char32_t next_ = 0;
    uint32_t position_ = 0;
    uint32_t matched_ = 0;
    bool digitMode_;
};

class PatternMatcher {
public:
    PatternMatcher(const CompiledAutomaton& pattern, uint8_t maxErrors);
    bool Accepted() const { return levels_.back().bestErrors <= k_; }
    uint32_t Errors() const { return levels_.back().bestErrors; }
    uint32_t Cost() const;
    bool CanContinue() const { return configs_.size() > levels_.back().first; }
    bool AllowsRun() const { return true; }
    void PushChar(char32_t c);
    void PopChar();

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Config {
        uint32_t state;
        uint32_t back;
        uint8_t errors;
    };
    struct Level {
        uint32_t first;
        uint32_t best;
        uint8_t bestErrors;
    };
    void Add(uint32_t state, uint32_t back, uint8_t errors);
    uint32_t Step(uint32_t state, char32_t c) const;
    void CloseAndFinish(uint32_t from);

    std::vector<Config> configs_;
    std::vector<Level> levels_;
    std::u32string consumed_;
    const CompiledAutomaton* pattern_;
    std::vector<uint32_t> slots_;
    uint8_t k_;
};

// Cost of the edit distance: the weight of each error at its row.
uint32_t EditCost(const BandedEditDistance& matrix);

// The word results that an opened dictionary keeps for searches of the same
// text again: those of words with many postings (short and digit prefixes,
// common words), whose merged runs and bounds cost the most to build, and
// those of the words of a phrase being typed, which every further letter
// searches again and whose walk of the word automaton costs more than the
// few bytes of their postings. Kept results are shared read-only by
// searches on any thread; when keeping one would pass the byte budget, the
// least recently used go first.
class KeptWordResults {
public:
    struct Key {
        std::u32string text; // normalised and cut as searched
        uint32_t minRecordCount = 0;
        uint32_t maxWordLength = 0;
        uint8_t strict = 0;
        std::vector<const Table*> tables;
        bool operator<(const Key& o) const
        {
            return std::tie(text, minRecordCount, maxWordLength, strict, tables) <
                   std::tie(o.text, o.minRecordCount, o.maxWordLength, o.strict, o.tables);
        }
    };
    struct Value {
        Pair status;
        std::vector<boost::shared_ptr<SearchResult>> results; // every one shared
        size_t bytes = 0;
    };
    // A search keeps its results when their postings hold at least this many
    // record words together: every result with a posting.
    static constexpr uint64_t kLeastRecordWords = 1;

    explicit KeptWordResults(size_t budget) : budget_(budget) {}
    // What a search keeps: results of at least `recordWords` record words,
    // within `budget` bytes (0: none); the kept results over the new budget
    // are let go.
    void SetLimits(size_t budget, uint64_t recordWords);
    uint64_t LeastRecordWords() const;
    boost::shared_ptr<const Value> Find(const Key& key);
    // Keeps the value unless it alone passes the budget.
    void Keep(const Key& key, boost::shared_ptr<const Value> value);
    size_t Budget() const;
    size_t Bytes() const;
    size_t Count() const;

private:
    void Trim(size_t budget);

    mutable std::mutex lock_;
    // Most recently used first.
    std::list<std::pair<Key, boost::shared_ptr<const Value>>> order_;
    std::map<Key, decltype(order_)::iterator> index_;
    size_t bytes_ = 0;
    size_t budget_;
    uint64_t leastRecordWords_ = kLeastRecordWords;
};

class DictionarySearcher {
public:
    class Suggestor : public WordLengths {
    public:
        virtual void SuggestByPattern(PatternMatcher& matcher, WordResultCollector& collector, bool prefix) const = 0;
        virtual void SuggestExact(ExactKey& key, WordResultCollector& collector, bool prefix) const = 0;
        virtual void SuggestApproximate(BandedEditDistance& matrix, WordResultCollector& collector,
                                        bool prefix) const = 0;
        virtual uint32_t WordCount() const = 0;
        // Frees what only SuggestApproximate reads (a unit that spells by
        // pattern never calls it).
        virtual void ReleaseApproximateBounds() = 0;
    };

    DictionarySearcher(const Image& image, const Metadata* metadata, const RecordTranslator* translator);
    boost::shared_ptr<WordSearchResults> Search(const std::u16string& text, const WordSearchOptions& options,
                                                const TableSet& tables) const;
    uint32_t GetWordLength(uint32_t word) const { return suggestor_->GetWordLength(word); }
    const TextNormalizer& Normalizer() const { return *normalizer_; }
    bool HasPatternBuilder() const { return patternBuilder_ != nullptr; }
    KeptWordResults& Kept() const { return kept_; }

private:
    // The search itself, kept results aside.
    boost::shared_ptr<WordSearchResults> Collect(const std::u32string& q, const WordSearchOptions& options,
                                                 const TableSet& tables) const;

    const Metadata* metadata_;
    const RecordTranslator* translator_;
    RecordBlock recordBlock_;
    PostingsIndex postings_;
    boost::shared_ptr<TextNormalizer> normalizer_;
    boost::shared_ptr<PatternBuilder> patternBuilder_;
    boost::shared_ptr<Suggestor> suggestor_;
    mutable KeptWordResults kept_;
};

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

/*
 * Turns a dictionary image's normaliser block into working objects: a chain that rewrites search
 * text, and an optional builder that expands a text into an automaton of its spelling variants.
 * The Make functions locate descriptors by offset, read each one's name and look up a factory in a
 * registry, which parses the rest of the descriptor. Rules are compiled into automata once, at
 * construction; the const methods afterwards only read them. Symbol 0 is the end marker in these
 * automata, and its target carries data instead of a state, so the code that walks them treats it
 * apart.
 */
#include "searchindex/normalizers.h"

#include "unicore/exception.h"

#include <QChar>

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <unordered_map>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

// Qt maps one unit to one unit here, so a letter whose capital takes several characters, such as
// ß, stays as it is.
void SystemUppercaser::NormalizeWide(std::u16string& text) const
{
    for (char16_t& c : text)
        c = static_cast<char16_t>(QChar::toUpper(static_cast<ushort>(c)));
}

SimpleNormalizer::SimpleNormalizer(const Image& image, uint64_t descriptor)
{
    const uint32_t count = image.word(descriptor + 4);
    // Each rule takes at least two terminating words.
    image.requireArray(descriptor + 8, count, 8);
    std::vector<std::pair<std::u32string, std::u32string>> rules;
    // Must stay after the array check, so that the allocation is sized by a count already tested
    // against the image.
    rules.reserve(count);
    uint64_t at = descriptor + 8;
    for (uint32_t i = 0; i < count; ++i) {
        // Reading a string moves the position past it, so the source has to be read before the
        // replacement, in separate statements.
        std::u32string from = image.text(at, kMaxRuleTextLength);
        std::u32string to = image.text(at, kMaxRuleTextLength);
        rules.emplace_back(std::move(from), std::move(to));
    }
    Build(rules);
}

SimpleNormalizer::SimpleNormalizer(const std::vector<std::pair<std::u32string, std::u32string>>& rules)
{
    Build(rules);
}

void SimpleNormalizer::Build(const std::vector<std::pair<std::u32string, std::u32string>>& rules)
{
    AutomatonBuilder b;
    for (const auto& rule : rules) {
        const AutomatonBuilder::Id s = b.Walk(b.Start(), rule.first);
        if (b.HasEnd(s))
            continue; // the first rule of a source counts
        // The end data is the index the replacement is about to get, so this must precede the
        // push. Rules a→x, a→y, b→z leave replacements x, z, with a ending in 0 and b in 1.
        b.SetEnd(s, static_cast<uint32_t>(replacements_.size()));
        replacements_.push_back(rule.second);
    }
    // End data passes through unchanged, which makes a final state's end-marker target an index
    // into replacements_.
    b.Compile({b.Start()}, rules_, [](uint32_t data, uint32_t) { return data; });
}

void SimpleNormalizer::NormalizeCodePoints(std::u32string& text) const
{
    if (rules_.StateCount() == 0)
        return;
    size_t p = 0;
    while (p < text.size()) {
        uint32_t s = rules_.start;
        size_t matchEnd = 0;
        uint32_t replacement = 0;
        bool found = false;
        for (size_t q = p; q < text.size(); ++q) {
            // A zero in the text would otherwise follow the end marker and take a replacement
            // index for a state.
            const long t = text[q] == 0 ? -1 : rules_.Find(s, text[q]);
            if (t < 0)
                break;
            s = rules_.targets[t];
            // Going on after a match lets a longer source override it. With ab→x and abc→y, "abcd"
            // records an end of 2, then 3, and becomes "yd". Finality is tested only after a step,
            // so an empty source never matches and a match covers at least one element.
            if (rules_.IsFinal(s)) {
                found = true;
                matchEnd = q + 1;
                // The end marker is the first transition of a final state.
                replacement = rules_.targets[rules_.Begin(s)];
            }
        }
        if (!found) {
            ++p;
            continue;
        }
        const std::u32string& r = replacements_[replacement];
        text.replace(p, matchEnd - p, r);
        // An empty replacement leaves the position where it is, but the text has become shorter,
        // so the loop still ends.
        p += r.size();
    }
}

// All wide steps run before any code point step, whatever their order in the chain; the chain
// order holds only within each pass. The caller's text is left unchanged.
std::u32string TextNormalizerImpl::Normalize(const std::u16string& text) const
{
    std::u16string wide(text);
    for (const auto& n : chain_)
        n->NormalizeWide(wide);
    std::u32string out(wide.begin(), wide.end());
    for (const auto& n : chain_)
        n->NormalizeCodePoints(out);
    return out;
}

// Transliteration.

TranslitPatternBuilder::TranslitPatternBuilder(const Image& image, uint64_t descriptor)
{
    const uint32_t a = image.word(descriptor + 4);
    const uint32_t b = image.word(descriptor + 8);
    // The sum is taken in 64 bits because two large 32-bit counts could wrap to a small one and
    // pass the check.
    image.requireArray(descriptor + 12, uint64_t(a) + b, 8);
    Rules oneWay, twoWay;
    uint64_t at = descriptor + 12;
    for (uint64_t i = 0; i < uint64_t(a) + b; ++i) {
        std::u32string from = image.text(at, kMaxRuleTextLength);
        std::u32string to = image.text(at, kMaxRuleTextLength);
        (i < a ? oneWay : twoWay).emplace_back(std::move(from), std::move(to));
    }
    Construct(oneWay, twoWay);
}

TranslitPatternBuilder::TranslitPatternBuilder(const Rules& oneWay, const Rules& twoWay)
{
    Construct(oneWay, twoWay);
}

// Maps every source to the root of its own automaton of alternatives. A repeated source gathers
// all its targets, unlike in SimpleNormalizer, where the first rule wins. A two-way pair (q, kw)
// gives q the alternative kw, and kw the alternative q.
void TranslitPatternBuilder::Construct(const Rules& oneWay, const Rules& twoWay)
{
    AutomatonBuilder rules;
    AutomatonBuilder alts;
    std::vector<AutomatonBuilder::Id> roots;
    auto add = [&](const std::u32string& from, const std::u32string& to) {
        const AutomatonBuilder::Id s = rules.Walk(rules.Start(), from);
        if (!rules.HasEnd(s)) {
            const AutomatonBuilder::Id root = alts.NewState();
            alts.Hold(root);
            rules.SetEnd(s, root);
            roots.push_back(root);
        }
        const AutomatonBuilder::Id end = alts.Walk(rules.EndData(s), to);
        alts.SetEnd(end, 0);
    };
    for (const auto& r : oneWay)
        add(r.first, r.second);
    for (const auto& r : twoWay)
        add(r.first, r.second);
    for (const auto& r : twoWay)
        add(r.second, r.first);

    // Minimising may return another state than the root it was given, while the rules still hold
    // the original root; this map leads from one to the other.
    std::unordered_map<AutomatonBuilder::Id, AutomatonBuilder::Id> canonical;
    std::vector<AutomatonBuilder::Id> canonicalRoots;
    for (AutomatonBuilder::Id root : roots) {
        const AutomatonBuilder::Id c = alts.Minimise(root);
        canonical[root] = c;
        canonicalRoots.push_back(c);
    }
    // Has to come before the rules are compiled, since their end data becomes the compiled numbers
    // of these roots.
    alts.Compile(canonicalRoots, alternatives_, [](uint32_t, uint32_t count) { return count; });
    rules.Compile({rules.Start()}, rules_,
                  [&](uint32_t root, uint32_t) { return alts.CompiledNumber(canonical.at(root)); });
}

namespace {

// Copies the alternatives below state a into b; every accepting alternatives
// state continues with cont instead of ending.
// The copies made so far, by alternatives state: a few, kept in a flat list.
using AlternativeCopies = boost::container::small_vector<std::pair<uint32_t, AutomatonBuilder::Id>, 16>;

// Returns a new state of b standing for a. The list of copies keeps a shared state from being
// copied once per path, and is valid for a single cont only, because cont is built into the
// copies.
AutomatonBuilder::Id CopyAlternatives(const CompiledAutomaton& alts, uint32_t a, AutomatonBuilder& b,
                                      AutomatonBuilder::Id cont, AlternativeCopies& copies)
{
    for (const auto& known : copies)
        if (known.first == a)
            return known.second;
    const AutomatonBuilder::Id s = b.NewState();
    copies.emplace_back(a, s);
    for (uint32_t i = alts.Begin(a); i < alts.End(a); ++i) {
        // The end marker's target is a count, not a state to descend into.
        if (alts.symbols[i] == 0)
            continue;
        b.AddTransition(s, alts.symbols[i], CopyAlternatives(alts, alts.targets[i], b, cont, copies));
    }
    // Merging keeps the state's own transitions: with alternatives "s" and "sh", the state after
    // "s" can go on with "h" or with the rest of the text.
    if (alts.IsFinal(a))
        b.Merge(s, cont);
    return s;
}

} // namespace

// Works from the end of the text to its start, so that every state a step or a rule leads to
// already exists. For "ab" with b→c, position 1 gets both b and c to the end state, and position 0
// leads to it by a, giving "ab" and "ac".
void TranslitPatternBuilder::Build(CompiledAutomaton& out, const std::u32string& text) const
{
    AutomatonBuilder b;
    const size_t n = text.size();
    std::vector<AutomatonBuilder::Id> pattern(n + 1, AutomatonBuilder::kNone);
    std::vector<std::pair<size_t, uint32_t>> matches;
    for (size_t i = n + 1; i-- > 0;) {
        const AutomatonBuilder::Id p = b.NewState();
        b.Hold(p);
        if (i == n)
            b.SetEnd(p, 0);
        else
            b.AddTransition(p, text[i], pattern[i + 1]);

        // Rule sources starting at i, deepest first.
        matches.clear();
        if (rules_.StateCount() != 0) {
            uint32_t s = rules_.start;
            for (size_t j = i; j < n; ++j) {
                const long t = text[j] == 0 ? -1 : rules_.Find(s, text[j]);
                if (t < 0)
                    break;
                s = rules_.targets[t];
                if (rules_.IsFinal(s))
                    matches.emplace_back(j + 1, rules_.targets[rules_.Begin(s)]);
            }
        }
        for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
            // The state after the source already holds the variants of the remaining text. The
            // inserted alternative itself is not matched against the rules again.
            const AutomatonBuilder::Id cont = pattern[m->first];
            if (!b.HasTransitions(cont))
                continue;
            AlternativeCopies copies;
            const AutomatonBuilder::Id copy = CopyAlternatives(alternatives_, m->second, b, cont, copies);
            b.Merge(p, copy);
        }
        // Later positions of the loop must link to the state Register returns, which need not be
        // p.
        pattern[i] = b.Register(p);
        b.Hold(pattern[i]);
    }
    if (!b.HasTransitions(pattern[0])) {
        // Resetting out discards whatever the caller's automaton held before.
        out = CompiledAutomaton();
        return;
    }
    b.Compile({pattern[0]}, out, [](uint32_t, uint32_t count) { return count; });
}

// Registries.

// The registries are never destroyed: dictionaries are opened by searches
// on the pool, which may still run while the process ends.
const std::map<std::string, NormalizerFactory>& NormalizerRegistry()
{
    static const std::map<std::string, NormalizerFactory>& registry = *new std::map<std::string, NormalizerFactory>{
        {"system_uppercaser",
         [](const Image&, uint64_t) -> boost::shared_ptr<StringNormalizer> {
             return boost::make_shared<SystemUppercaser>();
         }},
        {"simple_normalizer",
         [](const Image& image, uint64_t d) -> boost::shared_ptr<StringNormalizer> {
             return boost::make_shared<SimpleNormalizer>(image, d);
         }},
    };
    return registry;
}

const std::map<std::string, PatternBuilderFactory>& PatternBuilderRegistry()
{
    static const std::map<std::string, PatternBuilderFactory>& registry = *new std::map<std::string, PatternBuilderFactory>{
        {"transliteration",
         [](const Image& image, uint64_t d) -> boost::shared_ptr<PatternBuilder> {
             return boost::make_shared<TranslitPatternBuilder>(image, d);
         }},
    };
    return registry;
}

// The block starts with the descriptor count; the offsets, relative to the block, begin at byte 8.
// Descriptor 2 thus has its offset at block + 16. Only the descriptor's first word is checked
// here, leaving the rest to its reader.
uint64_t DescriptorAt(const Image& image, uint64_t block, uint32_t i)
{
    if (i >= image.word(block))
        throw std::out_of_range("index out of range");
    const uint32_t offset = image.word(block + 8 + 4ull * i);
    image.require(block + offset, 4);
    return block + offset;
}

namespace {
std::string DescriptorName(const Image& image, uint64_t descriptor)
{
    // The name's offset counts from the descriptor, not from the block.
    return image.name(descriptor + image.word(descriptor));
}
} // namespace

boost::shared_ptr<TextNormalizer> MakeTextNormalizer(const Image& image, uint64_t block)
{
    auto chain = boost::make_shared<TextNormalizerImpl>();
    const uint32_t count = image.word(block);
    image.requireArray(block + 8, count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t d = DescriptorAt(image, block, i);
        const auto& registry = NormalizerRegistry();
        const auto it = registry.find(DescriptorName(image, d));
        // An unknown name fails the whole chain, whereas MakePatternBuilder answers one with a
        // null pointer.
        if (it == registry.end())
            throw unicore::exception("unknown normalizer");
        chain->Append(it->second(image, d));
    }
    return chain;
}

// Returns null both when the block names no builder (offset 0) and when the name is not
// registered, so callers must test the result.
boost::shared_ptr<PatternBuilder> MakePatternBuilder(const Image& image, uint64_t block)
{
    const uint32_t offset = image.word(block + 4);
    if (offset == 0)
        return boost::shared_ptr<PatternBuilder>();
    const uint64_t d = block + offset;
    image.require(d, 4);
    const auto& registry = PatternBuilderRegistry();
    const auto it = registry.find(DescriptorName(image, d));
    if (it == registry.end())
        return boost::shared_ptr<PatternBuilder>();
    return it->second(image, d);
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

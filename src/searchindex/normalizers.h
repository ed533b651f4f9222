#pragma once
// Text normalisers named by a dictionary's normaliser block, the chain that
// runs them, and the pattern builders (transliteration).
#include "searchindex/automaton.h"
#include "searchindex/dictionary_image.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

class StringNormalizer {
public:
    virtual ~StringNormalizer() = default;
    virtual void NormalizeWide(std::u16string& text) const = 0;
    virtual void NormalizeCodePoints(std::u32string& text) const = 0;
};

// Upper-cases one UTF-16 unit at a time (the length never changes).
class SystemUppercaser : public StringNormalizer {
public:
    void NormalizeWide(std::u16string& text) const override;
    void NormalizeCodePoints(std::u32string&) const override {}
};

// Rewrites code points by the dictionary's replacement rules, the longest
// source winning at each position; replacements are not scanned again.
class SimpleNormalizer : public StringNormalizer {
public:
    SimpleNormalizer(const Image& image, uint64_t descriptor);
    // Rules as (source, replacement) pairs, for tools and tests.
    explicit SimpleNormalizer(const std::vector<std::pair<std::u32string, std::u32string>>& rules);
    void NormalizeWide(std::u16string&) const override {}
    void NormalizeCodePoints(std::u32string& text) const override;

private:
    void Build(const std::vector<std::pair<std::u32string, std::u32string>>& rules);
    CompiledAutomaton rules_;
    std::vector<std::u32string> replacements_;
};

class TextNormalizer {
public:
    virtual ~TextNormalizer() = default;
    virtual std::u32string Normalize(const std::u16string& text) const = 0;
};

class TextNormalizerImpl : public TextNormalizer {
public:
    std::u32string Normalize(const std::u16string& text) const override;
    void Append(boost::shared_ptr<StringNormalizer> n) { chain_.push_back(std::move(n)); }

private:
    std::vector<boost::shared_ptr<StringNormalizer>> chain_;
};

class PatternBuilder {
public:
    virtual ~PatternBuilder() = default;
    // Fills out with an acyclic deterministic automaton whose words are the
    // text and its variants; out.start is its start state.
    virtual void Build(CompiledAutomaton& out, const std::u32string& text) const = 0;
};

class TranslitPatternBuilder : public PatternBuilder {
public:
    using Rules = std::vector<std::pair<std::u32string, std::u32string>>;
    TranslitPatternBuilder(const Image& image, uint64_t descriptor);
    TranslitPatternBuilder(const Rules& oneWay, const Rules& twoWay);
    void Build(CompiledAutomaton& out, const std::u32string& text) const override;

private:
    void Construct(const Rules& oneWay, const Rules& twoWay);
    CompiledAutomaton rules_;        // end-marker target: a root of alternatives_
    CompiledAutomaton alternatives_; // end-marker target: its state count
};

using NormalizerFactory = std::function<boost::shared_ptr<StringNormalizer>(const Image&, uint64_t)>;
using PatternBuilderFactory = std::function<boost::shared_ptr<PatternBuilder>(const Image&, uint64_t)>;
const std::map<std::string, NormalizerFactory>& NormalizerRegistry();
const std::map<std::string, PatternBuilderFactory>& PatternBuilderRegistry();

// The address of descriptor i of a normaliser block ("index out of range").
uint64_t DescriptorAt(const Image& image, uint64_t block, uint32_t i);
boost::shared_ptr<TextNormalizer> MakeTextNormalizer(const Image& image, uint64_t block);
boost::shared_ptr<PatternBuilder> MakePatternBuilder(const Image& image, uint64_t block);

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

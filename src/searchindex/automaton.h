#pragma once
// The flat acyclic automaton walked by the searches, and the mutable builder
// in which rule sets and patterns are assembled and minimised.
#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

// States are numbered so that every state comes before the states its
// transitions lead to. Symbol 0 is the end marker; its target carries data
// chosen by the owner.
struct CompiledAutomaton {
    std::vector<uint32_t> states;  // index of each state's first transition
    std::vector<uint32_t> targets; // per transition
    std::vector<uint32_t> symbols; // per transition, ascending within a state
    uint32_t start = 0;

    uint32_t StateCount() const { return static_cast<uint32_t>(states.size()); }
    uint32_t Begin(uint32_t s) const { return states[s]; }
    uint32_t End(uint32_t s) const
    {
        return s + 1 < states.size() ? states[s + 1] : static_cast<uint32_t>(targets.size());
    }
    bool IsFinal(uint32_t s) const { return Begin(s) < End(s) && symbols[Begin(s)] == 0; }
    // Index of the transition of s on symbol c, or -1.
    long Find(uint32_t s, uint32_t c) const;
    // Whether the automaton accepts the text (for tests and tools).
    bool Accepts(const std::u32string& text) const;
    // Every word the automaton accepts, in symbol order (for tests and tools).
    std::vector<std::u32string> Words() const;
};

class AutomatonBuilder {
public:
    using Id = uint32_t;
    static constexpr Id kNone = 0xFFFFFFFFu;

    AutomatonBuilder();
    AutomatonBuilder(const AutomatonBuilder&) = delete;
    AutomatonBuilder& operator=(const AutomatonBuilder&) = delete;

    Id Start() const { return start_; }
    Id NewState();
    // Keeps a state alive from outside (counts as something leading to it).
    void Hold(Id s) { ++states_[s].refs; }

    // The target of s on symbol c (c != 0), or kNone.
    Id Target(Id s, uint32_t c) const;
    bool HasEnd(Id s) const { return !states_[s].t.empty() && states_[s].t.front().sym == 0; }
    uint32_t EndData(Id s) const { return states_[s].t.front().to; }
    void SetEnd(Id s, uint32_t data);
    bool HasTransitions(Id s) const { return !states_[s].t.empty(); }
    // Adds s -c-> target unless s has a transition on c; returns the target
    // in place.
    Id AddTransition(Id s, uint32_t c, Id target);
    // Walks from s along the text, creating missing states.
    Id Walk(Id s, const std::u32string& text);
    void Redirect(Id s, uint32_t c, Id target);
    Id Copy(Id s);
    // The canonical state equivalent to s (s itself when it becomes one).
    Id Register(Id s);
    void Unregister(Id s);
    bool IsRegistered(Id s) const { return states_[s].registered; }
    uint32_t Refs(Id s) const { return states_[s].refs; }

    // Registers everything below and including s in post-order, each state
    // once; returns the canonical state of s.
    Id Minimise(Id s);
    // Merges q into p (union), keeping the result deterministic.
    void Merge(Id p, Id q);

    // Numbers the states reachable from the roots (in reverse post-order of a
    // walk taking each state's transitions from the highest symbol down) and
    // writes them out; end-marker data pass through endData.
    void Compile(const std::vector<Id>& roots, CompiledAutomaton& out,
                 const std::function<uint32_t(uint32_t data, uint32_t stateCount)>& endData) const;
    // The compiled number of a state of the last Compile, or kNone.
    uint32_t CompiledNumber(Id s) const;

    struct Trans {
        uint32_t sym;
        uint32_t to;
    };
    // A state's transitions, ascending by symbol (the end first); most states
    // have one or two, kept inline.
    using TransList = boost::container::small_vector<Trans, 2>;
    const TransList& Transitions(Id s) const { return states_[s].t; }

private:
    struct State {
        TransList t;
        uint32_t refs = 0;
        bool registered = false;
    };
    struct Hash {
        const AutomatonBuilder* b;
        size_t operator()(Id s) const;
    };
    struct Equal {
        const AutomatonBuilder* b;
        bool operator()(Id a, Id c) const { return b->SameTransitions(a, c); }
    };
    bool SameTransitions(Id a, Id b) const;
    Trans* Find(Id s, uint32_t c);
    using MergedPairs = boost::container::small_vector<std::pair<uint64_t, Id>, 16>;
    void MergeRec(Id p, Id q, MergedPairs& pairs);

    std::vector<State> states_;
    Id start_;
    std::unordered_set<Id, Hash, Equal> register_;
    std::unordered_map<Id, Id> minimised_;
    mutable std::vector<uint32_t> numbers_;
};

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

/*
 * Assembles acyclic automata from mutable states, shares states that are equal, and flattens the
 * result into parallel arrays for the searches. States are addressed by index in one growing
 * vector and stay there even when nothing leads to them. Texts and merges add transitions,
 * Minimise replaces equal states bottom-up, and Compile then numbers what the roots still reach.
 * The register hashes a state by its current transitions, so a registered state must leave it
 * before they change. The target of symbol 0 is data, not a state id, so code that follows targets
 * has to skip it.
 */
#include "searchindex/automaton.h"

#include <algorithm>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

long CompiledAutomaton::Find(uint32_t s, uint32_t c) const
{
    // The search stays inside the slice of s, but the index returned counts from the start of the
    // whole array, so it fits targets directly.
    const auto first = symbols.begin() + Begin(s);
    const auto last = symbols.begin() + End(s);
    const auto it = std::lower_bound(first, last, c);
    return it != last && *it == c ? static_cast<long>(it - symbols.begin()) : -1;
}

bool CompiledAutomaton::Accepts(const std::u32string& text) const
{
    // IsFinal would otherwise read states[0] of an empty array.
    if (states.empty())
        return false;
    uint32_t s = start;
    for (char32_t c : text) {
        // A zero in the text would match the end marker, and its data would then be followed as a
        // state number.
        if (c == 0)
            return false;
        const long i = Find(s, c);
        if (i < 0)
            return false;
        s = targets[i];
    }
    return IsFinal(s);
}

std::vector<std::u32string> CompiledAutomaton::Words() const
{
    std::vector<std::u32string> out;
    if (states.empty())
        return out;
    std::u32string prefix;
    std::function<void(uint32_t)> walk = [&](uint32_t s) {
        for (uint32_t i = Begin(s); i < End(s); ++i) {
            // The marker sorts first, so a word is listed before its extensions: "ab" comes before
            // "abc".
            if (symbols[i] == 0) {
                out.push_back(prefix);
                continue;
            }
            prefix += static_cast<char32_t>(symbols[i]);
            walk(targets[i]);
            prefix.pop_back();
        }
    };
    walk(start);
    return out;
}

// Targets are mixed in as ids, not by what lies below them, so two states can only match once
// their children are canonical. End data count too, which keeps states with different data apart.
size_t AutomatonBuilder::Hash::operator()(Id s) const
{
    size_t h = 0x9E3779B9u;
    for (const Trans& t : b->states_[s].t) {
        h ^= t.sym + 0x9E3779B9u + (h << 6) + (h >> 2);
        h ^= t.to + 0x9E3779B9u + (h << 6) + (h >> 2);
    }
    return h;
}

bool AutomatonBuilder::SameTransitions(Id a, Id b) const
{
    const auto& x = states_[a].t;
    const auto& y = states_[b].t;
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].sym != y[i].sym || x[i].to != y[i].to)
            return false;
    }
    return true;
}

// The hash and equality objects keep a pointer to this builder, which is why it cannot be copied.
AutomatonBuilder::AutomatonBuilder() : register_(256, Hash{this}, Equal{this})
{
    start_ = NewState();
    Hold(start_);
}

// Growing the vector may move the states, so references and Trans pointers taken earlier must not
// be used after this call.
AutomatonBuilder::Id AutomatonBuilder::NewState()
{
    states_.emplace_back();
    return static_cast<Id>(states_.size() - 1);
}

AutomatonBuilder::Trans* AutomatonBuilder::Find(Id s, uint32_t c)
{
    auto& t = states_[s].t;
    const auto it = std::lower_bound(t.begin(), t.end(), c, [](const Trans& x, uint32_t v) { return x.sym < v; });
    return it != t.end() && it->sym == c ? &*it : nullptr;
}

AutomatonBuilder::Id AutomatonBuilder::Target(Id s, uint32_t c) const
{
    const auto& t = states_[s].t;
    const auto it = std::lower_bound(t.begin(), t.end(), c, [](const Trans& x, uint32_t v) { return x.sym < v; });
    return it != t.end() && it->sym == c ? it->to : kNone;
}

void AutomatonBuilder::SetEnd(Id s, uint32_t data)
{
    auto& t = states_[s].t;
    if (!t.empty() && t.front().sym == 0)
        t.front().to = data;
    else
        t.insert(t.begin(), Trans{0, data});
}

// An existing transition wins: the target returned may differ from the one passed, whose count
// then stays unchanged.
AutomatonBuilder::Id AutomatonBuilder::AddTransition(Id s, uint32_t c, Id target)
{
    auto& t = states_[s].t;
    const auto it = std::lower_bound(t.begin(), t.end(), c, [](const Trans& x, uint32_t v) { return x.sym < v; });
    if (it != t.end() && it->sym == c)
        return it->to;
    t.insert(it, Trans{c, target});
    ++states_[target].refs;
    return target;
}

// Shared states are neither copied nor unregistered here, so a text walked in after Minimise could
// alter other paths through the same state.
AutomatonBuilder::Id AutomatonBuilder::Walk(Id s, const std::u32string& text)
{
    for (char32_t c : text) {
        Id next = Target(s, c);
        if (next == kNone) {
            next = NewState();
            AddTransition(s, c, next);
        }
        s = next;
    }
    return s;
}

// A transition on c must already exist, as the result of Find is used unchecked.
void AutomatonBuilder::Redirect(Id s, uint32_t c, Id target)
{
    Trans* t = Find(s, c);
    const Id old = t->to;
    t->to = target;
    ++states_[target].refs;
    --states_[old].refs;
}

AutomatonBuilder::Id AutomatonBuilder::Copy(Id s)
{
    const Id n = NewState();
    states_[n].t = states_[s].t;
    // The children gain a parent, so their counts rise; the copy itself starts unregistered with a
    // count of 0 until something is redirected to it.
    for (const Trans& t : states_[n].t) {
        if (t.sym != 0)
            ++states_[t.to].refs;
    }
    return n;
}

AutomatonBuilder::Id AutomatonBuilder::Register(Id s)
{
    if (states_[s].registered)
        return s;
    const auto it = register_.find(s);
    // An equal state is already canonical; s stays out of the register and the caller must
    // redirect its transition.
    if (it != register_.end())
        return *it;
    register_.insert(s);
    states_[s].registered = true;
    return s;
}

void AutomatonBuilder::Unregister(Id s)
{
    // The erase looks up by content, so without this check an unregistered s could remove an equal
    // state that is registered.
    if (!states_[s].registered)
        return;
    register_.erase(s);
    states_[s].registered = false;
}

// Children go first because equality compares target ids: if leaf 8 equals registered leaf 5, the
// parent is redirected to 5 and can then match another parent of 5. Answers are remembered across
// calls, so a state changed later still gets its old one.
AutomatonBuilder::Id AutomatonBuilder::Minimise(Id s)
{
    const auto done = minimised_.find(s);
    if (done != minimised_.end())
        return done->second;
    for (size_t i = 0; i < states_[s].t.size(); ++i) {
        const Trans t = states_[s].t[i];
        if (t.sym == 0)
            continue;
        const Id c = Minimise(t.to);
        if (c != t.to)
            Redirect(s, t.sym, c);
    }
    const Id r = Register(s);
    minimised_[s] = r;
    return r;
}

void AutomatonBuilder::Merge(Id p, Id q)
{
    // The pairs met are few (one per state of the shorter branch): a flat
    // list looked through from the end costs less than a hash map.
    MergedPairs pairs;
    MergeRec(p, q, pairs);
}

void AutomatonBuilder::MergeRec(Id p, Id q, MergedPairs& pairs)
{
    const auto find = [&pairs](uint64_t key) {
        for (size_t i = pairs.size(); i-- > 0;)
            if (pairs[i].first == key)
                return &pairs[i].second;
        return static_cast<Id*>(nullptr);
    };
    // A copy, because the recursion can create states and move the list of q.
    const TransList from = states_[q].t;
    for (const Trans& tq : from) {
        if (tq.sym == 0) {
            if (!HasEnd(p))
                SetEnd(p, tq.to);
            continue;
        }
        const Trans* tp = Find(p, tq.sym);
        if (!tp) {
            AddTransition(p, tq.sym, tq.to);
            continue;
        }
        const Id old = tp->to;
        if (old == tq.to)
            continue;
        // Both ids fit one key: old 3 and other 5 give 0x0000000300000005. A pair met again has
        // the same union, so the first result is reused.
        const uint64_t key = (uint64_t(old) << 32) | tq.to;
        if (const Id* known = find(key)) {
            Redirect(p, tq.sym, *known);
            continue;
        }
        Id target = old;
        // With other parents, a merge in place would add words to their paths too, so p gets its
        // own copy. A sole parent lets old be changed directly, once it has left the register.
        if (states_[old].refs > 1) {
            target = Copy(old);
            Redirect(p, tq.sym, target);
        } else {
            Unregister(old);
        }
        MergeRec(target, tq.to, pairs);
        // Only now are the transitions of target final, so it can be hashed and perhaps replaced
        // by an equal state.
        const Id r = Register(target);
        if (r != target)
            Redirect(p, tq.sym, r);
        if (Id* known = find(key))
            *known = r;
        else
            pairs.emplace_back(key, r);
    }
}

void AutomatonBuilder::Compile(const std::vector<Id>& roots, CompiledAutomaton& out,
                               const std::function<uint32_t(uint32_t, uint32_t)>& endData) const
{
    numbers_.assign(states_.size(), kNone);
    std::vector<uint8_t> seen(states_.size(), 0);
    std::vector<Id> post;
    struct Frame {
        Id s;
        size_t next; // transitions still to visit, counted from the top
    };
    std::vector<Frame> stack;
    for (Id root : roots) {
        if (seen[root])
            continue;
        seen[root] = 1;
        stack.push_back(Frame{root, states_[root].t.size()});
        while (!stack.empty()) {
            // The push below may move the frames, so f is not used after it; its counter has
            // already been lowered by then.
            Frame& f = stack.back();
            if (f.next == 0) {
                post.push_back(f.s);
                stack.pop_back();
                continue;
            }
            const Trans& t = states_[f.s].t[--f.next];
            if (t.sym == 0 || seen[t.to])
                continue;
            seen[t.to] = 1;
            stack.push_back(Frame{t.to, states_[t.to].t.size()});
        }
    }
    const uint32_t count = static_cast<uint32_t>(post.size());
    // Reversing the post-order puts parents first. With 0 -a-> 1, 0 -b-> 2 and 1 -c-> 2, the walk
    // finishes 2, 1, 0, so the numbers are 0, 1, 2.
    for (uint32_t i = 0; i < count; ++i)
        numbers_[post[count - 1 - i]] = i;
    size_t transitions = 0;
    for (const Id s : post)
        transitions += states_[s].t.size();
    out.states.clear();
    out.targets.clear();
    out.symbols.clear();
    out.states.reserve(count);
    out.targets.reserve(transitions);
    out.symbols.reserve(transitions);
    for (uint32_t i = 0; i < count; ++i) {
        const Id s = post[count - 1 - i];
        // A state without transitions gets the same index as its successor, which makes its range
        // empty.
        out.states.push_back(static_cast<uint32_t>(out.targets.size()));
        for (const Trans& t : states_[s].t) {
            out.symbols.push_back(t.sym);
            out.targets.push_back(t.sym == 0 ? endData(t.to, count) : numbers_[t.to]);
        }
    }
    // The first root need not be number 0: for two separate single-state roots, the second gets 0
    // and the first 1.
    out.start = roots.empty() || count == 0 ? 0 : numbers_[roots.front()];
}

uint32_t AutomatonBuilder::CompiledNumber(Id s) const
{
    return s < numbers_.size() ? numbers_[s] : kNone;
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

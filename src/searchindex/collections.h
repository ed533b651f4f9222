#pragma once
// Abstract collections through which the search index hands out tables,
// results and matches, with the generic ordered-map implementation.
#include <boost/iterator/transform_iterator.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace Collections {

class Sized {
public:
    virtual ~Sized() = default;
    virtual uint32_t Size() const = 0;
};

template <class T>
class Iterator {
public:
    virtual ~Iterator() = default;
    // The element under the iterator, or null at the end.
    virtual const T* Current() const = 0;
    // Moves on and returns the new element; null at (or already past) the end.
    virtual const T* Next() = 0;
};

template <class T>
class Iterable {
public:
    virtual ~Iterable() = default;
    virtual boost::shared_ptr<Iterator<T>> GetIterator() const = 0;
};

template <class T>
class Container {
public:
    virtual ~Container() = default;
    virtual bool Contains(const T& value) const = 0;
};

template <class T>
class Set : public Sized, public Iterable<T>, public Container<T> {};

template <class K, class V>
class Mapping : public Sized {
public:
    virtual const V& Get(const K& key) const = 0;
    virtual V& GetOrInsert(const K& key) = 0;
    virtual const Set<K>& Keys() const = 0;
};

class KeyNotFoundException : public std::logic_error {
public:
    explicit KeyNotFoundException(const std::string& message) : std::logic_error(message) {}
};

namespace Impl {

template <class T, class It>
class IteratorImpl : public Iterator<T> {
public:
    IteratorImpl(It current, It end) : current_(current), end_(end) {}
    const T* Current() const override { return current_ == end_ ? nullptr : &*current_; }
    const T* Next() override
    {
        if (current_ == end_)
            return nullptr;
        ++current_;
        return Current();
    }

private:
    It current_;
    It end_;
};

// Size() of a class that is itself an ordered map.
template <class Derived, class Base>
class SizedImpl : public Base {
public:
    uint32_t Size() const override { return static_cast<uint32_t>(static_cast<const Derived&>(*this).size()); }
};

// Get, GetOrInsert and Keys of a class that is itself an ordered map from K
// to V; the keys view lives inside the mapping and answers like it.
template <class Derived, class K, class V, class Base>
class MappingImpl : public SizedImpl<Derived, Base> {
public:
    MappingImpl() : keys_(this) {}
    MappingImpl(const MappingImpl&) = delete;
    MappingImpl& operator=(const MappingImpl&) = delete;

    const V& Get(const K& key) const override
    {
        const auto& map = static_cast<const Derived&>(*this);
        const auto it = map.find(key);
        if (it == map.end())
            throw KeyNotFoundException("The specified key is not in mapping");
        return it->second;
    }
    V& GetOrInsert(const K& key) override { return static_cast<Derived&>(*this)[key]; }
    const Set<K>& Keys() const override { return keys_; }

    struct GetKey {
        const K& operator()(const std::pair<const K, V>& entry) const { return entry.first; }
    };
    using KeyIterator = boost::transform_iterator<GetKey, typename std::map<K, V>::const_iterator>;

    virtual boost::shared_ptr<Iterator<K>> KeysIterator() const
    {
        const auto& map = static_cast<const Derived&>(*this);
        return boost::make_shared<IteratorImpl<K, KeyIterator>>(KeyIterator(map.begin(), GetKey()),
                                                                KeyIterator(map.end(), GetKey()));
    }
    virtual bool HasKey(const K& key) const
    {
        const auto& map = static_cast<const Derived&>(*this);
        return map.find(key) != map.end();
    }

private:
    class KeysView : public Set<K> {
    public:
        explicit KeysView(const MappingImpl* owner) : owner_(owner) {}
        uint32_t Size() const override { return owner_->Size(); }
        boost::shared_ptr<Iterator<K>> GetIterator() const override { return owner_->KeysIterator(); }
        bool Contains(const K& key) const override { return owner_->HasKey(key); }

    private:
        const MappingImpl* owner_;
    };
    KeysView keys_;
};

} // namespace Impl
} // namespace Collections

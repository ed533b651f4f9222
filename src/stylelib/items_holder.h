#pragma once
// Turns the items of one kind from one section of a style-library file into
// objects: each item is made once, an item that another one names is made
// first, and names that lead nowhere or back into an item being made are
// reported.
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "stylelib/style_io.h"

namespace Map {
namespace Symbol {

class UnresolvedItemReferenceException : public std::runtime_error {
public:
    explicit UnresolvedItemReferenceException(const std::string& name) : std::runtime_error(name) {}
};

class CyclicItemReferenceException : public std::runtime_error {
public:
    explicit CyclicItemReferenceException(const std::string& name) : std::runtime_error(name) {}
};

class UnsupportedItemTypeException : public std::runtime_error {
public:
    explicit UnsupportedItemTypeException(const std::string& message) : std::runtime_error(message) {}
};

// A complex item (a style set) without any member taken.
class EmptyComplexItemException : public std::runtime_error {
public:
    EmptyComplexItemException() : std::runtime_error("") {}
};

// A style set none of whose members has the bound 0.
class DefaultItemNotFoundException : public std::runtime_error {
public:
    DefaultItemNotFoundException() : std::runtime_error("") {}
};

// How a factory asks for another item while it makes one.
template <class T>
class IReferenceResolver {
public:
    virtual T Resolve(const std::string& name) = 0;
    virtual ~IReferenceResolver() = default;
};

template <class T>
class DefaultSymbolsStrategy {
public:
    using Items = std::map<std::string, std::shared_ptr<IO::IStyleLibraryElement>>;

    // Factory: bool IsSupported(const std::string& kind);
    //          T Create(const std::shared_ptr<IO::IStyleLibraryElement>&, IReferenceResolver<T>&).
    template <class Factory>
    class ItemsHolder : public IReferenceResolver<T> {
    public:
        ItemsHolder(const Items* items, Factory* factory) : items_(items), factory_(factory) {}

        T Resolve(const std::string& name) override
        {
            if (inProgress_.count(name))
                throw CyclicItemReferenceException(name);
            auto done = made_.find(name);
            if (done != made_.end())
                return done->second;
            auto item = items_->find(name);
            if (item == items_->end())
                throw UnresolvedItemReferenceException(name);
            return Make(name, item->second);
        }

        std::map<std::string, T> MakeAll()
        {
            made_.clear();
            for (const auto& item : *items_)
                if (!made_.count(item.first))
                    Make(item.first, item.second);
            return made_;
        }

    private:
        T Make(const std::string& name, const std::shared_ptr<IO::IStyleLibraryElement>& element)
        {
            inProgress_.insert(name);
            try {
                T result = factory_->Create(element, *this);
                made_.emplace(name, result);
                inProgress_.erase(name);
                return result;
            } catch (...) {
                inProgress_.erase(name);
                throw;
            }
        }

        std::map<std::string, T> made_;
        std::set<std::string> inProgress_;
        const Items* items_;
        Factory* factory_;
    };

    // The items of the cursor that the factory accepts, by their non-empty
    // "name" (a later one replaces an earlier one), all made.
    template <class Factory>
    static std::map<std::string, T> Load(const std::shared_ptr<IO::ElementCursor>& cursor, Factory& factory)
    {
        Items items;
        if (cursor) {
            for (auto c = cursor->Clone(); c->IsValid(); c->MoveNext()) {
                auto element = c->Get();
                if (!factory.IsSupported(element->GetName()))
                    continue;
                const std::string name = element->GetAttribute("name");
                if (!name.empty())
                    items[name] = element;
            }
        }
        ItemsHolder<Factory> holder(&items, &factory);
        return holder.MakeAll();
    }
};

} // namespace Symbol
} // namespace Map

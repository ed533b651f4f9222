#pragma once
// A small typed bag of named values: the state handed to a screen when it is
// switched to. A value is read by name and type at once; a value of another
// type counts as absent.
#include <boost/any.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace System {

class PropertyList {
public:
    class property_not_found : public std::runtime_error {
    public:
        property_not_found(const std::string& name, const std::type_info& type);
    };

    template <typename T>
    void Set(const std::string& name, const T& value)
    {
        boost::any holder(value);
        values_[name].swap(holder);
    }

    // Removing a name that is not there does nothing.
    void Remove(const std::string& name) { values_.erase(name); }

    template <typename T>
    bool Has(const std::string& name) const
    {
        return Find<T>(name) != nullptr;
    }

    template <typename T>
    T& Get(const std::string& name)
    {
        T* v = Find<T>(name);
        if (!v)
            throw property_not_found(name, typeid(T));
        return *v;
    }

    template <typename T>
    const T& Get(const std::string& name) const
    {
        return const_cast<PropertyList*>(this)->Get<T>(name);
    }

    template <typename T>
    const T& GetOr(const std::string& name, const T& def) const
    {
        const T* v = Find<T>(name);
        return v ? *v : def;
    }

private:
    template <typename T>
    T* Find(const std::string& name) const
    {
        auto it = values_.find(name);
        if (it == values_.end() || it->second.type() != typeid(T))
            return nullptr;
        return boost::any_cast<T>(const_cast<boost::any*>(&it->second));
    }

    std::map<std::string, boost::any> values_;
};

} // namespace System

#pragma once
// The table directory: the part directory of the "data" part and the cache
// of the tables and indexes opened from it, one object per type.
#include "database/part_directory.h"
#include "database/table_base.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace TarnData {

class table_directory;

namespace detail {

template <class T, class = void>
struct has_availability : std::false_type {};
template <class T>
struct has_availability<T, std::void_t<decltype(T::is_available(std::declval<table_directory&>()))>>
    : std::true_type {};

// One distinct static byte per type serves as its cache key.
template <class T>
struct type_key {
    static const char key;
};
template <class T>
const char type_key<T>::key = 0;

} // namespace detail

class table_directory {
public:
    explicit table_directory(const data_view& data) : parts_(data) {}
    table_directory(const table_directory&) = delete;
    table_directory& operator=(const table_directory&) = delete;

    const part_directory& parts() const { return parts_; }

    // The table or index of type T, opened on first use; null when its part
    // is missing, its availability test fails, or the part is damaged (then a
    // later call tries again).
    //
    // T provides: static const std::string& table_name(); optionally
    // static bool is_available(table_directory&); and a constructor from
    // (const part_directory&, table_directory&) or (const part_directory&).
    template <class T>
    T* get_table();

private:
    part_directory parts_;
    // Getters may run on several threads at once (search jobs beside the GUI
    // thread); tables open other tables from their constructors, so the lock
    // is recursive.
    std::recursive_mutex mutex_;
    std::map<const void*, std::shared_ptr<table_base>> cache_;
};

template <class T>
T* table_directory::get_table()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const void* key = &detail::type_key<T>::key;
    auto it = cache_.find(key);
    if (it != cache_.end())
        return static_cast<T*>(it->second.get());
    const part_directory::entry* part = parts_.find(T::table_name());
    if (!part)
        return nullptr;
    if constexpr (detail::has_availability<T>::value) {
        if (!T::is_available(*this))
            return nullptr;
    }
    std::shared_ptr<table_base> object;
    try {
        const part_directory own(part->view);
        if constexpr (std::is_constructible<T, const part_directory&, table_directory&>::value)
            object = std::make_shared<T>(own, *this);
        else
            object = std::make_shared<T>(own);
    } catch (const std::exception&) {
        return nullptr;
    }
    T* result = static_cast<T*>(object.get());
    cache_.emplace(key, std::move(object));
    return result;
}

} // namespace TarnData

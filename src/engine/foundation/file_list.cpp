/*
 * Keeps a table of names and finds them again by passing the sought name through the same steps as
 * the stored ones. Adding and finding both turn backslashes into slashes, read a trailing slash as
 * the mark of a directory and then apply the two ignore options, so a change to one side must be
 * made to the other. Sorting uses the same order that equality is built from, which lets a sorted
 * table be searched by halving.
 */
#include "engine/foundation/file_list.h"

#include <utility>

namespace vxe {
namespace vxl {

namespace {
inline char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool endsWithSlash(const stringw& s) { return !s.empty() && s.lastChar() == u'/'; }
} // namespace

// The directory flag outranks the name: directory "z" comes before file "a", and a file never
// equals a directory of the same name.
bool SFileListEntry::operator<(const SFileListEntry& other) const
{
    if (IsDirectory != other.IsDirectory)
        return IsDirectory;
    const char16_t* a = FullName.c_str();
    const char16_t* b = other.FullName.c_str();
    for (;; ++a, ++b) {
        const char16_t ca = fold(*a);
        const char16_t cb = fold(*b);
        if (ca != cb)
            return ca < cb; // a shorter name ends with 0 and comes first
        if (!ca)
            return false;
    }
}

stringw CFileList::removeDirectoryPart(const stringw& s)
{
    const int32_t slash = s.findLast(u'/');
    const int32_t back = s.findLast(u'\\');
    const int32_t last = slash > back ? slash : back;
    if (last <= 0)
        return s;
    return s.substring(last + 1, static_cast<int32_t>(s.size()));
}

CFileList::CFileList(const stringw& path, bool ignoreCase, bool ignorePaths)
    : ignorePaths_(ignorePaths), ignoreCase_(ignoreCase), path_(path)
{
    path_.replace(u'\\', u'/');
}

const stringw& CFileList::getFileName(uint32_t index) const
{
    return index < files_.size() ? files_[index].Name : emptyStringW();
}

const stringw& CFileList::getFullFileName(uint32_t index) const
{
    return index < files_.size() ? files_[index].FullName : emptyStringW();
}

uint32_t CFileList::getFileSize(uint32_t index) const { return index < files_.size() ? files_[index].Size : 0; }

bool CFileList::isDirectory(uint32_t index) const { return index < files_.size() && files_[index].IsDirectory; }

// The index returned holds only until sort() moves the entries.
int32_t CFileList::addItem(const stringw& fullPath, uint32_t size, bool isDirectory, uint32_t id)
{
    SFileListEntry entry;
    entry.ID = id;
    entry.Name = fullPath;
    entry.Size = size;
    entry.IsDirectory = isDirectory;
    entry.Name.replace(u'\\', u'/');
    // Tested after the replacement above, so a closing backslash counts too. With ignoreCase_,
    // "Data\Maps\" is stored as directory "data/maps" with the Name "maps".
    if (endsWithSlash(entry.Name)) {
        entry.IsDirectory = true;
        entry.Name.truncate(entry.Name.size() - 1);
    }
    if (ignoreCase_)
        entry.Name.toLowerAscii();
    // The full name must be copied before the directory part is cut off.
    entry.FullName = entry.Name;
    entry.Name = removeDirectoryPart(entry.Name);
    // From here "a/x.txt" and "b/x.txt" are equal entries to findFile.
    if (ignorePaths_)
        entry.FullName = entry.Name;
    files_.push_back(entry);
    return static_cast<int32_t>(files_.size()) - 1;
}

int32_t CFileList::findFile(const stringw& filename, bool isFolder) const
{
    SFileListEntry probe;
    probe.FullName = filename;
    probe.IsDirectory = isFolder;
    probe.FullName.replace(u'\\', u'/');
    // A trailing slash overrides isFolder.
    if (endsWithSlash(probe.FullName)) {
        probe.IsDirectory = true;
        probe.FullName.truncate(probe.FullName.size() - 1);
    }
    if (ignoreCase_)
        probe.FullName.toLowerAscii();
    if (ignorePaths_)
        probe.FullName = removeDirectoryPart(probe.FullName);

    const uint32_t count = files_.size();
    if (count == 0)
        return -1;
    // Among equal entries the halving returns whichever it meets first, the scan below the lowest
    // index.
    if (files_.isSorted()) {
        // Signed, because high becomes -1 when the probe sorts before the first entry.
        int64_t low = 0;
        int64_t high = static_cast<int64_t>(count) - 1;
        while (low <= high) {
            const int64_t middle = (low + high) / 2;
            const SFileListEntry& m = files_[static_cast<uint32_t>(middle)];
            if (probe < m)
                high = middle - 1;
            else if (m < probe)
                low = middle + 1;
            else
                return static_cast<int32_t>(middle);
        }
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (files_[i] == probe)
            return static_cast<int32_t>(i);
    return -1;
}

void CFileList::sort()
{
    const uint32_t n = files_.size();
    if (files_.isSorted() || n < 2)
        return;
    // Heap sort over positions 1 ... n.
    SFileListEntry* items = files_.pointer();
    // Counting from 1 puts the children of e at 2e and 2e + 1.
    auto at = [items](uint32_t position) -> SFileListEntry& { return items[position - 1]; };
    // m is one past the last position of the heap, so 2 * e < m means that a left child exists.
    auto siftDown = [&at](uint32_t e, uint32_t m) {
        while (2 * e < m) {
            uint32_t c = 2 * e;
            if (c + 1 < m && at(c) < at(c + 1))
                c = c + 1;
            if (at(e) < at(c)) {
                std::swap(at(e), at(c));
                e = c;
            } else {
                return;
            }
        }
    };
    for (uint32_t i = (n - 1) / 2 + 1; i >= 1; --i)
        siftDown(i, n + 1);
    // The largest entry goes to k, and the heap shrinks to the positions before it.
    for (uint32_t k = n; k >= 1; --k) {
        std::swap(at(1), at(k));
        siftDown(1, k);
    }
    // Set only once the order holds, since findFile trusts this flag.
    files_.setSorted(true);
}

} // namespace vxl
} // namespace vxe

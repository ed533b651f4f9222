/*
 * Opens the vector map that belongs to the current data file and answers which map objects lie in
 * a rectangle. OpenMapProject runs on the GUI thread, tries its sources in turn and stores the
 * context, scale and bounds once one works. Queries go through LayerOf, which builds an index for
 * a layer code on first use and keeps it. The spatial map, its scale and the table of indexes are
 * shared between threads under spatialMutex_; a finished index is searched without that lock and
 * stays alive through the shared pointer handed out. Closing the data file drops them.
 */
#include "cartography/map_project_component.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include "cartography/gui_thread_call.h"
#include "core/CoordinateTransformation.h"
#include "core/IDataFile.h"
#include "database/tarn_data_file.h"
#include "engine/foundation/files.h"
#include "engine/foundation/map_block_read_file.h"
#include "engine/numbers/softfloat.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/vxe_thread.h"
#include "stylelib/style_io.h"

namespace Cartography {

namespace {

// The rectangle with its corners in order: x1 <= x2 and y1 <= y2.
System::SpatialRect Ordered(System::SpatialRect q)
{
    if (q.x1 > q.x2)
        std::swap(q.x1, q.x2);
    if (q.y1 > q.y2)
        std::swap(q.y1, q.y2);
    return q;
}

vxe::stringw engineName(const QString& path)
{
    return vxe::stringw(reinterpret_cast<const char16_t*>(path.utf16()));
}

// Also false when there is no application object, in which case OpenMapProject refuses to open
// anything.
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Map settings floats read here: the distance scale, and the map's box
// (minimum x, y, z, maximum x, y, z).
constexpr size_t settingDistanceScale = 39;
// The box takes settings 41 to 46. Only x and y are used here: 41 and 42 for the minimum, 44 and
// 45 for the maximum.
constexpr size_t settingBoxFirst = 41;

// Scales a scene coordinate to whole map units. The value first passes through the engine's number
// type, so it has the engine's precision, and the product is cut towards zero: -2.9 becomes -2.
// Products too large for 32 bits are clamped instead of overflowing in the cast. The negated
// comparison also catches NaN, which ends as INT32_MAX.
int32_t sceneToUnits(float value, float scale)
{
    const double scaled = static_cast<double>(vxe::fixed::fromFloat(value).toFloat()) * scale;
    if (!(std::fabs(scaled) < 2147483647.0))
        return scaled < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(scaled);
}

int32_t sceneToMapUnits(float value)
{
    return sceneToUnits(value, MapProjectComponent::MapUnitScale);
}

// Edges count as part of a rectangle, so boxes that merely touch do meet: 0 to 10 and 10 to 20
// share the coordinate 10. Both rectangles must have their corners in order.
bool rectsMeet(const System::SpatialRect& a, const System::SpatialRect& b)
{
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// An object listed in more grid cells than this is kept apart and tested
// by every query.
constexpr int64_t layerWideCellLimit = 16;

} // namespace

// The objects of one layer code, with a uniform grid over their boxes. ids, rects and centres run
// in parallel, and an object's index in them is its "position", the number that the grid and the
// queries work with. ids ascends without repeats, which Find and the merges rely on. After
// BuildGrid only the keyed cache changes, and that has its own mutex.
struct MapProjectComponent::LayerIndex {
    std::vector<uint32_t> ids;
    std::vector<System::SpatialRect> rects;
    std::vector<System::SpatialPoint> centres;  // of the boxes, by position
    int64_t originX = 0, originY = 0, cell = 1;
    int64_t endX = 0, endY = 0;  // the far corner of the boxes' bounds
    int64_t columns = 0, rows = 0;
    // The objects listed in each cell, row by row: cell k's at
    // cellItems[cellStart[k]] up to cellItems[cellStart[k + 1]].
    std::vector<uint32_t> cellStart;
    std::vector<uint32_t> cellItems;
    // Positions of the objects left out of the grid, ascending. They have no entry in cellItems,
    // so a lookup through the cells has to add them.
    std::vector<uint32_t> wide;

    // Position of the id, or -1.
    int64_t Find(uint32_t id) const
    {
        auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? int64_t(it - ids.begin()) : -1;
    }

    void BuildGrid()
    {
        if (ids.empty())
            return;
        // The bounds are kept in 64 bits because the distance between two 32-bit coordinates may
        // not fit in 32.
        int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
        for (const System::SpatialRect& r : rects) {
            x1 = std::min<int64_t>(x1, r.x1);
            y1 = std::min<int64_t>(y1, r.y1);
            x2 = std::max<int64_t>(x2, r.x2);
            y2 = std::max<int64_t>(y2, r.y2);
        }
        const int64_t side = std::max<int64_t>(1, std::max(x2 - x1, y2 - y1) + 1);
        // Aims at about as many cells as objects if the layer were square, with at most 1024 cells
        // along the longer side. For 10000 objects over 50000 by 20000 units, side is 50001,
        // perSide is 100 and cell is 501 after rounding up, which gives 100 columns and 40 rows.
        const int64_t perSide = std::max<int64_t>(1, std::min<int64_t>(1024, int64_t(std::sqrt(double(ids.size())))));
        cell = std::max<int64_t>(1, (side + perSide - 1) / perSide);
        originX = x1;
        originY = y1;
        endX = x2;
        endY = y2;
        centres.reserve(rects.size());
        for (const System::SpatialRect& r : rects)
            centres.push_back(System::SpatialCenter(r));
        columns = (x2 - x1) / cell + 1;
        rows = (y2 - y1) / cell + 1;
        // Counted first, then placed: cellStart ends as each cell's start.
        cellStart.assign(size_t(columns * rows) + 1, 0);
        // A counting sort in two passes. With 2, 0 and 3 objects in three cells, the first pass
        // and the running sum leave cellStart as 0, 2, 2, 5. Placing the objects uses those starts
        // as write cursors and leaves 2, 2, 5, 5; the shift restores 0, 2, 2, 5. Both passes must
        // skip the same wide objects, or the counts would not match the placements.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < rects.size(); ++i) {
                const System::SpatialRect& r = rects[i];
                const int64_t c1 = (r.x1 - originX) / cell, c2 = (r.x2 - originX) / cell;
                const int64_t r1 = (r.y1 - originY) / cell, r2 = (r.y2 - originY) / cell;
                // A box over 4 by 4 cells is still listed in the grid, while one over 17 cells in
                // a single row is not. This bounds cellItems to 16 entries per object.
                if ((c2 - c1 + 1) * (r2 - r1 + 1) > layerWideCellLimit) {
                    if (pass == 0)
                        wide.push_back(uint32_t(i));
                    continue;
                }
                for (int64_t row = r1; row <= r2; ++row)
                    for (int64_t col = c1; col <= c2; ++col) {
                        const size_t k = size_t(row * columns + col);
                        // The count goes one slot further on, so that the running sum turns it
                        // into the start of the next cell.
                        if (pass == 0)
                            ++cellStart[k + 1];
                        else
                            cellItems[cellStart[k]++] = uint32_t(i);
                    }
            }
            if (pass == 0) {
                for (size_t k = 1; k < cellStart.size(); ++k)
                    cellStart[k] += cellStart[k - 1];
                cellItems.resize(cellStart.back());
            } else {
                // Each start moved to the next cell's: shift back.
                for (size_t k = cellStart.size() - 1; k > 0; --k)
                    cellStart[k] = cellStart[k - 1];
                cellStart[0] = 0;
            }
        }
    }

    // The objects listed in the cells of a row from column c1 to c2.
    std::pair<const uint32_t*, const uint32_t*> RowItems(int64_t row, int64_t c1, int64_t c2) const
    {
        // Neighbouring cells of a row lie next to each other in cellItems, so a span of columns is
        // one slice. The extra last entry of cellStart supplies the end for the very last cell. An
        // object that covers several of the columns appears several times in the slice.
        const uint32_t* base = cellItems.data();
        return {base + cellStart[size_t(row * columns + c1)], base + cellStart[size_t(row * columns + c2) + 1]};
    }

    // How a rectangle is looked up: it meets nothing, holds the whole layer,
    // lists a large part of the layer in its cells (every box is tested),
    // or a small part (the boxes listed in its cells are tested).
    enum class Reach { None, Whole, Most, Cells };
    // The cell range and the count are filled in only for Most and Cells. The count includes
    // repeats and wide objects, so it is an upper bound on the boxes to test. In a layer of 8000
    // objects, a count of 1000 or more chooses Most; below 8 objects the threshold is 0, and a
    // partial query takes Most as well.
    Reach ReachOf(const System::SpatialRect& q, int64_t& c1, int64_t& c2, int64_t& r1, int64_t& r2,
                  size_t& listed) const
    {
        if (ids.empty() || q.x1 > q.x2 || q.y1 > q.y2)
            return Reach::None;
        if (q.x1 <= originX && q.y1 <= originY && q.x2 >= endX && q.y2 >= endY)
            return Reach::Whole;
        // A rectangle that reaches beyond the layer is cut to the border cells. One that lies
        // wholly outside also lands there, and the later box test rejects those objects.
        auto clampCell = [](int64_t v, int64_t n) { return std::max<int64_t>(0, std::min<int64_t>(n - 1, v)); };
        c1 = clampCell((int64_t(q.x1) - originX) / cell, columns);
        c2 = clampCell((int64_t(q.x2) - originX) / cell, columns);
        r1 = clampCell((int64_t(q.y1) - originY) / cell, rows);
        r2 = clampCell((int64_t(q.y2) - originY) / cell, rows);
        listed = wide.size();
        for (int64_t row = r1; row <= r2; ++row) {
            const auto items = RowItems(row, c1, c2);
            listed += size_t(items.second - items.first);
        }
        return listed >= ids.size() / 8 ? Reach::Most : Reach::Cells;
    }

    // Positions of the objects that meet the rectangle, ascending.
    std::vector<uint32_t> In(const System::SpatialRect& q) const
    {
        std::vector<uint32_t> found;
        int64_t c1 = 0, c2 = 0, r1 = 0, r2 = 0;
        size_t listed = 0;
        switch (ReachOf(q, c1, c2, r1, r2, listed)) {
        case Reach::None:
            return found;
        case Reach::Whole:
            // The square holds the whole layer: every object.
            found.resize(ids.size());
            for (size_t i = 0; i < found.size(); ++i)
                found[i] = uint32_t(i);
            return found;
        case Reach::Most: {
            // A large part of the layer: every box tested in position order,
            // which also leaves them sorted without repeats.
            found.resize(rects.size());
            // Writes every index but moves on only past those that meet, so a miss is overwritten
            // by the next index. If boxes 1 and 3 of four meet, the array begins 1, 3 and is cut
            // to two entries. The cursor never overtakes i, so the writes stay within the array.
            uint32_t* out = found.data();
            for (size_t i = 0; i < rects.size(); ++i) {
                *out = uint32_t(i);
                out += rectsMeet(rects[i], q) ? 1 : 0;
            }
            found.resize(size_t(out - found.data()));
            return found;
        }
        case Reach::Cells:
            break;
        }
        std::vector<uint32_t> candidates(wide);
        candidates.reserve(listed);
        for (int64_t row = r1; row <= r2; ++row) {
            const auto items = RowItems(row, c1, c2);
            candidates.insert(candidates.end(), items.first, items.second);
        }
        // Candidates come from the wide list and then row by row, and an object spanning several
        // cells is in there more than once. Sorting and removing repeats gives the ascending order
        // that maxCount and KeyedIn depend on.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (uint32_t i : candidates)
            if (rectsMeet(rects[i], q))
                found.push_back(i);
        return found;
    }

    // The objects whose ids are among a list of keys (ascending, id 0 never
    // counts): their positions ascending, each with the place of its id in
    // the keys.
    struct Keyed {
        std::vector<uint32_t> positions;
        std::vector<uint32_t> keyAt;
    };
    typedef std::shared_ptr<const Keyed> KeyedPtr;

    // Made once per list of keys (told apart by its serial) and kept
    // with the layer; from any thread.
    KeyedPtr KeyedBy(uint64_t serial, const std::vector<uint32_t>& keys) const
    {
        // The lock is held while the list is made, so two threads asking for the same serial do
        // not both build it. The keys themselves are not compared with a cached entry: a caller
        // whose keys change must come with a new serial, or it gets the old match.
        std::lock_guard<std::mutex> lock(keyedMutex);
        auto known = keyed.find(serial);
        if (known != keyed.end())
            return known->second;
        auto made = std::make_shared<Keyed>();
        // Both ascend: the shorter side walks, the longer is galloped through.
        size_t i = 0, k = 0;
        // With ids 2, 5, 9, 12 and keys 5, 6, 12, the walk jumps to id 5, matches key place 0,
        // skips key 6 and matches id 12 with key place 2. The result is positions 1, 3 and keyAt
        // 0, 2.
        while (i < ids.size() && k < keys.size()) {
            if (ids[i] == keys[k]) {
                if (ids[i] != 0) {
                    made->positions.push_back(uint32_t(i));
                    made->keyAt.push_back(uint32_t(k));
                }
                ++i;
                ++k;
            } else if (ids[i] < keys[k]) {
                i = size_t(std::lower_bound(ids.begin() + std::ptrdiff_t(i), ids.end(), keys[k]) - ids.begin());
            } else {
                k = size_t(std::lower_bound(keys.begin() + std::ptrdiff_t(k), keys.end(), ids[i]) - keys.begin());
            }
        }
        made->positions.shrink_to_fit();
        made->keyAt.shrink_to_fit();
        keyed.emplace(serial, made);
        return made;
    }

    // Places in `k` (ascending) of its objects that meet the rectangle,
    // taken from the first `limit` objects that meet it (all without a
    // limit); `all` is set instead when every object of `k` is in.
    void KeyedIn(const Keyed& k, const System::SpatialRect& q, size_t limit, std::vector<uint32_t>& places,
                 bool& all) const
    {
        places.clear();
        all = false;
        int64_t c1 = 0, c2 = 0, r1 = 0, r2 = 0;
        size_t listed = 0;
        // The limit counts all objects that meet the rectangle, keyed or not, so a limit that can
        // bite needs the full list from In. With a limit of 10 and two keyed objects among the
        // first ten found, two places come back. The shortcuts below are open only when the limit
        // is at least the size of the layer and cannot cut anything off.
        const Reach reach = limit < ids.size() ? Reach::Cells : ReachOf(q, c1, c2, r1, r2, listed);
        if (reach == Reach::None)
            return;
        if (reach == Reach::Whole) {
            all = true;
            return;
        }
        if (reach == Reach::Most) {
            // Only the boxes of the keyed objects are tested.
            places.resize(k.positions.size());
            uint32_t* out = places.data();
            for (size_t j = 0; j < k.positions.size(); ++j) {
                *out = uint32_t(j);
                out += rectsMeet(rects[k.positions[j]], q) ? 1 : 0;
            }
            places.resize(size_t(out - places.data()));
            return;
        }
        // A small part: the objects found, each looked up among the keyed
        // ones (both ascend).
        std::vector<uint32_t> found = In(q);
        if (found.size() > limit)
            found.resize(limit);
        size_t j = 0;
        for (uint32_t p : found) {
            // Both lists ascend, so the search resumes where the last one ended. Once j reaches
            // the end, no later position can match.
            j = size_t(std::lower_bound(k.positions.begin() + std::ptrdiff_t(j), k.positions.end(), p) -
                       k.positions.begin());
            if (j == k.positions.size())
                break;
            if (k.positions[j] == p)
                places.push_back(uint32_t(j));
        }
    }

    // Mutable because the index is shared as a pointer to const, yet KeyedBy has to lock and
    // extend the cache.
    mutable std::mutex keyedMutex;
    mutable std::map<uint64_t, KeyedPtr> keyed;
};

// The component now in service, set by ConnectDataFile. It is cleared only by the component it
// points to, so one that goes late does not wipe out its successor.
MapProjectComponent* MapProjectComponent::Instance = nullptr;
// Map units per scene unit for the open project, and 0 while none is open.
float MapProjectComponent::MapUnitScale = 0.0f;

RealRect RealRect::FromIntRect(const System::SpatialRect& r)
{
    RealRect out;
    out.x1 = r.x1;
    out.y1 = r.y1;
    out.x2 = r.x2;
    out.y2 = r.y2;
    out.valid = 1;
    return out;
}

// Grows each side by the factor times the whole-number size, so the size changes by twice the
// factor: x from 100 to 300 with factor 0.5 becomes 0 to 400. An invalid rectangle is returned as
// it is.
RealRect RealRect::Inflate(float factor) const
{
    RealRect out = *this;
    if (!valid)
        return out;
    const double w = std::fabs(std::trunc(x2 - x1)) * factor;
    const double h = std::fabs(std::trunc(y2 - y1)) * factor;
    out.x1 -= w;
    out.x2 += w;
    out.y1 -= h;
    out.y2 += h;
    return out;
}

MapProjectComponent::MapProjectComponent() : System::NVComponentBase("mapproject")
{
    // The graphics take their style and size from the map screen's view.
    SetViewSource([]() -> nvCarto::QCartoView* {
        // The screen is looked up when the view is asked for, so no pointer to it is kept here,
        // and the answer is null while there is no map screen.
        auto screen = Resolve<ICartoView>();
        return screen ? screen->GetMapView() : nullptr;
    });
}

MapProjectComponent::~MapProjectComponent()
{
    if (Instance == this)
        Instance = nullptr;
    // The scale belongs to the open project, which goes with the component.
    if (mapContext_)
        MapUnitScale = 0.0f;
    // The map goes before the files it was read from. A map view may hold
    // the context longer: the engine file keeps the mapping it reads.
    mapContext_.reset();
    dataFile_.reset();
    projectFile_.reset();
}

void MapProjectComponent::Initialize()
{
    RegisterComponent();
    RegisterInterface<IMapProjectComponent>(this);
    RegisterInterface<IDynamicGraphicsFactory>(this);
}

void MapProjectComponent::Activate()
{
    ConnectDataFile();
}

void MapProjectComponent::UnregisterComponent()
{
    if (Instance == this)
        Instance = nullptr;
    System::NVComponentBase::UnregisterComponent();
}

void MapProjectComponent::Deactivate()
{
    if (Instance == this)
        Instance = nullptr;
}

void MapProjectComponent::ConnectDataFile()
{
    if (auto dataFile = Resolve<Core::IDataFile>()) {
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), this,
                                 SLOT(OnDataFileAboutToClose()));
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileChanged()), this, SLOT(OnDataFileChanged()));
    }
    vxe::InitRasterTables();
    Instance = this;
}

// Swaps the last suffix for ".vx" in the same folder: "/maps/city.v1.dat" gives
// "/maps/city.v1.vx". A name without a dot just gets the suffix added.
QString MapProjectComponent::ProjectFilePath(const QString& dataFilePath)
{
    const QFileInfo info(dataFilePath);
    QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return info.path() + QLatin1Char('/') + name + QStringLiteral(".vx");
}

void MapProjectComponent::OnDataFileChanged()
{
    // Nothing is opened here; the next call that needs the map opens the project for the new file.
    emit SiganlMapProjectChanged();
}

void MapProjectComponent::OnDataFileAboutToClose()
{
    // Listeners hear of it first, while the context and files are still in place. After that the
    // context is released before the files it reads from.
    emit SiganlMapProjectAboutToClose();
    ForgetSpatialIndex();
    MapUnitScale = 0.0f;
    mapContext_.reset();
    dataFile_.reset();
    projectFile_.reset();
}

std::shared_ptr<vxe::CNVMMapContext> MapProjectComponent::GetMapContext()
{
    if (!mapContext_)
        OpenMapProject();
    return mapContext_;
}

bool MapProjectComponent::OpenMapProject()
{
    if (mapContext_)
        return true;
    // The members set below are read on the GUI thread without a lock, so opening is confined to
    // it. Other threads come through SpatialMap.
    if (!onGuiThread())
        return false;
    auto dataFileComponent = Resolve<Core::IDataFile>();
    if (!dataFileComponent)
        return false;
    boost::shared_ptr<TarnData::tarn_data_file> dataFile = dataFileComponent->GetDataFile();
    if (!dataFile)
        return false;
    const QString dataPath = dataFileComponent->GetFilePath();
    const QString projectPath = ProjectFilePath(dataPath);

    std::shared_ptr<vxe::CNVMMapContext> context;
    std::shared_ptr<QFile> file;
    QString sourcePath;
    bool mapped = false;

    // The engine file and the graphics library handed to a new map context;
    // the context takes its own reference on the file and the thread. A
    // memory file over a mapping holds a share of the QFile that made it, so
    // that the bytes stay mapped while anything (a map view's loading job, a
    // search's lookup) still reads them, after this component has let go.
    auto build = [&](vxe::vxl::IReadFile* engineFile, std::shared_ptr<Map::Symbol::IO::IFolder> library) {
        auto* thread = new vxe::CVxeThread;
        thread->ConnectJobDone(this, SIGNAL(SignalMapNeedRedraw()));
        std::shared_ptr<vxe::CNVMMapContext> made;
        try {
            made = std::make_shared<vxe::CNVMMapContext>(engineFile, thread, std::move(library));
        } catch (const std::exception& e) {
            qWarning("The map project could not be read: %s", e.what());
            // No context was made to take over the thread, so its reference is given up here.
            thread->drop();
        }
        engineFile->drop();
        // A context without a map drops the thread as it goes.
        if (made && !made->map())
            made.reset();
        return made;
    };
    auto graphicsLibraryPart = [&]() -> std::shared_ptr<Map::Symbol::IO::IFolder> {
        // A data file without a usable graphics library does not prevent the map from opening: the
        // context then gets a null library.
        try {
            return std::make_shared<Map::Symbol::IO::PartFolder>(dataFile->graphlib_ng_part());
        } catch (const std::exception&) {
            return nullptr;
        }
    };

    // The project file beside the city file, mapped whole; when it cannot be
    // mapped, the map part of the data file under the project file's name.
    if (QFileInfo::exists(projectPath)) {
        auto projectFile = std::make_shared<QFile>(projectPath);
        if (projectFile->open(QIODevice::ReadOnly)) {
            const qint64 size = projectFile->size();
            // The memory file takes its length as a 32-bit integer, so an empty file or one above
            // INT32_MAX bytes is not mapped and is handled by the branch below.
            uchar* bytes = size > 0 && size <= INT32_MAX ? projectFile->map(0, size) : nullptr;
            if (bytes) {
                const QString folder = QFileInfo(projectPath).path() + QLatin1Char('/');
                auto library = std::make_shared<Map::Symbol::IO::DiskFolder>(folder.toStdU16String());
                context = build(vxe::vxl::openMemoryFile(bytes, static_cast<int32_t>(size), engineName(projectPath),
                                                        std::shared_ptr<void>(projectFile)),
                                library);
                mapped = true;
            } else {
                // A failure here is not final: context stays null and the data file gets its turn
                // below.
                try {
                    context = build(new vxe::vxl::CMapBlockReadFile(dataFile->map3d_map_part(), engineName(projectPath)),
                                    graphicsLibraryPart());
                } catch (const std::exception&) {
                }
            }
            if (context) {
                file = projectFile;
                sourcePath = projectPath;
            }
        }
    }
    // Else the data file itself: its "map3d_map" part, mapped when it can be.
    if (!context) {
        // The project file may have been mapped and still given no usable map, so the flag starts
        // again for the second source.
        mapped = false;
        auto cityFile = std::make_shared<QFile>(dataPath);
        if (!cityFile->open(QIODevice::ReadOnly))
            return false;
        try {
            const unicore::data_view part = dataFile->map3d_map_part();
            uchar* bytes = part.length() > 0 && part.length() <= INT32_MAX
                               ? cityFile->map(static_cast<qint64>(part.offset()), static_cast<qint64>(part.length()))
                               : nullptr;
            vxe::vxl::IReadFile* engineFile =
                bytes ? static_cast<vxe::vxl::IReadFile*>(vxe::vxl::openMemoryFile(
                            bytes, static_cast<int32_t>(part.length()), engineName(dataPath),
                            std::shared_ptr<void>(cityFile)))
                      : new vxe::vxl::CMapBlockReadFile(part, engineName(dataPath));
            mapped = bytes != nullptr;
            context = build(engineFile, graphicsLibraryPart());
        } catch (const std::exception& e) {
            qWarning("The city file has no usable map: %s", e.what());
        }
        if (!context)
            return false;
        file = cityFile;
        sourcePath = dataPath;
    }

    // The members are filled only now that a context exists, so a failed attempt returns without
    // having changed them.
    mapContext_ = context;
    projectFile_ = file;
    dataFile_ = dataFile;
    sourcePath_ = sourcePath;
    sourceMapped_ = mapped;

    const std::vector<float>& settings = context->map()->settings();
    const float distanceScale = settings.size() > settingDistanceScale ? settings[settingDistanceScale] : 0.0f;
    // The scale has to be set before the box is converted, because sceneToMapUnits reads it. A
    // distance scale of 1 gives 1 * 1000 * 0.1 = 100, so scene coordinate 12.75 becomes 1275 map
    // units. If the setting is absent the scale is 0, and LayerOf then returns no index.
    MapUnitScale = (vxe::fixed::fromFloat(distanceScale) * vxe::fixed::fromFloat(1000.0f)).toFloat() * 0.1f;
    if (settings.size() >= settingBoxFirst + 6) {
        mapBounds_ = System::SpatialRect(sceneToMapUnits(settings[settingBoxFirst]),
                                         sceneToMapUnits(settings[settingBoxFirst + 1]),
                                         sceneToMapUnits(settings[settingBoxFirst + 3]),
                                         sceneToMapUnits(settings[settingBoxFirst + 4]));
    }
    // Without a coordinate transformation, or when it fails, the geographic bounds hold the plain
    // map units.
    geoBounds_ = GeoRect{double(mapBounds_.x1), double(mapBounds_.y1), double(mapBounds_.x2), double(mapBounds_.y2)};
    if (auto geo = Resolve<Core::ICoordinateTransformationGeo>()) {
        Core::LocalRect local{mapBounds_.x1, mapBounds_.y1, mapBounds_.x2, mapBounds_.y2};
        Core::GeoRect out;
        if (geo->LocalRectToGeo(local, out))
            geoBounds_ = GeoRect{out.longitude1, out.latitude1, out.longitude2, out.latitude2};
    }
    {
        // Map and scale are published together, so that another thread cannot pair a new map with
        // an old scale. Cached indexes go too, since their boxes were computed from the earlier
        // map.
        std::lock_guard<std::mutex> lock(spatialMutex_);
        spatialMap_ = context;
        spatialScale_ = MapUnitScale;
        layers_.clear();
    }
    // The mode stays 3 unless the "dcw" text is exactly "2D" (1) or "Isometric" (2). Failing to
    // read the text also leaves 3 and does not undo the opening.
    mapMode_ = 3;
    try {
        const auto& texts = dataFile->opt_part().texts;
        const auto dcw = texts.find("dcw");
        if (dcw != texts.end()) {
            if (dcw->second == "2D")
                mapMode_ = 1;
            else if (dcw->second == "Isometric")
                mapMode_ = 2;
        }
    } catch (const std::exception&) {
    }
    return true;
}

System::SpatialRect MapProjectComponent::GetMapBounds()
{
    OpenMapProject();
    return mapBounds_;
}

GeoRect MapProjectComponent::GetGeoBounds()
{
    OpenMapProject();
    return geoBounds_;
}

bool MapProjectComponent::ContainsPoint(const System::SpatialPoint& point)
{
    // Points on the border count as inside.
    const System::SpatialRect r = GetMapBounds();
    return r.x1 <= point.x && point.x <= r.x2 && r.y1 <= point.y && point.y <= r.y2;
}

void MapProjectComponent::ForgetSpatialIndex()
{
    // The old map and indexes are swapped into locals declared before the lock. Locals are
    // destroyed in reverse order, so the mutex is released first and the possibly long clean-up
    // does not hold up other threads.
    std::shared_ptr<vxe::CNVMMapContext> old;
    std::map<std::string, LayerIndexPtr> oldLayers;
    std::lock_guard<std::mutex> lock(spatialMutex_);
    old.swap(spatialMap_);
    oldLayers.swap(layers_);
    spatialScale_ = 0.0f;
}

std::shared_ptr<vxe::CNVMMapContext> MapProjectComponent::SpatialMap(float& scale)
{
    {
        // This lock must end before the call to the GUI thread: OpenMapProject takes the same
        // mutex, which is not recursive, and would deadlock. Afterwards the state is read again,
        // and the result is still null if opening failed.
        std::lock_guard<std::mutex> lock(spatialMutex_);
        if (spatialMap_) {
            scale = spatialScale_;
            return spatialMap_;
        }
    }
    // Opening belongs to the GUI thread; a search job waits for it there.
    CallOnGuiThread([this] { OpenMapProject(); });
    std::lock_guard<std::mutex> lock(spatialMutex_);
    scale = spatialScale_;
    return spatialMap_;
}

MapProjectComponent::LayerIndexPtr MapProjectComponent::LayerOf(const std::string& layerCode)
{
    float scale = 0.0f;
    const std::shared_ptr<vxe::CNVMMapContext> context = SpatialMap(scale);
    if (!context || !context->map() || !(scale > 0.0f))
        return LayerIndexPtr();
    std::lock_guard<std::mutex> lock(spatialMutex_);
    // The project may have been closed or replaced between SpatialMap and this lock. An index of
    // the old map must not enter the table of the new one.
    if (spatialMap_ != context)
        return LayerIndexPtr();
    auto known = layers_.find(layerCode);
    if (known != layers_.end())
        return known->second;
    // The layers of that code, their objects by id with their boxes.
    const vxe::CNVMMapFile& map = *context->map();
    std::vector<std::pair<uint32_t, System::SpatialRect>> objects;
    // Tells an unknown code from a layer without usable objects. The first is remembered as a null
    // entry, so the layers are not searched again; the second gets an empty index.
    bool any = false;
    std::vector<vxe::SMapObjectRecord> records;
    for (uint32_t i = 0; i < map.layerCount(); ++i) {
        const vxe::SMapLayerDescriptor& layer = map.layer(i);
        if (layer.code != layerCode)
            continue;
        any = true;
        if (!map.readAttributeTable(layer, records))
            continue;
        for (const vxe::SMapObjectRecord& r : records) {
            if (!r.hasBox)
                continue;
            System::SpatialRect rect(sceneToUnits(r.box[0], scale), sceneToUnits(r.box[1], scale),
                                     sceneToUnits(r.box[2], scale), sceneToUnits(r.box[3], scale));
            // BuildGrid and rectsMeet need ordered corners; a reversed box would cover no cells
            // and be missed.
            if (rect.x1 > rect.x2)
                std::swap(rect.x1, rect.x2);
            if (rect.y1 > rect.y2)
                std::swap(rect.y1, rect.y2);
            // Objects are known by the low 24 bits of their id: 0x01000005 is kept as 5. Lookups
            // by id apply the same mask.
            objects.emplace_back(r.id & 0xFFFFFFu, rect);
        }
    }
    if (!any) {
        layers_[layerCode] = LayerIndexPtr();
        return LayerIndexPtr();
    }
    // The stable sort keeps records with equal ids in their reading order, which is what makes the
    // first one win below.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto index = std::make_shared<LayerIndex>();
    index->ids.reserve(objects.size());
    index->rects.reserve(objects.size());
    for (const auto& o : objects) {
        if (!index->ids.empty() && index->ids.back() == o.first)
            continue;  // one object per id: the first record
        index->ids.push_back(o.first);
        index->rects.push_back(o.second);
    }
    index->BuildGrid();
    layers_[layerCode] = index;
    return index;
}

// Map objects are measured by the boxes the map project keeps for them, so
// they have a place whether or not a map screen is showing the map.
System::ISpatialObjectPtr MapProjectComponent::CreateSpatialObjects(const std::string& layerCode,
                                                                    const QList<uint32_t>& ids, int)
{
    if (layerCode.empty() || ids.isEmpty())
        return System::ISpatialObjectPtr();
    const LayerIndexPtr layer = LayerOf(layerCode);
    if (!layer)
        return System::ISpatialObjectPtr();
    System::SpatialRect box(System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset,
                            System::kSpatialUnset);
    // The first hit replaces the unset box, because the unset marker values must not enter the
    // minimum and maximum. Ids not in the layer are passed over. If none is found, an object is
    // still returned, with its box unset.
    bool found = false;
    for (uint32_t id : ids) {
        const int64_t at = layer->Find(id & 0xFFFFFFu);
        if (at < 0)
            continue;
        const System::SpatialRect& r = layer->rects[size_t(at)];
        if (!found) {
            box = r;
            found = true;
            continue;
        }
        box.x1 = std::min(box.x1, r.x1);
        box.y1 = std::min(box.y1, r.y1);
        box.x2 = std::max(box.x2, r.x2);
        box.y2 = std::max(box.y2, r.y2);
    }
    return System::ISpatialObjectPtr(new SpatialObjectProxy(box, layerCode, ids));
}

System::ISpatialObjectPtr MapProjectComponent::CreateSpatialObject(const std::string& layerCode, int objectId, int)
{
    // Zero and negative ids are refused. Unlike the list version above, an id that is not in the
    // layer gives a null object.
    if (layerCode.empty() || objectId < 1)
        return System::ISpatialObjectPtr();
    const LayerIndexPtr layer = LayerOf(layerCode);
    if (!layer)
        return System::ISpatialObjectPtr();
    const int64_t at = layer->Find(uint32_t(objectId) & 0xFFFFFFu);
    if (at < 0)
        return System::ISpatialObjectPtr();
    return System::ISpatialObjectPtr(
        new SpatialObjectProxy(layer->rects[size_t(at)], layerCode, QList<uint32_t>{uint32_t(objectId)}));
}

void MapProjectComponent::EnumerateObjectsAt(const std::string& layerCode, const System::SpatialPoint& point,
                                             int maxCount, IMapObjectCallback* callback)
{
    // A point becomes a square reaching one unit each way: (100, 200) is searched as 99 to 101 by
    // 199 to 201. The sum is made in 64 bits and clamped, so INT32_MAX + 1 stays INT32_MAX.
    const auto widen = [](int32_t v, int d) { return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(v) + d))); };
    EnumerateObjectsInRect(layerCode,
                           System::SpatialRect(widen(point.x, -1), widen(point.y, -1), widen(point.x, 1),
                                               widen(point.y, 1)),
                           maxCount, callback);
}

void MapProjectComponent::EnumerateObjectsInRect(const std::string& layerCode, const System::SpatialRect& rect,
                                                 int maxCount, IMapObjectCallback* callback)
{
    if (!callback)
        return;
    ForEachObjectInRect(layerCode, rect, maxCount, [&](int id, const System::SpatialRect& box) {
        System::ISpatialObjectPtr proxy =
            boost::make_shared<SpatialObjectProxy>(box, layerCode, QList<uint32_t>{uint32_t(id)});
        return callback->OnMapObject(layerCode, id, proxy);
    });
}

// Returns the index that owns the arrays behind ids and centres, so the caller must hold it while
// using them. The entries of positions index both arrays. A negative maxCount means no limit. When
// null is returned, ids and centres are left as they were.
MapProjectComponent::LayerIndexPtr MapProjectComponent::PositionsInRect(const std::string& layerCode,
                                                                         const System::SpatialRect& rect, int maxCount,
                                                                         std::vector<uint32_t>& positions,
                                                                         const uint32_t*& ids,
                                                                         const System::SpatialPoint*& centres)
{
    positions.clear();
    if (maxCount == 0)
        return LayerIndexPtr();
    LayerIndexPtr layer = LayerOf(layerCode);
    if (!layer)
        return layer;
    const System::SpatialRect q = Ordered(rect);
    positions = layer->In(q);
    if (maxCount > 0 && positions.size() > size_t(maxCount))
        positions.resize(size_t(maxCount));
    ids = layer->ids.data();
    centres = layer->centres.data();
    return layer;
}

MapProjectComponent::LayerIndexPtr MapProjectComponent::KeyedInRect(const std::string& layerCode,
                                                                     const System::SpatialRect& rect, int maxCount,
                                                                     uint64_t serial, const std::vector<uint32_t>& keys,
                                                                     KeyedObjects& out)
{
    out = KeyedObjects();
    LayerIndexPtr layer = LayerOf(layerCode);
    if (!layer || maxCount == 0)
        return layer;
    const System::SpatialRect q = Ordered(rect);
    const LayerIndex::KeyedPtr keyed = layer->KeyedBy(serial, keys);
    bool all = false;
    // When all is set, places stays empty and stands for the full run 0 to count - 1, so a reader
    // has to check the flag before using it.
    layer->KeyedIn(*keyed, q, maxCount < 0 ? SIZE_MAX : size_t(maxCount), out.places, all);
    // The positions and keyAt pointers lead into this object, which is why it travels with the
    // result. The ids and centres belong to the returned layer.
    out.keyed = keyed;
    out.all = all;
    out.count = all ? keyed->positions.size() : out.places.size();
    out.positions = keyed->positions.data();
    out.keyAt = keyed->keyAt.data();
    out.ids = layer->ids.data();
    out.centres = layer->centres.data();
    return layer;
}

void MapProjectComponent::ForEachObjectInRect(const std::string& layerCode, const System::SpatialRect& rect,
                                              int maxCount,
                                              const std::function<bool(int id, const System::SpatialRect& box)>& each)
{
    if (maxCount == 0)
        return;
    const LayerIndexPtr layer = LayerOf(layerCode);
    if (!layer)
        return;
    const System::SpatialRect q = Ordered(rect);
    // With maxCount 3 the counter passes at 3, 2 and 1 and stops the fourth object at 0. The
    // callback runs without spatialMutex_ held, so it may itself query the component, and it ends
    // the walk by returning false.
    int64_t left = maxCount < 0 ? INT64_MAX : maxCount;
    for (uint32_t i : layer->In(q)) {
        if (left-- <= 0)
            break;
        if (!each(int(layer->ids[i]), layer->rects[i]))
            break;
    }
}

} // namespace Cartography

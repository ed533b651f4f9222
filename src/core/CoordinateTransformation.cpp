/*
 * Keeps one projection in step with the current data file and answers the calls of both interfaces
 * from it. Activate connects to the change signal and runs the slot once; the slot takes the
 * spatial reference from the data file's options and hands it to the transformation. Point
 * conversions pass straight through, while a rectangle is converted corner by corner and rebuilt
 * from the extremes. With no projection in force the conversions return false.
 */
#include "core/CoordinateTransformation.h"

#include "System/Logger.h"
#include "core/IDataFile.h"
#include "database/tarn_data_file.h"

#include <algorithm>

namespace Core {

CoordinateTransformation::CoordinateTransformation() : System::NVComponentBase("CoordinateTransformation") {}

void CoordinateTransformation::Initialize()
{
    RegisterComponent();
    // Both registrations hand out this same object, so the two interfaces share one projection.
    RegisterInterface<ICoordinateTransformationGeo>(this);
    RegisterInterface<ICoordinateTransformationUtm>(this);
}

void CoordinateTransformation::Activate()
{
    boost::shared_ptr<IDataFile> dataFile = Resolve<IDataFile>();
    if (!dataFile)
        return;
    IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileChanged()), this, SLOT(OnSignalDataFileChanged()));
    // The connection reports later changes only, so the slot is run once by hand for a file that
    // is already loaded.
    OnSignalDataFileChanged();
}

void CoordinateTransformation::OnSignalDataFileChanged()
{
    // Every city brings its own projection: one without a spatial reference
    // (or with a malformed one) has none, and nothing of the previous city
    // stays in force.
    transformation.ClearProjection();
    try {
        boost::shared_ptr<IDataFile> component = Resolve<IDataFile>();
        if (!component)
            return;
        boost::shared_ptr<TarnData::tarn_data_file> dataFile = component->GetDataFile();
        if (!dataFile)
            return;
        const TarnData::data_file_options::msref_t& msref = dataFile->opt_part().msref;
        if (msref.text.empty())
            return;
        transformation.SetProjection(msref.text, msref.scale_x, msref.scale_y, msref.offset_x, msref.offset_y);
    } catch (const std::exception& e) {
        // A std::exception from the lookup or the parsing ends here as a log entry. The projection
        // was cleared before the try block, so it stays absent until a later change succeeds.
        NVLOG(System::LogError, "Core::CoordinateTransformation::OnSignalDataFileChanged",
              QStringLiteral("The city has no usable projection: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

bool CoordinateTransformation::LocalToGeo(const LocalPoint& in, GeoPoint& out)
{
    return transformation.LocalToGeo(in, out);
}

bool CoordinateTransformation::GeoToLocal(const GeoPoint& in, LocalPoint& out)
{
    return transformation.GeoToLocal(in, out);
}

// All four corners are converted because an upright rectangle in local units is generally not
// upright in degrees, so two opposite corners would not give the extremes. A corner that fails
// returns before out is touched.
bool CoordinateTransformation::LocalRectToGeo(const LocalRect& in, GeoRect& out)
{
    const LocalPoint corners[4] = { { in.x1, in.y1 }, { in.x2, in.y2 }, { in.x1, in.y2 }, { in.x2, in.y1 } };
    GeoPoint g[4];
    for (int i = 0; i < 4; ++i) {
        if (!transformation.LocalToGeo(corners[i], g[i]))
            return false;
    }
    // Minima go to the first pair and maxima to the second, whatever order the input corners came
    // in.
    out.longitude1 = std::min({ g[0].longitude, g[1].longitude, g[2].longitude, g[3].longitude });
    out.latitude1 = std::min({ g[0].latitude, g[1].latitude, g[2].latitude, g[3].latitude });
    out.longitude2 = std::max({ g[0].longitude, g[1].longitude, g[2].longitude, g[3].longitude });
    out.latitude2 = std::max({ g[0].latitude, g[1].latitude, g[2].latitude, g[3].latitude });
    return true;
}

// Works like LocalRectToGeo in the other direction. Each corner is cut to whole UTM units before
// scaling, so an edge may be off by less than one scaled unit.
bool CoordinateTransformation::GeoRectToLocal(const GeoRect& in, LocalRect& out)
{
    const GeoPoint corners[4] = { { in.longitude1, in.latitude1 },
                                  { in.longitude2, in.latitude2 },
                                  { in.longitude1, in.latitude2 },
                                  { in.longitude2, in.latitude1 } };
    LocalPoint l[4];
    for (int i = 0; i < 4; ++i) {
        if (!transformation.GeoToLocal(corners[i], l[i]))
            return false;
    }
    out.x1 = std::min({ l[0].x, l[1].x, l[2].x, l[3].x });
    out.y1 = std::min({ l[0].y, l[1].y, l[2].y, l[3].y });
    out.x2 = std::max({ l[0].x, l[1].x, l[2].x, l[3].x });
    out.y2 = std::max({ l[0].y, l[1].y, l[2].y, l[3].y });
    return true;
}

QByteArray CoordinateTransformation::GetGeoSystemName()
{
    return transformation.GetGeoSystemName();
}

bool CoordinateTransformation::LocalToUtm(const LocalPoint& in, UtmPoint& out)
{
    return transformation.LocalToUtm(in, out);
}

bool CoordinateTransformation::UtmToLocal(const UtmPoint& in, LocalPoint& out)
{
    return transformation.UtmToLocal(in, out);
}

QByteArray CoordinateTransformation::GetZoneName()
{
    return transformation.GetZoneName();
}

} // namespace Core

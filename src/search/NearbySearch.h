#pragma once
// "What nearby?": the branches around a point, nearest first.
#include "System/ActiveObject.h"
#include "System/SpatialObject.h"
#include "System/ThreadJob/JobImplQt.h"

#include <QList>
#include <QMutex>

#include <functional>

namespace Search {

// The radius of the nearby search and the most branches it lists.
constexpr int kNearbySearchRadius = 1500 * 100;
constexpr int kNearbySearchLimit = 500;

// The process-wide lock that nearby searches hold for their whole run.
QMutex& NearbySearchMutex();

// The squared distance of two map points, exact for any two 32-bit points.
unsigned __int128 DistanceSquared(const System::SpatialPoint& a, const System::SpatialPoint& b);

// The `limit` candidates nearest to the centre, nearest first; equal
// distances keep the candidates' order; candidates without a map point
// (pointOf answers false) are left out. False, with an empty list, when the
// flag stops it.
bool NearestBranches(const QList<int>& candidates, const System::SpatialPoint& centre, int limit,
                     const std::function<bool(int, System::SpatialPoint&)>& pointOf,
                     const System::JobCancelFlag& cancel, QList<int>& out);

// The branches of the current city within the nearby radius of the centre
// (a map point object), nearest first, at most kNearbySearchLimit; the
// centre becomes the reference point (value 0, kind 1). True when it ran to
// its end, also with an empty list when the map's proximity filter is
// missing; false, with an empty list, when the flag stopped it.
bool FindNearbyBranches(const System::IActiveObjectPtr& centre, const System::JobCancelFlag& cancel,
                        QList<int>& out);

} // namespace Search

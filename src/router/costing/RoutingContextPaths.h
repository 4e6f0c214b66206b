#pragma once

#include "mapaccess/OsmLink.h"
#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/StdModel.h"
#include "router/costing/TrackPointMap.h"

namespace ferrow::router {

// The routing context's operations on the paths of a search, inline: the
// search makes and hands back a path for every link it prices. A file that
// calls them includes this header (the standard model they bind statically
// needs the routing context declared first).

inline OsmPath* RoutingContext::createPath(OsmPath& origin, mapaccess::OsmLink* link, const TrackPointMap* refTrack,
                                           bool detailMode) {
    OsmPath::prefetchShape(*link, origin.targetNode);
    OsmPath* path =
        pathModel->isStdModel() ? static_cast<StdModel&>(*pathModel).createPathToExtend() : pathModel->createPath();
    path->init(origin, link, refTrack, detailMode, *this);
    return path;
}

inline void RoutingContext::releasePath(OsmPath* path) {
    if (path == nullptr) return;
    path->letGoOfPoints(pathElements);
    if (pathModel->isStdModel()) {
        static_cast<StdModel&>(*pathModel).releasePath(path);
    } else {
        pathModel->releasePath(path);
    }
}

} // namespace ferrow::router

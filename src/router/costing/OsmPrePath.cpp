/*
 * Sets a look-ahead on a link leaving the origin path's target node, then lets the model's class
 * price it.
 */
#include "router/costing/OsmPrePath.h"

#include "router/costing/OsmPath.h"

namespace ferrow::router {

void OsmPrePath::init(OsmPath& origin, mapaccess::OsmLink* nextLink, RoutingContext& rc) {
    link = nextLink;
    sourceNode = origin.getTargetNode();
    targetNode = mapaccess::SearchGraph::target(nextLink, sourceNode);
    initPrePath(origin, rc);
}

} // namespace ferrow::router

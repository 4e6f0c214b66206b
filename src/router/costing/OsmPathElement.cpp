/*
 * Makes track points in the search's pool, either from a path (its target node's position, its
 * cost, message and origin point) or from a bare position with an origin. It also measures the
 * graph's rounded distance to another position.
 */
#include "router/costing/OsmPathElement.h"

#include "router/costing/OsmPath.h"

namespace ferrow::router {

OsmPathElement* OsmPathElement::create(const OsmPath& path, util::ObjectPool<OsmPathElement>& pool) {
    const mapaccess::OsmNode& node = *path.targetNode;
    return create(node.ilon, node.ilat, node.selev, path.cost, path.message, path.originElement, pool);
}

OsmPathElement* OsmPathElement::create(std::int32_t ilon, std::int32_t ilat, std::int16_t selev, OsmPathElement* origin,
                                       util::ObjectPool<OsmPathElement>& pool) {
    OsmPathElement* element = pool.create();
    element->ilon = ilon;
    element->ilat = ilat;
    element->selev = selev;
    // Counts as one more reference on the origin, so a later letGo on this point can cascade back
    // through it.
    element->origin = retain(origin);
    return element;
}

std::int32_t OsmPathElement::calcDistance(const mapaccess::OsmPos& p) const {
    return roundedDistance(ilon, ilat, p.getILon(), p.getILat());
}

} // namespace ferrow::router

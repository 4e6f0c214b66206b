/*
 * Prepares a path's first step over a link for the kinematic cost model. It picks the way tags,
 * evaluates the way context in the direction of travel, finds the first point after the source
 * node and measures the turn angle there from the origin path's previous point. The priority
 * classifier and classifier mask read from the evaluated context are stored along with the angle.
 */
#include "router/costing/KinematicPrePath.h"

#include "expressions/BExpressionContextWay.h"
#include "jcompat/Exceptions.h"
#include "jcompat/NumberText.h"
#include "mapaccess/LinkShape.h"
#include "mapaccess/OsmLink.h"
#include "mapaccess/OsmTransferNode.h"
#include "mapaccess/SearchGraph.h"
#include "router/costing/KinematicModel.h"
#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"

namespace ferrow::router {

void KinematicPrePath::initPrePath(OsmPath& origin, RoutingContext& rc) {
    // Any other cost model ends the step with a ClassCastException.
    const auto* model = dynamic_cast<const KinematicModel*>(rc.pathModel.get());
    if (model == nullptr) {
        throw jcompat::ClassCastException("the routing context's cost model is not a kinematic model");
    }
    // The link's own tags are used first, then the target node's, then the model's noWayTags.
    const util::ByteArrayRef wayTags = !link->wayTags.isNull()         ? link->wayTags
                                       : !targetNode->wayTags.isNull() ? targetNode->wayTags
                                                                       : util::ByteArrayRef(model->noWayTags);

    const bool isReverse = mapaccess::SearchGraph::isReverse(link, sourceNode);
    expressions::BExpressionContextWay& way = *rc.expctxWay;
    // The way is evaluated backwards when exactly one of the two holds: the search runs inversely,
    // or the link is walked in reverse.
    way.evaluate(rc.inverseDirection != isReverse, wayTags);

    // When the link has no intermediate point, the next point is the target node itself.
    std::int32_t nextIlon = targetNode->ilon;
    std::int32_t nextIlat = targetNode->ilat;
    if (const mapaccess::LinkShape& shape = link->shape; rc.nogoPoints.empty() && shape.present()) {
        // The measured shape holds the decoded points; without no-go areas
        // and waypoints measuring the segment has no effect.
        if (shape.pointCount > 0) {
            // When the shape is walked in reverse, the point next to the source is the shape's
            // last point.
            const mapaccess::ShapePoint& first = shape.points[isReverse ? shape.pointCount - 1 : 0];
            nextIlon = first.lon;
            nextIlat = first.lat;
        }
    } else {
        const mapaccess::OsmTransferNode* firstPoint =
            rc.geometryDecoder.decodeGeometry(link->geometry, sourceNode, targetNode, isReverse);
        if (firstPoint != nullptr) {
            nextIlon = firstPoint->ilon;
            nextIlat = firstPoint->ilat;
        }
        // Measured for its effects on the no-go and waypoint state, like
        // every segment the search looks at.
        rc.calcDistance(sourceNode->ilon, sourceNode->ilat, nextIlon, nextIlat);
    }

    // The angle is measured at the source node, between the origin's previous point and the next
    // point.
    angle = rc.anglemeter.calcAngle(origin.prevIlon, origin.prevIlat, sourceNode->ilon, sourceNode->ilat, nextIlon,
                                    nextIlat);
    priorityClassifier = jcompat::toInt(way.getPriorityClassifier());
    classifierMask = jcompat::toInt(way.getClassifierMask());
}

} // namespace ferrow::router

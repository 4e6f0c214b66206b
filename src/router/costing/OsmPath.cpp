/*
 * Prices one link of a route search. init first has the new path take over from its origin
 * (continueFrom). It then runs the link step (addAddionalPenalty), which evaluates the way tags,
 * applies the initial cost and the destination-area rules, and walks the link section by section
 * to its target node. Sections come from a prebuilt shape or from decoded transfer nodes, and a
 * Pricing object prices each one, bound statically for the standard model or through the virtual
 * methods for the others. A path that must not be used ends with cost -1. In detail mode each
 * geometry point gets a track element and a MessageData record.
 */
#include "router/costing/OsmPath.h"

#include <span>
#include <string>

#include "expressions/BExpressionContextWay.h"
#include "jcompat/NumberText.h"
#include "mapaccess/LinkShape.h"
#include "mapaccess/OsmTransferNode.h"
#include "mapaccess/SearchGraph.h"
#include "router/costing/LinkWalk.h"
#include "router/costing/PathPricing.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/StdModel.h"
#include "router/costing/StdPath.h"
#include "util/Saturate.h"

namespace ferrow::router {

using jcompat::toInt;
using jcompat::wrapAdd;
using jcompat::wrapSub;
using mapaccess::OsmNode;

namespace {

// Process-wide: straight-line legs keep counting over the life of the process.
std::int32_t directSegmentCounter = 1;

// The way's outputs, at least up to those the link step reads.
std::span<const float> checkedOutputs(const expressions::BExpressionContextWay& way) {
    using Way = expressions::BExpressionContextWay;
    // Only an output span too short to hold CLASSIFIERMASK goes through getOutput for that index,
    // so a short vector meets getOutput's own index handling before read indexes the span
    // directly.
    const std::span<const float> out = way.getOutputs();
    if (out.size() <= Way::CLASSIFIERMASK) (void)way.getOutput(Way::CLASSIFIERMASK); // fails
    return out;
}

} // namespace

// Hands out the current value and then advances it with a wrapping add: the first leg gets 1, the
// next 2. Every call takes a new number, even when the same link is priced again.
std::int32_t OsmPath::takeDirectSegmentNumber() {
    const std::int32_t number = directSegmentCounter;
    directSegmentCounter = wrapAdd(directSegmentCounter, 1);
    return number;
}

// prevIlon/prevIlat of -1 mean there is no previous point. A path extending this one copies them
// into its walk's lon0/lat0, where beginSection reads -1/-1 as the start point.
void OsmPath::init(mapaccess::OsmLink* startLink) {
    link = startLink;
    targetNode = mapaccess::SearchGraph::target(startLink, nullptr);
    selev = targetNode->selev;
    prevIlon = -1;
    prevIlat = -1;
}

// Linear blend: e1=400, e2=800, fraction=0.25 gives 800*0.25+400*0.75 = 500, converted with toInt.
// Fraction 0 yields e1 and fraction 1 yields e2.
std::int16_t OsmPath::interpolateEle(std::int16_t e1, std::int16_t e2, double fraction) {
    if (e1 == OsmNode::NO_ELEVATION || e2 == OsmNode::NO_ELEVATION) {
        return OsmNode::NO_ELEVATION;
    }
    const double x = e2 * fraction + e1 * (1.0 - fraction);
    return static_cast<std::int16_t>(toInt(x));
}

// The base version does nothing; the section pricing calls whichever override the model has.
void OsmPath::computeKinematic(RoutingContext&, double, double, bool) {}

// Retains the new point before letting go of the old origin, so a point equal to the current
// origin is not released in between.
inline void OsmPath::extendOrigin(OsmPathElement* point, RoutingContext& rc) {
    OsmPathElement::retain(point);
    OsmPathElement::letGo(originElement, rc.pathElements);
    originElement = point;
}

// One section: from the walk's position to the next geometry point or the
// target node.
struct OsmPath::Section {
    std::int32_t number;
    // True when the section ends at a geometry point, false when it ends at the target node.
    bool toIntermediate;
    std::int32_t lon2;
    std::int32_t lat2;
    std::int16_t storedEle2; // as the point stores it
    std::int16_t ele2;       // interpolated where a waypoint is caught
    // Set when the walk has no previous point (lon0 and lat0 both -1), or when a waypoint is
    // caught as the start.
    bool isStartpoint;
    // Filled by walkSections from the shape or from calcDistance; catchWaypoint may shorten it.
    std::int32_t dist = 0;
    // Set by catchWaypoint when the end waypoint lies on this segment; the walk then stops there.
    bool stopAtEndpoint = false;
};

// Reads the outputs by fixed index; the mask and the priority go through toInt, and the backbone
// flag is any positive value.
void OsmPath::LinkOutputs::read(std::span<const float> out) noexcept {
    using Way = expressions::BExpressionContextWay;
    costFactor = out[Way::COSTFACTOR];
    initialClassifier = out[Way::INITIALCLASSIFIER];
    initialCost = out[Way::INITIALCOST];
    classifierMask = toInt(out[Way::CLASSIFIERMASK]);
    priorityClassifier = toInt(out[Way::PRIORITYCLASSIFIER]);
    trafficBackbone = out[Way::ISTRAFFICBACKBONE] > 0.0f;
}

// The origin's track point is made lazily, once, from its target node, chained to the origin's own
// origin. Every path extending that origin then retains and shares the same element.
inline void OsmPath::continueFrom(OsmPath& origin, mapaccess::OsmLink* nextLink, bool detailMode, RoutingContext& rc) {
    if (origin.ownElement == nullptr) {
        const OsmNode& node = *origin.targetNode;
        origin.ownElement = OsmPathElement::retain(OsmPathElement::create(
            node.ilon, node.ilat, node.selev, origin.cost, origin.message, origin.originElement, rc.pathElements));
    }
    originElement = OsmPathElement::retain(origin.ownElement);
    link = nextLink;
    sourceNode = origin.targetNode;
    targetNode = mapaccess::SearchGraph::target(nextLink, sourceNode);
    prefetchNodeTags(targetNode);
    cost = origin.cost;
    lastClassifier = origin.lastClassifier;
    lastInitialCost = origin.lastInitialCost;
    destinationBits = origin.destinationBits;
    priorityClassifier = origin.priorityClassifier;
    // A standard-model path copies its model state statically; other models use the virtual
    // init(origin).
    if (pricedAsStdPath_) {
        static_cast<StdPath&>(*this).initForLink(static_cast<const StdPath&>(origin), detailMode);
    } else {
        init(origin);
    }
}

inline void OsmPath::addAddionalPenalty(const TrackPointMap* refTrack, bool detailMode, OsmPath& origin,
                                        mapaccess::OsmLink* nextLink, RoutingContext& rc) {
    // A link without way tags is a straight-line leg: cost and classifier state stay as copied
    // from the origin.
    const util::ByteArrayRef wayTags = nextLink->wayTags;
    if (wayTags.isNull()) {
        recordStraightLine();
        return;
    }

    const bool isReverse = mapaccess::SearchGraph::isReverse(nextLink, sourceNode);
    // The no-go cost is gathered anew per link; endAtWaypoint and reachTarget add it at the link's
    // end.
    rc.nogoCost = 0.0;
    if (detailMode) {
        // Outside detail mode this drops any record left on this path object, so only
        // straight-line legs carry one.
        message = std::make_shared<MessageData>();
    } else if (message) {
        message.reset();
    }
    expressions::BExpressionContextWay& way = *rc.expctxWay;
    // An inverse search flips the direction: with inverseDirection true and isReverse false, the
    // way is evaluated as reverse.
    way.evaluate(rc.inverseDirection != isReverse, wayTags);

    // (The standard model reads them with its costs, from outputs of any length checked.)
    LinkOutputs read;
    // The comma expression fills the local read and then yields it; the standard model serves its
    // cached outputs instead.
    const LinkOutputs& outputs = pricedAsStdPath_ ? static_cast<StdModel&>(*rc.pathModel).wayCostsOf(way).link
                                                  : (read.read(checkedOutputs(way)), read);
    // A traffic backbone is free only while the path cost is still 0; its sections then add
    // nothing (see the cost sum below).
    const bool isTrafficBackbone = cost == 0 && outputs.trafficBackbone;
    // The previous priority is kept for the section pricing before being overwritten.
    const std::int32_t lastPriorityClassifier = priorityClassifier;
    priorityClassifier = outputs.priorityClassifier;
    if (!addInitialCost(outputs.initialClassifier, outputs.initialCost, rc.inverseDirection) ||
        !passDestinationArea(outputs.classifierMask)) {
        cost = -1;
        return;
    }

    // A cost factor above 9998 marks the way as closed; detail mode still walks it, and its first
    // section then fails.
    const bool allowed = outputs.costFactor <= 9998.0f || detailMode;
    // A shape is used only when no no-go point (waypoint) has to be caught, since shape lengths
    // skip calcDistance.
    const mapaccess::LinkShape* shape = rc.nogoPoints.empty() && nextLink->shape.present() ? &nextLink->shape : nullptr;
    if (!allowed && shape != nullptr) {
        // A closed way fails its first section. Walked over its shape, where
        // no waypoint is caught, that section would change nothing else.
        cost = -1;
        return;
    }
    // Nearly every link is priced over its shape without records: that walk
    // has its own copy of the loop, with the rest folded away.
    const bool plain = shape != nullptr && !detailMode;
    // Plain standard-model links take the specialised walk; the template flag drops the downhill
    // buffer when the search never reads it.
    if (plain && pricedAsStdPath_) {
        if (static_cast<const StdModel&>(*rc.pathModel).descentsUnread(rc)) {
            walkStdShape<false>(refTrack, isTrafficBackbone, lastPriorityClassifier, origin, *shape, isReverse, rc);
        } else {
            walkStdShape<true>(refTrack, isTrafficBackbone, lastPriorityClassifier, origin, *shape, isReverse, rc);
        }
        return;
    }
    const LinkStep step{.refTrack = refTrack,
                        .detailMode = detailMode,
                        .isReverse = isReverse,
                        .allowed = allowed,
                        .isTrafficBackbone = isTrafficBackbone,
                        .classifierMask = outputs.classifierMask,
                        .lastPriorityClassifier = lastPriorityClassifier,
                        .wayTags = wayTags,
                        .way = way};
    // The turn reference comes from the origin's last geometry point, the position is the source
    // node, and linkDist starts at 0. The start index (pointCount-1) & -isReverse is 0 going
    // forward; going backward it is the last point, for example 4 for five points.
    LinkWalk walk{origin.prevIlon,
                  origin.prevIlat,
                  sourceNode->ilon,
                  sourceNode->ilat,
                  origin.selev,
                  0,
                  shape != nullptr
                      ? nullptr
                      : rc.geometryDecoder.decodeGeometry(nextLink->geometry, sourceNode, targetNode, isReverse),
                  shape,
                  isReverse,
                  shape != nullptr ? (shape->pointCount - 1) & -static_cast<std::int32_t>(isReverse) : 0};
    // A standard-model path reaching here is never plain (that case returned above), so only the
    // non-plain walk is needed.
    if (pricedAsStdPath_) {
        StdPricing pricing(static_cast<StdPath&>(*this));
        walkSections<false>(pricing, step, walk, rc);
    } else {
        VirtualPricing pricing(*this);
        plain ? walkSections<true>(pricing, step, walk, rc) : walkSections<false>(pricing, step, walk, rc);
    }
}

void OsmPath::init(OsmPath& origin, mapaccess::OsmLink* nextLink, const TrackPointMap* refTrack, bool detailMode,
                   RoutingContext& rc) {
    // Must run first: the link step reads the sourceNode, cost, classifier and destination bits
    // copied here.
    continueFrom(origin, nextLink, detailMode, rc);
    addAddionalPenalty(refTrack, detailMode, origin, nextLink, rc);
}

// Plain: the walk follows a shape (no no-go area or waypoint to catch), out
// of detail mode (no message).
template <bool Plain, class Pricing>
void OsmPath::walkSections(Pricing& pricing, const LinkStep& step, LinkWalk& walk, RoutingContext& rc) {
    const mapaccess::LinkShape* shape = walk.shape;
    // Forced false when Plain so the compiler folds every detail-mode branch away.
    const bool detailMode = !Plain && step.detailMode;
    const auto hasMessage = [this] { return !Plain && message != nullptr; };
    // The record whose way tag text the later sections copy: the text reads
    // the step's tags alone, and the lookup table does not change in a search.
    std::shared_ptr<const MessageData> textRecord;
    // The loop ends only by return: at the target node, at a caught end waypoint, or with cost -1.
    for (std::int32_t nsection = 0;; ++nsection) {
        Section section = beginSection<Plain>(walk, nsection);
        // Turn restrictions are checked once, at the link's first section, and not for a start
        // point or in detail mode.
        if (nsection == 0 && !detailMode && !section.isStartpoint &&
            turnForbidden(rc, walk, section.lon2, section.lat2)) {
            cost = -1;
            return;
        }
        // The record's wayTags is set at the end of each section, so this starts a new record from
        // the second section on.
        if (hasMessage() && message->wayTags) startSectionRecord();
        if (Plain || shape != nullptr) {
            section.dist = shape->sectionLength(walk.shapeSection());
        } else {
            section.dist = rc.calcDistance(walk.lon1, walk.lat1, section.lon2, section.lat2);
            // calcDistance may report a waypoint match on this segment, which catchWaypoint then
            // handles.
            if (rc.shortestMatch) catchWaypoint(rc, walk, section, step.detailMode);
        }
        if (hasMessage()) message->distance = util::saturateToInt32(std::int64_t{message->distance} + section.dist);
        if (section.isStartpoint) setStartReference(rc, walk, section.lon2, section.lat2);
        // Runs once per link, after the first section's distance and start reference are known.
        if (nsection == 0) pricing.beginLink(rc);

        // A model that cannot read the angle gets straight on.
        double angle = 0.0;
        double cosAngle = 1.0;
        if (pricing.readsTurnAngle()) {
            // The first section of a shape walk has no shape point behind it, so it falls through
            // to the anglemeter from lon0/lat0.
            if ((Plain || shape != nullptr) && nsection > 0) {
                // The turn at the point behind: the shape's point the walk just passed.
                const std::int32_t passed = walk.point - walk.step();
                const mapaccess::ShapePoint& turn = shape->points[passed];
                angle = turn.angle(walk.backward);
                cosAngle = turn.cosine;
            } else if (pricing.readsAngleItself()) {
                angle = rc.anglemeter.calcAngle(walk.lon0, walk.lat0, walk.lon1, walk.lat1, section.lon2, section.lat2);
                cosAngle = rc.anglemeter.getCosAngle();
            } else {
                cosAngle =
                    rc.anglemeter.calcCosAngle(walk.lon0, walk.lat0, walk.lon1, walk.lat1, section.lon2, section.lat2);
            }
        }
        // An unknown target elevation counts as flat. climb is in quarter metres: a climb of 8
        // gives deltaH 2.0 m.
        const std::int16_t ele2Known = section.ele2 == OsmNode::NO_ELEVATION ? walk.ele1 : section.ele2;
        std::int32_t climb = walk.ele1 == OsmNode::NO_ELEVATION ? 0 : ele2Known - walk.ele1; // quarter metres
        double deltaH = walk.ele1 == OsmNode::NO_ELEVATION ? 0.0 : climb * 0.25;
        if (rc.inverseDirection) {
            deltaH = -deltaH;
            climb = -climb;
        }
        // Without any known elevation, 100 m is assumed; otherwise 400 quarter metres give 100.0
        // m.
        const double elevation = ele2Known == OsmNode::NO_ELEVATION ? 100.0 : ele2Known * 0.25;

        const double sectionCost = pricing.section(rc, section.dist, deltaH, climb, elevation, angle, cosAngle,
                                                   section.isStartpoint, nsection, step.lastPriorityClassifier);
        // A closed way walked plainly has already failed before its sections.
        if (sectionCost < 0.0 || (!Plain && !step.allowed) || sectionCost + cost >= COST_LIMIT) {
            cost = -1;
            return;
        }
        // The sum stays below COST_LIMIT: no saturation needed.
        if (!step.isTrafficBackbone) cost += toInt(sectionCost);
        // The model updates its own state (time, energy, elevation buffers) from the section.
        pricing.afterSection(rc, section.dist, deltaH, detailMode);
        if (hasMessage()) {
            recordSection(section, angle, step.classifierMask);
            if (textRecord == nullptr) {
                message->wayTags = step.way.getKeyValueDescription(step.isReverse, step.wayTags);
                textRecord = message;
            } else {
                message->wayTags = textRecord->wayTags;
            }
        }

        if (!Plain && section.stopAtEndpoint) {
            endAtWaypoint(rc, detailMode, section.storedEle2);
            return;
        }
        if (!section.toIntermediate) {
            // The node cost is added only when reaching the target leaves the path usable.
            if (reachTarget(step.refTrack, rc, walk.linkDist, section.dist, ele2Known)) {
                addNodeCost(pricing.targetNode(rc));
            }
            return;
        }
        passGeometryPoint<Plain>(rc, walk, section, ele2Known, detailMode);
    }
}

template <bool Plain>
inline void OsmPath::passGeometryPoint(RoutingContext& rc, LinkWalk& walk, const Section& section,
                                       std::int16_t elevation, bool detailMode) {
    // In detail mode each geometry point becomes a track element chained to the current origin,
    // carrying the cost at that point.
    if (detailMode) {
        extendOrigin(
            OsmPathElement::create(section.lon2, section.lat2, section.storedEle2, originElement, rc.pathElements), rc);
        originElement->cost = cost;
    }
    // The point being left becomes the turn reference of the next section.
    walk.lon0 = walk.lon1;
    walk.lat0 = walk.lat1;
    walk.lon1 = section.lon2;
    walk.lat1 = section.lat2;
    walk.ele1 = elevation;
    // Saturates at the int32 maximum instead of wrapping on very long links.
    walk.linkDist = util::saturateToInt32(std::int64_t{walk.linkDist} + section.dist);
    // step() is +1 forward or -1 backward over the shape; without a shape the transfer list is
    // followed.
    if (Plain || walk.shape != nullptr) {
        walk.point += walk.step();
    } else {
        walk.transfer = walk.transfer->next;
    }
}

inline void OsmPath::startSectionRecord() {
    // Every section after the first gets a record of its own; the point where
    // the previous one ended keeps the previous record.
    if (originElement != nullptr) originElement->message = message;
    message = std::make_shared<MessageData>();
}

inline void OsmPath::recordStraightLine() {
    // A straight-line leg made by the engine: no cost, only its record.
    message = std::make_shared<MessageData>();
    message->turnAngle = 0.0f;
    message->time = 1.0f;
    message->energy = 0.0f;
    message->priorityClassifier = 0;
    message->classifierMask = 0;
    message->ilon = targetNode->ilon;
    message->ilat = targetNode->ilat;
    message->elevation = OsmNode::NO_ELEVATION;
    // The distance is taken node to node, since such a leg has no geometry.
    message->distance = sourceNode->calcDistance(*targetNode);
    message->wayTags = "direct_segment=" + std::to_string(takeDirectSegmentNumber());
}

inline bool OsmPath::addInitialCost(float newClassifier, float newInitialCost, bool inverseDirection) {
    // (Mostly the class stays: equal classifiers differ by 0, or by NaN for infinities.)
    const float classifierDifference = newClassifier - lastClassifier;
    // A charge is made only when both classifiers are nonzero and differ by more than 0.0005.
    // Going from 1.0 to 2.0 charges the new initial cost, or the last one in an inverse search. A
    // path whose last classifier is 0 pays nothing.
    if (newClassifier != 0.0f && newClassifier != lastClassifier && lastClassifier != 0.0f &&
        (classifierDifference > 0.0005 || classifierDifference < -0.0005)) {
        const float initialCost = inverseDirection ? lastInitialCost : newInitialCost;
        // An initial cost of 1000000 or more forbids the link outright.
        if (initialCost >= 1000000.0f) return false;
        const std::int32_t initialCostPart = toInt(initialCost);
        cost = util::saturateToInt32(std::int64_t{cost} + initialCostPart);
        if (message) message->initialCost = util::saturateToInt32(std::int64_t{message->initialCost} + initialCostPart);
    }
    lastClassifier = newClassifier;
    lastInitialCost = newInitialCost;
    return true;
}

inline bool OsmPath::passDestinationArea(std::int32_t classifierMask) {
    // A path may enter a destination-only area, but may leave one only when
    // it started inside (and then only once).
    const bool isDestination = (classifierMask & DESTINATION_WAY_MASK) != 0;
    // Example: a path starting on a destination way sets CAN_LEAVE and HAD_START. Leaving once
    // clears CAN_LEAVE, so leaving a second time is refused. A path that started outside gets
    // CAN_LEAVE false and can never leave an area it enters.
    if (hasBit(PATH_START_BIT)) {
        setBit(PATH_START_BIT, false);
        setBit(CAN_LEAVE_DESTINATION_BIT, isDestination);
        setBit(HAD_DESTINATION_START_BIT, isDestination);
    } else if (hasBit(IS_ON_DESTINATION_BIT) && !isDestination) {
        if (!hasBit(CAN_LEAVE_DESTINATION_BIT)) return false;
        setBit(CAN_LEAVE_DESTINATION_BIT, false);
    }
    setBit(IS_ON_DESTINATION_BIT, isDestination);
    return true;
}

template <bool Plain>
inline OsmPath::Section OsmPath::beginSection(const LinkWalk& walk, std::int32_t number) {
    // The position before the section is stored, so when the section reaches the target, prev
    // holds the last point before it: the next link's turn reference.
    prevIlon = walk.lon1;
    prevIlat = walk.lat1;
    const bool isStartpoint = walk.lon0 == -1 && walk.lat0 == -1;
    // With no geometry point ahead, the section runs to the target node.
    if (!(Plain ? walk.shapePointAhead() : walk.pointAhead())) {
        return Section{number,      false, targetNode->ilon, targetNode->ilat, targetNode->selev, targetNode->selev,
                       isStartpoint};
    }
    if (Plain || walk.shape != nullptr) {
        const mapaccess::ShapePoint& point = walk.shape->points[walk.point];
        return Section{number, true, point.lon, point.lat, point.elevation, point.elevation, isStartpoint};
    }
    const mapaccess::OsmTransferNode* transfer = walk.transfer;
    return Section{number, true, transfer->ilon, transfer->ilat, transfer->selev, transfer->selev, isStartpoint};
}

inline void OsmPath::catchWaypoint(RoutingContext& rc, LinkWalk& walk, Section& section, bool detailMode) {
    // As the end point, the path stops on this segment, with the elevation blended at wayFraction
    // from the walk's elevation toward the section end.
    if (rc.isEndpoint) {
        section.stopAtEndpoint = true;
        section.ele2 = interpolateEle(walk.ele1, section.ele2, rc.wayFraction);
        return;
    }
    // The path starts here, at the caught waypoint.
    cost = 0;
    resetState();
    walk.lon0 = -1;
    walk.lat0 = -1;
    section.isStartpoint = true;
    if (detailMode) {
        if (rc.wayFraction > 0.0) {
            // The blend uses 1 - wayFraction: ele1=400, ele2=800 and wayFraction 0.25 give 700.
            // The new element has no parent, so the track restarts here.
            walk.ele1 = interpolateEle(walk.ele1, section.ele2, 1.0 - rc.wayFraction);
            extendOrigin(OsmPathElement::create(rc.ilonShortest, rc.ilatShortest, walk.ele1, nullptr, rc.pathElements),
                         rc);
        } else {
            extendOrigin(nullptr, rc); // the start is the section's end: no duplicate point
        }
    }
    // A pending end on the same segment becomes no-go point 0 and is marked as the endpoint, so it
    // is caught from here on.
    if (!rc.pendingEndpoint) return;
    // The end lies on the same segment: it is caught from here on.
    rc.isEndpoint = true;
    if (rc.nogoPoints.empty()) {
        rc.nogoPoints.push_back(rc.pendingEndpoint);
    } else {
        rc.nogoPoints[0] = rc.pendingEndpoint;
    }
    rc.pendingEndpoint = nullptr;
    // The section now runs from the caught start to its end. The shortestMatch read below comes
    // after this second calcDistance.
    section.dist = rc.calcDistance(rc.ilonShortest, rc.ilatShortest, section.lon2, section.lat2);
    if (rc.shortestMatch) {
        section.stopAtEndpoint = true;
        section.ele2 = interpolateEle(walk.ele1, section.ele2, rc.wayFraction);
    }
}

inline void OsmPath::recordSection(const Section& section, double angle, std::int32_t classifierMask) {
    message->turnAngle = static_cast<float>(angle);
    // Time and energy are the path's totals so far, not the section's.
    message->time = static_cast<float>(getTotalTime());
    message->energy = static_cast<float>(getTotalEnergy());
    message->priorityClassifier = priorityClassifier;
    message->classifierMask = classifierMask;
    message->ilon = section.lon2;
    message->ilat = section.lat2;
    message->elevation = section.storedEle2;
}

inline void OsmPath::endAtWaypoint(RoutingContext& rc, bool detailMode, std::int16_t storedEle2) {
    if (detailMode) {
        // In detail mode the caught end point becomes the last track element, with the final cost
        // and the record.
        extendOrigin(
            OsmPathElement::create(rc.ilonShortest, rc.ilatShortest, storedEle2, originElement, rc.pathElements), rc);
        originElement->cost = cost;
        if (message) originElement->message = message;
    }
    // A negative no-go cost drops the path; otherwise it is added, so cost 500 with no-go cost
    // 20.5 gives toInt(520.5).
    cost = rc.nogoCost < 0.0 ? -1 : toInt(cost + rc.nogoCost);
}

} // namespace ferrow::router

/*
 * Holds one routing run's settings. readGlobalConfig builds the cost model from the profile's
 * model line and copies the way context's global variables into fields; it needs both profile
 * contexts set and must run before any path is made. calcDistance measures a segment, prices the
 * no-go areas it touches and catches a waypoint that setWaypoint put at the front of the no-go
 * list until unsetWaypoint restores the saved list. Paths and pre-paths come from the cost model,
 * and releaseSearchMemory recycles them with the track-point pool when a search ends.
 */
#include "router/costing/RoutingContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "expressions/BExpressionContextNode.h"
#include "expressions/BExpressionContextWay.h"
#include "jcompat/Exceptions.h"
#include "jcompat/JString.h"
#include "jcompat/NumberText.h"
#include "router/costing/KinematicModel.h"
#include "router/costing/KinematicNoCostModel.h"
#include "router/costing/OsmPath.h"
#include "router/costing/OsmPrePath.h"
#include "router/costing/ProfileCache.h"
#include "router/costing/StdModel.h"
#include "router/waypoints/OsmNogoPolygon.h"
#include "util/CheapRuler.h"

namespace ferrow::router {

using jcompat::toInt;
using util::CheapRuler;

RoutingContext::RoutingContext() = default;
RoutingContext::~RoutingContext() = default;

namespace {

// An absent name or the standard name gives StdModel; an unknown name throws, worded like a
// missing Java class.
std::unique_ptr<OsmPathModel> createPathModel(const std::optional<std::string>& className) {
    if (!className || *className == RoutingContext::STD_MODEL) {
        return std::make_unique<StdModel>();
    }
    if (*className == RoutingContext::KINEMATIC_MODEL) {
        return std::make_unique<KinematicModel>();
    }
    if (*className == RoutingContext::KINEMATIC_NO_COST_MODEL) {
        return std::make_unique<KinematicNoCostModel>();
    }
    throw jcompat::RuntimeException("Cannot create path-model: java.lang.ClassNotFoundException: " + *className);
}

} // namespace

void RoutingContext::readGlobalConfig() {
    if (expctxWay == nullptr || expctxNode == nullptr) {
        throw jcompat::IllegalStateException("readGlobalConfig needs the profile's way and node contexts");
    }
    expressions::BExpressionContextWay& way = *expctxWay;

    // The new model is initialised before it replaces the old one, so a throw here or in init
    // leaves pathModel unchanged.
    std::unique_ptr<OsmPathModel> model = createPathModel(way.getModelClass());
    model->init(expctxWay, expctxNode, keyValues ? &*keyValues : nullptr);
    pathModel = std::move(model);

    const auto value = [&way](const char* name, float defaultValue) {
        return way.getVariableValue(name, defaultValue);
    };
    // Any non-zero value counts as set, e.g. 0.5 is true.
    const auto flag = [&](const char* name, float defaultValue) { return value(name, defaultValue) != 0.0f; };
    const auto integer = [&](const char* name, float defaultValue) { return toInt(value(name, defaultValue)); };
    const auto widened = [&](const char* name, float defaultValue) {
        return static_cast<double>(value(name, defaultValue));
    };

    validForCars = flag("validForCars", 0);
    validForBikes = flag("validForBikes", 0);
    validForFoot = flag("validForFoot", 0);
    considerCrossing = flag("consider_crossing", 0);
    crossingPrioH = integer("crossing_Prio_H", 0);
    crossingPrioL = integer("crossing_Prio_L", 0);
    // Variables are numbered from 1: index 0 reads cost_ToLeft_from_H_class1, index 5 reads
    // class6.
    for (std::size_t i = 0; i < costToLeftFromHClass.size(); ++i) {
        costToLeftFromHClass[i] = integer(("cost_ToLeft_from_H_class" + std::to_string(i + 1)).c_str(), 0);
    }
    for (std::size_t i = 0; i < costToRightFromHClass.size(); ++i) {
        costToRightFromHClass[i] = integer(("cost_ToRight_from_H_class" + std::to_string(i + 1)).c_str(), 0);
    }
    waypointCatchingRange = widened("waypointCatchingRange", 250);
    // The default depends on validForFoot, so this must stay after that line.
    considerTurnRestrictions = flag("considerTurnRestrictions", validForFoot ? 0 : 1);
    correctMisplacedViaPoints = flag("correctMisplacedViaPoints", 0);
    correctMisplacedViaPointsDistance = widened("correctMisplacedViaPointsDistance", 400);
    continueStraight = flag("continueStraight", 0);
    processUnusedTags = flag("processUnusedTags", 0);
    forceSecondaryData = flag("forceSecondaryData", 0);
    pass1coefficient = widened("pass1coefficient", 1.5f);
    pass2coefficient = widened("pass2coefficient", 0);
    // Scaled in float before conversion: the default 5 gives 5000000 micrometres; a reduce value
    // of 0.5 gives 5000.
    elevationpenaltybuffer = toInt(value("elevationpenaltybuffer", 5) * 1000000.0f);
    elevationmaxbuffer = toInt(value("elevationmaxbuffer", 10) * 1000000.0f);
    elevationbufferreduce = toInt(value("elevationbufferreduce", 0) * 10000.0f);
    cost1speed = widened("cost1speed", 22);
    additionalcostfactor = widened("additionalcostfactor", 1.5f);
    changetime = widened("changetime", 180);
    buffertime = widened("buffertime", 120);
    waittimeadjustment = widened("waittimeadjustment", 0.9f);
    inittimeadjustment = widened("inittimeadjustment", 0.2f);
    starttimeoffset = widened("starttimeoffset", 0);
    transitonly = flag("transitonly", 0);
    showspeed = flag("showspeed", 0);
    showSpeedProfile = flag("showSpeedProfile", 0);
    inverseRouting = flag("inverseRouting", 0);
    showtime = flag("showtime", 0);
    // The profile decides the turn-instruction mode unless it leaves the
    // choice to the request by setting 1.
    const std::int32_t profileTurnInstructionMode = integer("turnInstructionMode", 0);
    if (profileTurnInstructionMode != 1) turnInstructionMode = profileTurnInstructionMode;
    turnInstructionCatchingRange = widened("turnInstructionCatchingRange", 40);
    turnInstructionRoundabouts = flag("turnInstructionRoundabouts", validForFoot ? 0 : 1);
    totalMass = widened("totalMass", 90);
    // Read in km/h, stored in m/s: the default 45 gives 12.5, the foot default 6 about 1.67.
    maxSpeed = widened("maxSpeed", validForFoot ? 6 : 45) / 3.6;
    S_C_x = widened("S_C_x", 0.225f);
    C_r = widened("C_r", 0.01f);
    bikerPower = widened("bikerPower", 100);
    // Only exactly 1 counts here, unlike flag: a value of 2 gives false.
    useDynamicRange = value("use_dynamic_range", 1) == 1.0f;
    addBeeline = value("add_beeline", 0) == 1.0f;
    // Any value other than 1 frees the no-ways.
    if (value("check_start_way", 1) != 1.0f) freeNoWays();
}

void RoutingContext::freeNoWays() {
    if (expctxWay != nullptr) expctxWay->freeNoWays();
}

void RoutingContext::prepareNogoPoints(OsmNodeNamedList& nogos) {
    for (const std::shared_ptr<OsmNodeNamed>& nogo : nogos) {
        // Polygons keep the radius they already have.
        if (nogo->asPolygon() != nullptr) continue;
        if (!nogo->name) {
            throw jcompat::IllegalArgumentException("no-go circle without a name");
        }
        // The radius is the number after the first four characters of the name's first word:
        // "nogo150 x" gives "nogo150" and radius 150. A first word shorter than five characters
        // gives 20, and a name that starts with a space is not cut.
        std::string_view prefix = *nogo->name;
        if (const std::size_t space = prefix.find(' '); space != std::string_view::npos && space > 0) {
            prefix = prefix.substr(0, space);
        }
        nogo->radius = prefix.size() >= 5 ? jcompat::JString::parseInt(prefix.substr(4)) : 20.0;
    }
}

std::array<std::int64_t, 3> RoutingContext::getNogoChecksums() const {
    std::array<std::int64_t, 3> cs{};
    for (const std::shared_ptr<OsmNodeNamed>& nogo : nogoPoints) {
        // Wrapping sums, so many large coordinates wrap instead of overflowing; a radius of 12.34
        // adds 123 to the third sum.
        cs[0] = jcompat::wrapAdd(cs[0], std::int64_t{nogo->ilon});
        cs[1] = jcompat::wrapAdd(cs[1], std::int64_t{nogo->ilat});
        cs[2] = jcompat::wrapAdd(cs[2], jcompat::toLong(nogo->radius * 10));
    }
    return cs;
}

void RoutingContext::setWaypoint(std::shared_ptr<OsmNodeNamed> wp, std::shared_ptr<OsmNodeNamed> pending,
                                 bool endpoint) {
    // Both lists keep their buffers, so catching allocates nothing once warm.
    savedNogoPoints = nogoPoints;
    nogoPoints.clear();
    nogoPoints.push_back(std::move(wp));
    nogoPoints.insert(nogoPoints.end(), savedNogoPoints.begin(), savedNogoPoints.end());
    isEndpoint = endpoint;
    pendingEndpoint = std::move(pending);
}

void RoutingContext::unsetWaypoint() {
    nogoPoints = savedNogoPoints;
    pendingEndpoint.reset();
    isEndpoint = false;
}

std::int32_t RoutingContext::calcDistance(std::int32_t lon1, std::int32_t lat1, std::int32_t lon2, std::int32_t lat2) {
    // Scales at the mean latitude of the two ends, summed with wrapping and halved by an
    // arithmetic shift.
    const CheapRuler::Scales& scales = CheapRuler::scalesAt(jcompat::wrapAdd(lat1, lat2) >> 1);
    const double kx = scales.kx;
    const double ky = scales.ky;
    // Reset on each call; only a caught waypoint sets it again.
    shortestMatch = false;

    double dx = kx * jcompat::wrapSub(lon2, lon1);
    double dy = ky * jcompat::wrapSub(lat2, lat1);
    double d = std::sqrt(dx * dx + dy * dy);

    // A zero-length segment skips every no-go and waypoint, and the result is then 1.
    if (dx * dx + dy * dy > 0) {
        for (std::size_t i = 0; i < nogoPoints.size(); ++i) {
            OsmNodeNamed& n = *nogoPoints[i];
            const double x1 = kx * jcompat::wrapSub(lon1, n.ilon);
            const double y1 = ky * jcompat::wrapSub(lat1, n.ilat);
            const double r1 = x1 * x1 + y1 * y1;
            const double x2 = kx * jcompat::wrapSub(lon2, n.ilon);
            const double y2 = ky * jcompat::wrapSub(lat2, n.ilat);
            const double r2 = x2 * x2 + y2 * y2;
            const double radius = n.radius;

            // distance of the centre from the segment's line
            double dist = std::abs(dx * (r1 < r2 ? y1 : y2) - dy * (r1 < r2 ? x1 : x2)) / d;
            // Written as a negation so that a NaN distance also skips the entry.
            if (!(radius > dist)) continue;
            // s1 and s2 project the centre-to-end vectors onto the segment. After the flip s1 is
            // not negative, so a positive s2 means both have the same sign.
            double s1 = dx * x1 + dy * y1;
            double s2 = dx * x2 + dy * y2;
            if (s1 < 0) {
                s1 = -s1;
                s2 = -s2;
            }
            if (s2 > 0) {
                // the foot of the perpendicular lies outside the segment
                dist = std::sqrt(s1 < s2 ? r1 : r2);
                if (radius < dist) continue;
            }

            if (n.isNogo) {
                double cost;
                if (OsmNogoPolygon* polygon = n.asPolygon()) {
                    // A polygon must really cross the segment; a NaN weight forbids the segment
                    // (nogoCost -1).
                    if (!polygon->intersects(lon1, lat1, lon2, lat2)) continue;
                    if (std::isnan(n.nogoWeight)) {
                        nogoCost = -1;
                        continue;
                    }
                    // A closed polygon costs its weight per unit length inside it; an open one
                    // costs a flat weight.
                    cost = polygon->isClosed ? polygon->distanceWithinPolygon(lon1, lat1, lon2, lat2) * n.nogoWeight
                                             : n.nogoWeight;
                } else {
                    if (std::isnan(n.nogoWeight)) {
                        nogoCost = -1;
                        continue;
                    }
                    cost = n.distanceWithinRadius(lon1, lat1, lon2, lat2, d) * n.nogoWeight;
                }
                // An infinite weight times no length inside the area costs nothing.
                if (std::isnan(cost)) cost = 0.0;
                // Each priced area replaces nogoCost, so the last one the loop prices sets it.
                nogoCost = std::clamp(cost, -MAX_NOGO_COST, MAX_NOGO_COST);
                continue;
            }

            // A waypoint in front: caught. Later segments must come closer.
            shortestMatch = true;
            // The catch radius shrinks to this distance.
            n.radius = dist;
            // A negative s2 puts the foot inside the segment. wayFraction is measured back from
            // end 2: s2 = -0.25 x d x d gives 0.25, a quarter of the way from end 2 toward end 1.
            // Otherwise the nearer end is taken: end 1 with fraction 1, or end 2 with fraction 0.
            if (s2 < 0) {
                wayFraction = -s2 / (d * d);
                ilonShortest = toInt((x2 - dx * wayFraction) / kx + n.ilon);
                ilatShortest = toInt((y2 - dy * wayFraction) / ky + n.ilat);
            } else if (s2 >= s1) {
                wayFraction = 1;
                ilonShortest = lon1;
                ilatShortest = lat1;
            } else {
                wayFraction = 0;
                ilonShortest = lon2;
                ilatShortest = lat2;
            }
            // For an endpoint the segment is cut to end at the caught point, and the fraction is
            // flipped to count from end 1. Otherwise the segment starts there, and nogoCost is
            // cleared before the no-gos after the waypoint are priced.
            if (isEndpoint) {
                wayFraction = 1 - wayFraction;
                lon2 = ilonShortest;
                lat2 = ilatShortest;
            } else {
                nogoCost = 0;
                lon1 = ilonShortest;
                lat1 = ilatShortest;
            }
            // The later no-go entries and the returned length use the shortened segment.
            dx = kx * jcompat::wrapSub(lon2, lon1);
            dy = ky * jcompat::wrapSub(lat2, lat1);
            d = std::sqrt(dx * dx + dy * dy);
        }
    }

    if (std::isnan(d)) {
        throw jcompat::IllegalArgumentException("Cannot round NaN value.");
    }
    // Rounds half up with at least 1: 0.4 m gives 1, 2.5 m gives 3.
    return std::max(1, toInt(std::floor(d + 0.5)));
}

OsmPath* RoutingContext::createPath(mapaccess::OsmLink* link) {
    OsmPath* path = pathModel->createPath();
    path->init(link);
    return path;
}

OsmPrePath* RoutingContext::createPrePath(OsmPath& origin, mapaccess::OsmLink* link) {
    // A model without look-ahead is not asked; the result is null.
    if (!pathModel->makesPrePaths()) return nullptr;
    OsmPrePath* prePath = pathModel->createPrePath();
    if (prePath != nullptr) prePath->init(origin, link, *this);
    return prePath;
}

void RoutingContext::releaseSearchMemory() {
    // The list head is dropped first, so it never points at pre-paths the model has recycled.
    firstPrePath = nullptr;
    if (pathModel) pathModel->releasePaths();
    pathElements.reset();
}

} // namespace ferrow::router

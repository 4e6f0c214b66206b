/*
 * Builds, joins and annotates routing tracks. buildMap indexes the shared points by node
 * identifier into a frozen map of holder chains, plus a bit filter that getLink checks first.
 * registerDetourForId collects detour points into a second chain map, which is frozen before
 * tracks share or merge it. appendLeg splices a following leg onto this one and carries its
 * running time, energy and cost forward. processVoiceHints walks the finished points backwards
 * into raw hints for a VoiceHintProcessor. The maps hold raw holder pointers whose holders live in
 * pointHolders_ and detourHolders_.
 */
#include "router/track/OsmTrack.h"

#include <algorithm>
#include <bit>

#include "jcompat/Exceptions.h"
#include "jcompat/NumberText.h"
#include "mapaccess/MatchedWaypoint.h"
#include "router/costing/RoutingContext.h"
#include "router/guidance/VoiceHintProcessor.h"
#include "router/waypoints/OsmNodeNamed.h"
#include "util/FrozenLongMap.h"
#include "util/Saturate.h"

namespace ferrow::router {

namespace {

using FrozenHolderMap = util::FrozenLongMap<OsmTrack::OsmPathElementHolder*>;

// Track totals add up leg by leg.
std::int32_t saturatingAdd(std::int32_t a, std::int32_t b) { return util::saturateToInt32(std::int64_t{a} + b); }

// The record of the section by which a detour point's chain leaves the
// junction, or null when the chain does not start there.
std::shared_ptr<MessageData> sectionLeaving(const OsmPathElement& detour, const OsmPathElement& junction) {
    // The walk throws after a million origins, so origins that loop back cannot hang the hint
    // pass.
    constexpr int kMaxSteps = 1000000;
    int steps = 0;
    for (const OsmPathElement* element = &detour; element != nullptr; element = element->origin) {
        // The element whose origin sits at the junction's position is the first step after the
        // junction, so its message describes the section leaving it.
        if (element->origin != nullptr && element->origin->positionEquals(junction)) return element->message;
        if (++steps >= kMaxSteps) {
            throw jcompat::IllegalArgumentException("ups: " + junction.toString() + "->" + detour.toString());
        }
    }
    return nullptr;
}

// A point without a message counts as angle 0.
float turnAngleOf(const OsmPathElement& point) { return point.message ? point.message->turnAngle : 0.0f; }

// Entries already in ascending key order, each key once: a frozen map takes
// them over as they are, without the merges of inserting them one by one.
class SortedHolders final : public OsmTrack::HolderMap {
public:
    std::vector<std::int64_t> keys;
    std::vector<OsmTrack::OsmPathElementHolder*> values;

    std::int32_t size() const override { return static_cast<std::int32_t>(keys.size()); }
    // frozenKeys must already have room for size() keys; the values are appended after whatever
    // frozenValues already holds.
    void moveToFrozenArrays(std::span<std::int64_t> frozenKeys,
                            std::vector<OsmTrack::OsmPathElementHolder*>& frozenValues) override {
        std::copy(keys.begin(), keys.end(), frozenKeys.begin());
        frozenValues.insert(frozenValues.end(), values.begin(), values.end());
    }
};

} // namespace

OsmTrack::OsmTrack() = default;
OsmTrack::~OsmTrack() = default;

std::string OsmTrack::formatLongs(std::span<const std::int64_t> values) {
    std::string text = "{";
    for (const std::int64_t value : values) {
        text += std::to_string(value);
        text += ' ';
    }
    text += '}';
    return text;
}

void OsmTrack::buildMap() {
    // Rebuilding starts from no holders, so each call yields exactly one holder per current point.
    pointHolders_.clear();
    // Each point's identifier and place, sorted: the points at one
    // identifier come together, in list order.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(points.size());
    for (const std::shared_ptr<OsmPathElement>& point : points) {
        order.emplace_back(point->getIdFromPos(), pointHolders_.size());
        // pointHolders_ is a deque, so holders made earlier keep their addresses as more are
        // appended.
        pointHolders_.emplace_back().element = point;
    }
    // Example: identifiers 7, 3, 7 give (3,1), (7,0), (7,2). Key 3 maps to holder 1 alone, and key
    // 7 maps to holder 0, whose next is holder 2.
    std::sort(order.begin(), order.end());
    SortedHolders map;
    map.keys.reserve(order.size());
    map.values.reserve(order.size());
    for (std::size_t k = 0; k < order.size();) {
        OsmPathElementHolder* const first = &pointHolders_[order[k].second];
        OsmPathElementHolder* last = first;
        std::size_t next = k + 1;
        // Equal keys are adjacent after sorting, and ties sort by place, so the chain follows list
        // order.
        for (; next < order.size() && order[next].first == order[k].first; ++next) {
            last->next = &pointHolders_[order[next].second];
            last = last->next;
        }
        map.keys.push_back(order[k].first);
        map.values.push_back(first);
        k = next;
    }
    pointMap = std::make_unique<FrozenHolderMap>(map);

    // At least 16 bits a point: a point the map lacks passes one time in 16 at most.
    const std::size_t bits = std::bit_ceil(std::max<std::size_t>(64, 16 * points.size()));
    pointFilterShift_ = 64 - static_cast<std::uint32_t>(std::countr_zero(bits));
    pointFilter_.assign(bits / 64, 0);
    for (const std::shared_ptr<OsmPathElement>& point : points) {
        const std::uint64_t bit = filterHash(point->getIdFromPos()) >> pointFilterShift_;
        // bit >> 6 picks the word and bit & 63 the bit within it.
        pointFilter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
}

OsmPathElement* OsmTrack::findLink(std::int64_t fromId, std::int64_t toId) const {
    // Returns the first point at toId, in list order, whose predecessor sits at fromId. A point
    // without an origin never matches.
    for (const OsmPathElementHolder* holder = pointMap->get(toId); holder != nullptr; holder = holder->next) {
        const OsmPathElement* origin = holder->element->origin;
        if (origin != nullptr && origin->getIdFromPos() == fromId) return holder->element.get();
    }
    return nullptr;
}

// holder must not be null.
const OsmTrack::OsmPathElementHolder* OsmTrack::lastOfChain(const OsmPathElementHolder* holder) {
    while (holder->next != nullptr) holder = holder->next;
    return holder;
}

void OsmTrack::registerDetourForId(std::int64_t id, std::shared_ptr<OsmPathElement> element) {
    if (!detourMap) detourMap = std::make_unique<HolderMap>();
    auto holder = std::make_shared<OsmPathElementHolder>();
    holder->element = std::move(element);
    OsmPathElementHolder* chain = detourMap->get(id);
    if (chain != nullptr) {
        // Appending at the chain's end keeps detours in registration order.
        const_cast<OsmPathElementHolder*>(lastOfChain(chain))->next = holder.get();
    } else {
        detourMap->fastPut(id, holder.get());
    }
    // Keeping the holder here keeps the raw pointer in the map valid after this call.
    detourHolders_.push_back(std::move(holder));
}

const OsmTrack::OsmPathElementHolder* OsmTrack::getFromDetourMap(std::int64_t id) const {
    return detourMap ? detourMap->get(id) : nullptr;
}

void OsmTrack::freezeDetourMap() {
    // Only a map that is not yet frozen is rebuilt, so repeated calls leave a frozen map as it is.
    if (detourMap && dynamic_cast<FrozenHolderMap*>(detourMap.get()) == nullptr) {
        detourMap = std::make_unique<FrozenHolderMap>(*detourMap);
    }
}

void OsmTrack::copyDetoursOf(OsmTrack& other) {
    if (!other.detourMap) return;
    other.freezeDetourMap();
    detourMap = std::make_unique<FrozenHolderMap>(*other.detourMap);
    // Taking other's holders keeps the shared chains alive while either track lives. This replaces
    // any holders this track had.
    detourHolders_ = other.detourHolders_;
}

void OsmTrack::appendLeg(OsmTrack& t) {
    const std::size_t ourSize = points.size();
    if (ourSize > 0 && t.points.size() > 1) {
        // t's first point is skipped below, so its second point now follows this track's last
        // point. The point is shared, so t sees this too.
        t.points[1]->origin = points.back().get();
    }
    // Running values of this track's last point, added to each of t's points. They are all zero
    // when this track is empty, so t's values are kept unchanged.
    float t0 = 0.0f;
    float e0 = 0.0f;
    std::int32_t c0 = 0;
    if (ourSize > 0) {
        const OsmPathElement& last = *points.back();
        if (last.message) {
            t0 = last.message->time;
            e0 = last.message->energy;
        }
        c0 = last.cost;
    }
    if (!t.points.empty()) {
        if (ourSize > 0 && points.back()->selev == mapaccess::OsmNode::NO_ELEVATION) {
            // The junction point takes t's first elevation when it has none.
            points.back()->selev = t.points.front()->selev;
        }
        // Example: with 5 points here and 4 in t, t's points 1 to 3 are appended to give 8. A t
        // time of 30 after a last time of 100 becomes 130.
        for (std::size_t i = ourSize > 0 ? 1 : 0; i < t.points.size(); ++i) {
            const std::shared_ptr<OsmPathElement>& point = t.points[i];
            if (point->message) {
                point->message->time += t0;
                point->message->energy += e0;
            }
            point->cost = saturatingAdd(point->cost, c0);
            if (point->message && (point->message->ilon != point->ilon || point->message->ilat != point->ilat)) {
                point->message->ilon = point->ilon;
                point->message->ilat = point->ilat;
            }
            points.push_back(point);
        }
    }

    if (t.turnHints) {
        if (ourSize > 0) {
            // t's point 0 is our point ourSize-1, so every index shifts by ourSize-1. With 5
            // points, t's hint at index 2 moves to 6.
            const auto shift = static_cast<std::int32_t>(ourSize - 1);
            for (VoiceHint& hint : t.turnHints->hints) hint.trackIndex = saturatingAdd(hint.trackIndex, shift);
        }
        if (!turnHints) turnHints = std::make_unique<VoiceHintList>();
        turnHints->hints.insert(turnHints->hints.end(), t.turnHints->hints.begin(), t.turnHints->hints.end());
    } else if (!detourMap) {
        if (t.detourMap) {
            t.freezeDetourMap();
            detourMap = std::make_unique<FrozenHolderMap>(*t.detourMap);
            detourHolders_ = t.detourHolders_;
        }
    } else {
        freezeDetourMap();
        // Our entries go in first and are kept. t's entries are added only for identifiers we lack
        // that are also points in t's pointMap.
        HolderMap merged;
        const auto& ours = static_cast<const FrozenHolderMap&>(*detourMap);
        for (std::size_t i = 0; i < ours.getKeyArray().size(); ++i) {
            merged.put(ours.getKeyArray()[i], ours.getValueList()[i]);
        }
        if (t.detourMap) {
            t.freezeDetourMap();
            const auto& theirs = static_cast<const FrozenHolderMap&>(*t.detourMap);
            for (std::size_t i = 0; i < theirs.getKeyArray().size(); ++i) {
                const std::int64_t id = theirs.getKeyArray()[i];
                if (!merged.contains(id) && t.pointMap && t.pointMap->contains(id)) {
                    merged.put(id, theirs.getValueList()[i]);
                }
            }
            // All of t's holders are kept, including those of entries left out, so every chain
            // stays alive.
            detourHolders_.insert(detourHolders_.end(), t.detourHolders_.begin(), t.detourHolders_.end());
        }
        detourMap = std::make_unique<FrozenHolderMap>(merged);
    }

    // Totals saturate at the 32-bit range instead of wrapping.
    distance = saturatingAdd(distance, t.distance);
    filteredAscend = saturatingAdd(filteredAscend, t.filteredAscend);
    plainAscend = saturatingAdd(plainAscend, t.plainAscend);
    cost = saturatingAdd(cost, t.cost);
    // The last point's energy already runs from this track's start, so it is taken rather than
    // summed.
    energy = !points.empty() && points.back()->message ? jcompat::toInt(points.back()->message->energy) : 0;
    showspeed = showspeed || t.showspeed;
    showSpeedProfile = showSpeedProfile || t.showSpeedProfile;
}

void OsmTrack::addPointsOf(const OsmTrack& t) {
    // Each addNode pushes to the front, so t's last point ends up first. buildMap then indexes old
    // and new points alike.
    for (const std::shared_ptr<OsmPathElement>& point : t.points) addNode(point);
    buildMap();
}

void OsmTrack::processVoiceHints(RoutingContext& rc) {
    turnHints = std::make_unique<VoiceHintList>();
    turnHints->setTransportMode(rc.validForCars, rc.validForBikes);
    turnHints->turnInstructionMode = rc.turnInstructionMode;
    // With neither a detour map nor direct routing, or with no points, the list keeps only its
    // mode settings.
    if ((!detourMap && !rc.hasDirectRouting) || points.empty()) return;

    const std::int32_t mode = rc.turnInstructionMode;
    // Only these instruction modes look at straight-leg waypoints.
    const bool marksStraightLegs = mode == 2 || mode == 4 || mode == 8 || mode == 9;

    // Raw hints from the route's end backwards. The walk follows the points'
    // origins and ends at the first point, so a chain that leaves the track
    // cannot run on.
    std::vector<VoiceHint> inputs;
    inputs.reserve(points.size());
    const OsmPathElement* p = points.back().get();
    auto u = static_cast<std::int32_t>(points.size() - 1);
    // u is p's index. The walk ends at index 0 or at a point without an origin.
    while (p->origin != nullptr && u > 0) {
        const OsmPathElement& o = *p->origin;
        // The end hint is added once, on the first step, for the last point.
        if (inputs.empty()) {
            VoiceHint& end = inputs.emplace_back();
            end.ilon = p->ilon;
            end.ilat = p->ilat;
            end.selev = p->selev;
            end.incomingWay = p->message;
            end.chosenWay = p->message;
            end.command = VoiceHint::END;
            end.trackIndex = static_cast<std::int32_t>(points.size() - 1);
        }
        VoiceHint& hint = inputs.emplace_back();
        hint.ilon = o.ilon;
        hint.ilat = o.ilat;
        hint.selev = o.selev;
        hint.trackIndex = u - 1;
        hint.chosenWay = p->message;
        // When o has no message, the way chosen out of o also serves as the incoming way.
        hint.incomingWay = o.message ? o.message : p->message;

        if (marksStraightLegs) {
            for (const std::shared_ptr<mapaccess::MatchedWaypoint>& waypoint : matchedWaypoints) {
                if (!waypoint || waypoint->indexInTrack != u - 1) continue;
                if (waypoint->kind == OsmNodeNamed::KIND_STRAIGHT) {
                    hint.command = VoiceHint::BEELINE;
                    // On the first leg the angle comes from o; elsewhere it comes from p.
                    hint.hintAngle = u == 1 ? turnAngleOf(o) : turnAngleOf(*p);
                    hint.distanceToNextHint = p->calcDistance(o);
                }
                // Only the first waypoint at this index is checked, whatever its kind.
                break;
            }
        }

        if (detourMap) {
            for (const OsmPathElementHolder* holder = getFromDetourMap(o.getIdFromPos()); holder != nullptr;
                 holder = holder->next) {
                // Each detour at o adds the section by which it leaves o, or null when its chain
                // does not leave from o.
                if (holder->element) hint.addBadWay(sectionLeaving(*holder->element, o));
            }
        }
        p = &o;
        --u;
    }

    VoiceHintProcessor processor(rc.turnInstructionRoundabouts, turnHints->transportMode);
    const std::vector<VoiceHint*> results = processor.process(inputs);
    // The shortest gap worth an instruction of its own, by how fast the traveller moves.
    double minimumHintDistance = 3.0;
    // Modes other than car and bike keep 3 metres.
    if (turnHints->transportMode == VoiceHintList::TRANSPORT_MODE_CAR) minimumHintDistance = 20.0;
    if (turnHints->transportMode == VoiceHintList::TRANSPORT_MODE_BIKE) minimumHintDistance = 5.0;
    for (VoiceHint* hint : processor.postProcess(results, rc.turnInstructionCatchingRange, minimumHintDistance)) {
        // The hints are copied by value out of the processor's results.
        turnHints->hints.push_back(*hint);
    }
}

} // namespace ferrow::router

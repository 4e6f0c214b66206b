// One attempt of a route run: the waypoints matched and checked, each leg
// searched in passes, the legs joined into one track and the track finished.
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "jcompat/Clock.h"
#include "jcompat/Exceptions.h"
#include "jcompat/File.h"
#include "jcompat/InputStream.h"
#include "router/costing/OsmPath.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/RoutingContextPaths.h"
#include "router/engine/RoutingEngine.h"
#include "router/engine/SearchCutShortException.h"
#include "router/track/TrackTotals.h"
#include "util/ScopeExit.h"

namespace ferrow::router {

using mapaccess::MatchedWaypoint;
using mapaccess::OsmLink;
using mapaccess::OsmNode;

namespace {

// Grid units within which a stored reference track's end counts as the target.
constexpr std::int32_t kReferenceTargetTolerance = 20;
// How far a stored reference track's no-go checksums may differ from the request's.
constexpr std::int64_t kReferenceChecksumTolerance = 20;

} // namespace

// Matches the waypoints once and keeps them in matchedWaypoints_ for later attempts. Each leg is
// searched into a track and appended to one total track, and the per-leg arrays remember the legs
// for the next alternative.
std::shared_ptr<OsmTrack> RoutingEngine::tryFindTrack(TrackList& refTracks, TrackList& lastTracks) {
    RoutingContext& rc = routingContext_;
    auto totalTrack = std::make_shared<OsmTrack>();
    // How many waypoints still need matching. It drops by one when a stored track supplies the
    // last one.
    std::size_t unmatched = waypoints_.size();
    bool straight = false;

    // Arrays of the wrong size are replaced for this attempt only.
    TrackList ownRefTracks;
    TrackList ownLastTracks;
    TrackList* refs = &refTracks;
    TrackList* lasts = &lastTracks;
    // Choosing own arrays also sets straight, which turns off the stored-track shortcut and marks
    // the route as having direct routing.
    const auto useOwnArrays = [&](std::size_t legs) {
        ownRefTracks.assign(legs, nullptr);
        ownLastTracks.assign(legs, nullptr);
        refs = &ownRefTracks;
        lasts = &ownLastTracks;
        straight = true;
    };
    // For example, 3 waypoints with a last-tracks array of size 1 give 1+1 < 3, so two fresh
    // entries are used.
    if (lasts->size() + 1 < waypoints_.size()) useOwnArrays(waypoints_.size() - 1);

    for (const std::shared_ptr<OsmNodeNamed>& waypoint : waypoints_) {
        if (waypoint->waypointKind == OsmNodeNamed::KIND_STRAIGHT) straight = true;
    }

    std::shared_ptr<OsmTrack> nearbyTrack;
    // The shortcut needs no straight leg, at least two waypoints, no earlier track for the last
    // leg, and an existing file at rawTrackPath.
    if (!straight && waypoints_.size() >= 2 && !(*lasts)[waypoints_.size() - 2] && rc.rawTrackPath &&
        jcompat::File(*rc.rawTrackPath).exists()) {
        nearbyTrack = readReferenceTrack(*rc.rawTrackPath, *waypoints_.back());
        if (nearbyTrack) --unmatched; // the stored track's end stands in for the last waypoint
    }

    if (!matchedWaypoints_) {
        MatchedWaypointList matched;
        for (std::size_t i = 0; i < unmatched; ++i) {
            auto mwp = std::make_shared<MatchedWaypoint>();
            mwp->waypoint = waypoints_[i];
            mwp->name = waypoints_[i]->name;
            mwp->kind = waypoints_[i]->waypointKind;
            matched.push_back(std::move(mwp));
        }
        const std::size_t requested = matched.size();
        matchedWaypoints_ = std::move(matched);
        // Matching may add waypoints. The arrays are then resized to the new leg count.
        matchWaypointsToNodes(*matchedWaypoints_);
        if (matchedWaypoints_->size() > requested) useOwnArrays(matchedWaypoints_->size() - 1);
        checkWaypointsAgainstNogos();
        checkIslands();
        // Appended only after the no-go and island checks, so those checks never see the stored
        // end.
        if (nearbyTrack) matchedWaypoints_->push_back(nearbyTrack->endWaypoint);
    } else if (lasts->size() + 1 < matchedWaypoints_->size()) {
        useOwnArrays(matchedWaypoints_->size() - 1);
    }

    // Handed to the turn instructions, which treat routes with straight legs apart.
    rc.hasDirectRouting = straight;

    MatchedWaypointList& matched = *matchedWaypoints_;
    for (std::size_t i = 0; i + 1 < matched.size(); ++i) {
        // The same leg's track from the previous attempt is added to this leg's reference track,
        // which the search then has to respect.
        if ((*lasts)[i]) {
            if (!(*refs)[i]) (*refs)[i] = std::make_shared<OsmTrack>();
            (*refs)[i]->addPointsOf(*(*lasts)[i]);
        }
        const OsmTrack* refTrack = (*refs)[i].get();
        std::shared_ptr<OsmTrack> seg;
        std::size_t waypointIndex = i;
        // Routing inversely, the leg is searched from its far waypoint, and that far waypoint
        // records where the leg joins.
        if (rc.inverseRouting) {
            seg = searchTrack(matched[i + 1], matched[i], nullptr, refTrack, true);
            waypointIndex = i + 1;
        } else {
            // Only the last leg may use the stored nearby track.
            seg = searchTrack(matched[i], matched[i + 1], i + 2 == matched.size() ? nearbyTrack : nullptr, refTrack);
            // Added after this leg's search, so it is present when the next leg's search starts.
            if (rc.continueStraight && i + 2 < matched.size()) addViaPointNogo(*seg, *matched[i + 1], i + 1);
        }
        const MatchedWaypoint& joint = *matched[i];
        // Snapping needs the correction switched on, a waypoint that is neither straight nor via,
        // and no same-way-back routing.
        if (rc.correctMisplacedViaPoints && joint.kind != OsmNodeNamed::KIND_STRAIGHT &&
            joint.kind != OsmNodeNamed::KIND_VIA && !rc.allowSamewayback) {
            snapPathConnection(*totalTrack, *seg, rc.inverseRouting ? *matched[i + 1] : joint);
        }
        if (waypointIndex > 0) {
            // The join point is the total track's last point before the leg is appended: with 10
            // points so far, the index is 9. An index-0 waypoint is not set here.
            matched[waypointIndex]->indexInTrack = static_cast<std::int32_t>(totalTrack->points.size()) - 1;
        }
        totalTrack->appendLeg(*seg);
        (*lasts)[i] = std::move(seg);
    }

    // Missing elevations are filled first, so that the totals are computed over a complete
    // profile.
    TrackTotals::fillMissingElevations(*totalTrack);
    TrackTotals::recalculate(*totalTrack, rc, [this](const OsmPathElement& point) { return elevationFilter(point); });

    // The last waypoint always sits on the final point.
    matched.back()->indexInTrack = static_cast<std::int32_t>(totalTrack->points.size()) - 1;
    totalTrack->matchedWaypoints = matched;
    totalTrack->processVoiceHints(rc);
    totalTrack->showtime = rc.showtime;
    totalTrack->profileOverrides = rc.keyValues;
    if (!rc.poiList.empty()) totalTrack->pois = rc.poiList;
    return totalTrack;
}

void RoutingEngine::addViaPointNogo(const OsmTrack& seg, const MatchedWaypoint& via, std::size_t number) {
    // The no-go sits on node1 if the leg's point map holds that node, otherwise on node2.
    const bool atNode1 = seg.pointMap && seg.pointMap->contains(via.node1->getIdFromPos());
    const OsmNode& node = atNode1 ? *via.node1 : *via.node2;
    auto nogo = std::make_shared<OsmNodeNamed>(node.ilon, node.ilat, "nogo" + std::to_string(number));
    nogo->radius = 5.0;
    nogo->nogoWeight = 9999.0;
    nogo->isNogo = true;
    routingContext_.nogoPoints.push_back(std::move(nogo));
}

// Only no-go points with a NaN weight count here. An inside waypoint is kept if it is the first,
// if it or its predecessor is straight, or if its predecessor was also inside. An inside last
// waypoint throws, and any other inside waypoint is dropped. For example, A(out) B(in, via) C(out)
// gives [A,C]. Fewer than two kept waypoints throw.
void RoutingEngine::checkWaypointsAgainstNogos() {
    const RoutingContext& rc = routingContext_;
    MatchedWaypointList& matched = *matchedWaypoints_;
    if (rc.nogoPoints.empty() || matched.size() < 2) return;

    MatchedWaypointList kept;
    const MatchedWaypoint* previous = nullptr;
    bool previousInside = false;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        const std::shared_ptr<MatchedWaypoint>& waypoint = matched[i];
        bool inside = false;
        for (const std::shared_ptr<OsmNodeNamed>& nogo : rc.nogoPoints) {
            if (std::isnan(nogo->nogoWeight) && PathSearch::nogoHolds(*nogo, *waypoint->crossPoint)) {
                inside = true;
                break;
            }
        }
        if (!inside) {
            kept.push_back(waypoint);
            previousInside = false;
        } else if (i == 0 || waypoint->kind == OsmNodeNamed::KIND_STRAIGHT ||
                   previous->kind == OsmNodeNamed::KIND_STRAIGHT || previousInside) {
            kept.push_back(waypoint);
            previousInside = true;
        } else if (i + 1 == matched.size()) {
            throw jcompat::IllegalArgumentException("last wpt in restricted area ");
        } else {
            ++dropped;
            previousInside = false;
        }
        previous = waypoint.get();
    }
    if (kept.size() < 2) throw jcompat::IllegalArgumentException("a wpt in restricted area ");
    // The list is replaced only when something was dropped, which retires the old one.
    if (dropped > 0) replaceMatchedWaypoints(std::move(kept));
}

// A search with a node limit runs from each non-straight leg's far end back toward its start. A
// search that ends without a track before reaching the limit has run out of graph, which counts as
// an island. Reaching the limit is taken as connected.
void RoutingEngine::checkIslands() {
    const RoutingContext& rc = routingContext_;
    const MatchedWaypointList& matched = *matchedWaypoints_;
    // Zero for these checks; searchTrack sets it again for each pass.
    airDistanceCostFactor_ = 0.0;
    // Each check searches against the route's direction, from the leg's far
    // end, and gives up after a few nodes.
    SearchSettings check;
    check.nodeLimit = MAXNODES_ISLAND_CHECK;
    check.inverseDirection = !rc.inverseRouting;
    for (std::size_t i = 0; i + 1 < matched.size(); ++i) {
        if (matched[i]->kind == OsmNodeNamed::KIND_STRAIGHT) continue;
        std::shared_ptr<OsmTrack> track;
        if (rc.inverseRouting) {
            track = findTrack("start-island-check", *matched[i], matched[i + 1].get(), nullptr, nullptr, false, check);
        } else {
            track = findTrack("target-island-check", *matched[i + 1], matched[i].get(), nullptr, nullptr, false, check);
        }
        if (!track && !lastSearchReachedNodeLimit()) {
            throw jcompat::IllegalArgumentException(
                (rc.inverseRouting ? "start island detected for section " : "target island detected for section ") +
                std::to_string(i));
        }
    }
}

// The stored layout is: the end waypoint, a count, then per point the ilat, ilon, elevation and
// cost; after that an optional trailer of three no-go checksums, a dirty byte and a profile stamp.
std::shared_ptr<OsmTrack> RoutingEngine::readReferenceTrack(const std::string& path, const OsmNodeNamed& target) {
    try {
        jcompat::DataInputStream in{jcompat::BufferedInputStream(jcompat::FileInputStream(jcompat::File(path)))};
        auto endWaypoint = std::make_shared<MatchedWaypoint>(MatchedWaypoint::readFromStream(in));
        const std::int64_t dlon = std::int64_t{endWaypoint->waypoint->ilon} - target.ilon;
        const std::int64_t dlat = std::int64_t{endWaypoint->waypoint->ilat} - target.ilat;
        // For example, an end that is 25 grid units away in longitude is rejected.
        if (std::abs(dlon) >= kReferenceTargetTolerance || std::abs(dlat) >= kReferenceTargetTolerance) {
            in.close();
            return nullptr;
        }

        auto track = std::make_shared<OsmTrack>();
        track->endWaypoint = std::move(endWaypoint);
        const std::int32_t count = in.readInt();
        OsmPathElement* previous = nullptr;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t ilat = in.readInt();
            const std::int32_t ilon = in.readInt();
            const std::int16_t selev = in.readShort();
            // Each point's origin is the point that was read before it.
            auto point = std::make_shared<OsmPathElement>(ilon, ilat, selev, previous);
            point->cost = in.readInt();
            previous = point.get();
            track->points.push_back(std::move(point));
        }
        if (track->points.empty()) return nullptr;
        // The last point's cost is the running total for the whole track.
        track->cost = track->points.back()->cost;
        track->buildMap();

        // The trailer may end anywhere: what is missing counts as 0 or false.
        std::array<std::int64_t, 3> checksums{};
        bool dirty = false;
        std::int64_t profileStamp = 0;
        try {
            for (std::int64_t& checksum : checksums) checksum = in.readLong();
            dirty = in.readByte() != 0;
            profileStamp = in.readLong();
        } catch (const jcompat::EOFException&) {
        }
        track->dirty = dirty;

        // These are the same values that offerRawTrack stamps onto a track.
        const std::array<std::int64_t, 3> current = routingContext_.getNogoChecksums();
        bool nogoCheckOk = true;
        for (std::size_t i = 0; i < checksums.size(); ++i) {
            const std::int64_t difference = checksums[i] - current[i];
            // For example, a stored 100 against a current 115 differs by −15 and passes, while 125
            // differs by −25 and fails. A missing trailer compares zeros.
            if (difference > kReferenceChecksumTolerance || difference < -kReferenceChecksumTolerance) {
                nogoCheckOk = false;
            }
        }
        const bool profileCheckOk = profileStamp == routingContext_.profileTimestamp;
        in.close();
        return nogoCheckOk && profileCheckOk ? track : nullptr;
    } catch (const jcompat::Exception&) {
        // An unreadable reference track is only a missed shortcut.
        return nullptr;
    }
}

// Straight legs skip the search. Otherwise it first tries re-routing against a stored nearby
// track, then up to two passes with the pass coefficients, and finally a re-tracking search guided
// by the raw result, which yields the returned leg.
std::shared_ptr<OsmTrack> RoutingEngine::searchTrack(const std::shared_ptr<MatchedWaypoint>& startWp,
                                                     const std::shared_ptr<MatchedWaypoint>& endWp,
                                                     const std::shared_ptr<OsmTrack>& nearbyTrack,
                                                     const OsmTrack* refTrack, bool inverseDirection) {
    RoutingContext& rc = routingContext_;
    // The no-go list is restored on every exit, including throws.
    const auto restoreNogos = util::onScopeExit([&rc] { rc.restoreNogoList(); });
    const MatchedWaypoint& start = *startWp;
    const MatchedWaypoint& end = *endWp;

    if (start.kind == OsmNodeNamed::KIND_STRAIGHT) return straightLeg(start, end, inverseDirection);
    SearchSettings settings;
    settings.inverseDirection = inverseDirection;

    // A match path of an earlier leg says nothing about this one.
    matchPath_ = nullptr;
    const double factors[2] = {rc.pass1coefficient, rc.pass2coefficient};
    std::shared_ptr<OsmTrack> track;
    bool dirty = false;
    std::optional<SearchCutShortException> reroutingFailure;

    if (nearbyTrack) {
        airDistanceCostFactor_ = 0.0;
        try {
            track = findTrack("re-routing", start, &end, nearbyTrack.get(), refTrack, true, settings);
        } catch (const SearchCutShortException& failure) {
            if (isTerminated()) throw;
            // Merging is possible only when the cut-short search met the stored track.
            if (matchPath_ != nullptr) {
                // Cut short, but it met the stored track: use the partial result joined with it.
                track = mergeTrack(*matchPath_, *nearbyTrack);
                dirty = true;
                reroutingFailure = failure;
            }
            // Time already spent is added to the budget: with 60000 ms and 5000 ms elapsed, the
            // passes get 65000 ms.
            if (maxRunningTime_ > 0) maxRunningTime_ += jcompat::currentTimeMillis() - startTime_;
        }
    }

    if (!track) {
        for (int pass = 0; pass < 2; ++pass) {
            airDistanceCostFactor_ = factors[pass];
            if (pass == 1) lastAirDistanceCostFactor_ = factors[0];
            // A negative coefficient skips its pass. If both are negative, no track results and
            // the throw below is reached.
            if (factors[pass] < 0.0) continue;
            std::shared_ptr<OsmTrack> found;
            try {
                // Pass 1 gets pass 0's track as its cost-cutting track.
                found = findTrack(pass == 0 ? "pass0" : "pass1", start, &end, track.get(), refTrack, false, settings);
            } catch (const SearchCutShortException&) {
                if (!isTerminated() && matchPath_ != nullptr && track) {
                    // Before rethrowing, the merged partial result is offered as a dirty raw
                    // track.
                    offerRawTrack(mergeTrack(*matchPath_, *track), endWp, true);
                }
                throw;
            }
            if (!found && track && matchPath_ != nullptr) found = mergeTrack(*matchPath_, *track);
            if (!found) throw jcompat::IllegalArgumentException("no track found at pass=" + std::to_string(pass));
            track = std::move(found);
        }
    }
    if (!track) throw jcompat::IllegalArgumentException("no track found");

    // After a successful merge against a clean stored track, nothing is offered and no error is
    // raised. After a merge against a dirty track, the result is offered as dirty and the failure
    // is rethrown. Without a merge, the result is offered as clean.
    const bool clean = nearbyTrack && !nearbyTrack->dirty;
    if (refTrack == nullptr && !(clean && dirty)) offerRawTrack(track, endWp, dirty);
    // dirty is set only together with reroutingFailure, so the dereference has a value.
    if (!clean && dirty) throw *reroutingFailure;

    airDistanceCostFactor_ = 0.0;
    lastAirDistanceCostFactor_ = 0.0;
    // The factors are zeroed and the clock restarted for the guided search.
    startTime_ = jcompat::currentTimeMillis();
    // The raw track lives in track until findTrack returns.
    settings.guideTrack = track.get();
    std::shared_ptr<OsmTrack> leg = findTrack("re-tracking", start, &end, nullptr, refTrack, false, settings);
    if (!leg) throw jcompat::IllegalArgumentException("error re-tracking track");
    return leg;
}

void RoutingEngine::offerRawTrack(std::shared_ptr<OsmTrack> track, const std::shared_ptr<MatchedWaypoint>& endWp,
                                  bool dirty) {
    // Stamps the values that readReferenceTrack later checks against the current request.
    track->endWaypoint = endWp;
    track->nogoChecksums = routingContext_.getNogoChecksums();
    track->profileStamp = routingContext_.profileTimestamp;
    track->dirty = dirty;
    foundRawTrack_ = std::move(track);
}

std::shared_ptr<OsmTrack> RoutingEngine::straightLeg(const MatchedWaypoint& start, const MatchedWaypoint& end,
                                                     bool inverseDirection) {
    RoutingContext& rc = routingContext_;
    // Builds a two-step path without a search: an entry link that ends at the start cross point,
    // then a line from the start cross point to the end cross point.
    OsmLink startLink;
    startLink.secondNode = start.crossPoint.get();
    OsmLink line;
    line.firstNode = start.crossPoint.get();
    line.secondNode = end.crossPoint.get();
    // The track's times run from the start of travel also when routing inversely.
    rc.inverseDirection = inverseDirection;
    // Runs after compileTrack has built the returned track, so the path elements are still there
    // while it is compiled.
    const auto release = util::onScopeExit([&rc] {
        rc.inverseDirection = false;
        rc.releaseSearchMemory();
    });
    OsmPath* startPath = rc.createPath(&startLink);
    OsmPath* path = rc.createPath(*startPath, &line, nullptr, false);
    return compileTrack(*path);
}

} // namespace ferrow::router

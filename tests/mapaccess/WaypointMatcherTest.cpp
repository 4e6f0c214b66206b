/*
 * Checks how WaypointMatcherImpl matches waypoints to way segments and how MatchedWaypoint reads
 * its binary record. The fixture builds the matcher over pointers into the `waypoints` vector, and
 * `feedWay` drives it through `start`, `transferNode` and `end`, as tile decoding would. The
 * results are read back from the waypoints themselves: cross point, radius in metres, way ends
 * ordered by travel direction, the ranked `nearestWays` candidates and `directionToNext`. The
 * other tests cover island pairs, the exact radius boundary and degenerate segments. The last
 * tests write raw bytes to a temporary file and read them through a File, buffered and data stream
 * chain.
 */
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jcompat/Exceptions.h"
#include "jcompat/File.h"
#include "jcompat/InputStream.h"
#include "mapaccess/MatchedWaypoint.h"
#include "mapaccess/OsmNodePairSet.h"
#include "mapaccess/WaypointMatcherImpl.h"
#include "testsupport/TempDirectory.h"

namespace ferrow::mapaccess {
namespace {

// 10.0 E, 47.52 N: the latitude band 1375, middle 47.55 degrees, where
// ky = (111.13209 - 0.56605 cos 95.1 + 0.0012 cos 190.2) / 1000 = 0.111181 m
// and kx = (111.41513 cos 47.55 - 0.09455 cos 142.65 + 0.00012 cos 237.75) / 1000
// = 0.0752742 m per grid unit.
constexpr std::int32_t LON0 = 190000000;
constexpr std::int32_t LAT0 = 137520000;
// KY and KX turn grid-unit offsets into metres near LAT0. For example, 1000 units north of a
// west-east way is 1000 * 0.111181 = 111.181 m. Because the factors are rounded, the expectations
// use a tolerance.
constexpr double KY = 0.111181;
constexpr double KX = 0.0752742;

// A way vertex in the same integer grid units as OsmNode's ilon and ilat.
struct Point {
    std::int32_t ilon;
    std::int32_t ilat;
};

// Only the waypoint node and, optionally, the name are set; every other field keeps its default.
// With no name, candidate names start with "null", as the candidate tests expect.
MatchedWaypoint waypointAt(std::int32_t ilon, std::int32_t ilat, const char* name = nullptr) {
    MatchedWaypoint mwp;
    mwp.waypoint = std::make_shared<OsmNode>(ilon, ilat);
    if (name != nullptr) {
        mwp.name = name;
    }
    return mwp;
}

// Feeds one way to the matcher as tile decoding does.
void feedWay(WaypointMatcherImpl& matcher, const std::vector<Point>& points, bool isStartWay = true) {
    // The first and last points are the way's ends given to `start`, so `points` needs at least
    // two entries.
    const Point& first = points.front();
    const Point& last = points.back();
    // When `start` refuses the way, for example between frozen island pairs, neither inner points
    // nor `end` are sent.
    if (!matcher.start(first.ilon, first.ilat, last.ilon, last.ilat, isStartWay)) {
        return;
    }
    // Only inner points are transferred: a two-point way sends none, and a three-point way sends
    // only points[1].
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        matcher.transferNode(points[i].ilon, points[i].ilat);
    }
    matcher.end();
}

// The matcher keeps pointers into `waypoints`, so that vector must not be resized between a call
// to `matcher()` and the last way fed to it.
class WaypointMatcherTest : public ::testing::Test {
protected:
    WaypointMatcherImpl& matcher(double maxDistance = 250.0, const OsmNodePairSet* islands = nullptr) {
        // Cleared on every call, so a second matcher after `waypoints.resize` never sees pointers
        // into the old storage.
        pointers_.clear();
        for (MatchedWaypoint& mwp : waypoints) {
            pointers_.push_back(&mwp);
        }
        // Replacing `matcher_` destroys the previous matcher, so a returned reference is only good
        // until the next call. Construction alone already sets directions and radii, as the
        // direction test shows without feeding any way.
        matcher_ = std::make_unique<WaypointMatcherImpl>(pointers_, maxDistance, islands);
        return *matcher_;
    }

    std::vector<MatchedWaypoint> waypoints;

private:
    std::vector<MatchedWaypoint*> pointers_;
    std::unique_ptr<WaypointMatcherImpl> matcher_;
};

TEST(BearingTest, RawGridDirectionsFromNorthClockwise) {
    // Bearings are in degrees clockwise from north, so a pure +ilat step gives 0 and a pure +ilon
    // step gives 90.
    EXPECT_EQ(WaypointMatcherImpl::bearing(0, 0, 0, 10), 0.0);
    EXPECT_EQ(WaypointMatcherImpl::bearing(0, 0, 10, 0), 90.0);
    EXPECT_EQ(WaypointMatcherImpl::bearing(0, 0, 0, -10), 180.0);
    EXPECT_EQ(WaypointMatcherImpl::bearing(0, 0, -10, 0), 270.0);
    // Grid units, not metres: one unit east and one north is 45 degrees.
    EXPECT_DOUBLE_EQ(WaypointMatcherImpl::bearing(5, 5, 6, 6), 45.0);
    EXPECT_DOUBLE_EQ(WaypointMatcherImpl::bearing(5, 5, 4, 6), 315.0);
}

TEST_F(WaypointMatcherTest, DirectionsPointToTheNextWaypointAndTheLastBack) {
    waypoints.push_back(waypointAt(LON0, LAT0));
    waypoints.push_back(waypointAt(LON0 + 1000, LAT0));
    waypoints.push_back(waypointAt(LON0 + 1000, LAT0 - 1000));
    waypoints[1].directionToNext = 12.5; // set by the caller: kept
    waypoints[2].directionToNext = 99.0; // the last one's is always recomputed
    matcher();
    // From waypoint 0 to waypoint 1 is 1000 units due east, which gives 90 degrees.
    EXPECT_EQ(waypoints[0].directionToNext, 90.0);
    EXPECT_EQ(waypoints[1].directionToNext, 12.5);
    // The last waypoint looks back at the one before it: from (LON0+1000, LAT0-1000) to
    // (LON0+1000, LAT0) is due north, 0 degrees.
    EXPECT_EQ(waypoints[2].directionToNext, 0.0);
    for (const MatchedWaypoint& mwp : waypoints) {
        // Before any way is seen, each radius equals maxDistance.
        EXPECT_EQ(mwp.radius, 250.0);
    }

    waypoints.resize(1);
    waypoints[0].directionToNext = 45.0;
    // A negative maxDistance is used by its magnitude, so -1000 gives a radius of 1000. A lone
    // waypoint has no neighbour to point at and gets -1.
    matcher(-1000.0);
    EXPECT_EQ(waypoints[0].directionToNext, -1.0);
    EXPECT_EQ(waypoints[0].radius, 1000.0);
}

TEST_F(WaypointMatcherTest, BesideTheMiddleOfASegmentGivesTheFootOfThePerpendicular) {
    waypoints.push_back(waypointAt(LON0 + 4000, LAT0 + 1000, "from"));
    waypoints.push_back(waypointAt(LON0 + 100000, LAT0 + 1000));
    WaypointMatcherImpl& m = matcher();
    // The perpendicular from (LON0+4000, LAT0+1000) meets this west-east way at (LON0+4000, LAT0),
    // well inside the segment.
    feedWay(m, {{LON0, LAT0}, {LON0 + 10000, LAT0}});

    const MatchedWaypoint& mwp = waypoints[0];
    ASSERT_NE(mwp.crossPoint, nullptr);
    EXPECT_EQ(mwp.crossPoint->ilon, LON0 + 4000);
    EXPECT_EQ(mwp.crossPoint->ilat, LAT0);
    // 1000 grid units north of a west-east way.
    EXPECT_NEAR(mwp.radius, 1000 * KY, 0.0005);
    // The way runs east, as the route does: travel along it forwards.
    EXPECT_EQ(mwp.node1->ilon, LON0);
    EXPECT_EQ(mwp.node2->ilon, LON0 + 10000);
    EXPECT_EQ(mwp.directionDiff, 0.0);

    // Each matched way adds two candidates, one per direction, named after the waypoint, "_w_" or
    // "_w2_", and the sum of the cross point's ilat and ilon.
    ASSERT_EQ(mwp.nearestWays.size(), 2U);
    const std::string crossSum = std::to_string(LAT0 + LON0 + 4000);
    EXPECT_EQ(mwp.nearestWays[0].name, "from_w_" + crossSum);
    EXPECT_EQ(mwp.nearestWays[0].directionDiff, 0.0);
    EXPECT_EQ(mwp.nearestWays[1].name, "from_w2_" + crossSum);
    EXPECT_EQ(mwp.nearestWays[1].directionDiff, 180.0);
    EXPECT_EQ(mwp.nearestWays[1].node1->ilon, LON0 + 10000);
    EXPECT_EQ(mwp.nearestWays[1].node2->ilon, LON0);
    // The reversed candidate copies the radius and direction of the forward one; only its ends and
    // directionDiff differ.
    EXPECT_EQ(mwp.nearestWays[1].radius, mwp.radius);
    EXPECT_EQ(mwp.nearestWays[1].directionToNext, 90.0);
    EXPECT_FALSE(mwp.hasUpdate);

    // The other waypoint is 6 km away.
    EXPECT_EQ(waypoints[1].crossPoint, nullptr);
    EXPECT_EQ(waypoints[1].radius, 250.0);
}

TEST_F(WaypointMatcherTest, BeyondAnEndGivesThatEnd) {
    waypoints.push_back(waypointAt(LON0 + 13000, LAT0 + 400));        // past the east end
    waypoints.push_back(waypointAt(LON0 - 2000, LAT0 - 300, "back")); // past the west end
    WaypointMatcherImpl& m = matcher();
    feedWay(m, {{LON0, LAT0}, {LON0 + 10000, LAT0}});

    EXPECT_EQ(waypoints[0].crossPoint->ilon, LON0 + 10000);
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0);
    // The projection falls past the east end, so the cross point is clamped to that end. Offsets
    // of 3000 units east and 400 north give hypot(225.82, 44.47), about 230.2 m, inside 250.
    EXPECT_NEAR(waypoints[0].radius, std::hypot(3000 * KX, 400 * KY), 0.001);
    EXPECT_EQ(waypoints[1].crossPoint->ilon, LON0);
    EXPECT_EQ(waypoints[1].crossPoint->ilat, LAT0);
    // Here 2000 units west and 300 south give hypot(150.55, 33.35), about 154.2 m.
    EXPECT_NEAR(waypoints[1].radius, std::hypot(2000 * KX, 300 * KY), 0.001);
    // The route runs west: the first waypoint takes the way backwards, the
    // last one, which looks back east, forwards.
    EXPECT_EQ(waypoints[0].node1->ilon, LON0 + 10000);
    EXPECT_EQ(waypoints[0].node2->ilon, LON0);
    EXPECT_EQ(waypoints[1].node1->ilon, LON0);
    EXPECT_EQ(waypoints[1].node2->ilon, LON0 + 10000);
    // The cross point is the west end itself, so the name suffix is LAT0 + LON0.
    EXPECT_EQ(waypoints[1].nearestWays[0].name, "back_w_" + std::to_string(LAT0 + LON0));
}

TEST_F(WaypointMatcherTest, OnAWayNodeGivesRadiusZero) {
    waypoints.push_back(waypointAt(LON0 + 3000, LAT0 + 2000));
    WaypointMatcherImpl& m = matcher();
    feedWay(m, {{LON0, LAT0}, {LON0 + 3000, LAT0 + 2000}, {LON0 + 9000, LAT0 + 2500}});
    EXPECT_EQ(waypoints[0].radius, 0.0);
    EXPECT_EQ(waypoints[0].crossPoint->ilon, LON0 + 3000);
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 + 2000);
    // A single waypoint has no direction: -1 against 74.5 and 254.5 degrees.
    EXPECT_EQ(waypoints[0].directionToNext, -1.0);
    ASSERT_EQ(waypoints[0].nearestWays.size(), 2U);
    const double forward = WaypointMatcherImpl::bearing(LON0, LAT0, LON0 + 9000, LAT0 + 2500);
    // The differences are taken against -1: the forward bearing of about 74.5 gives 75.5. The
    // backward one, about 254.5, gives 255.5, which is folded to 360 - 255.5 = 104.5, so the
    // forward candidate sorts first.
    EXPECT_DOUBLE_EQ(waypoints[0].nearestWays[0].directionDiff, forward + 1.0);
    EXPECT_DOUBLE_EQ(waypoints[0].nearestWays[1].directionDiff, 360.0 - (forward + 180.0 + 1.0));
}

TEST_F(WaypointMatcherTest, TheNearestSectionOfAWayWithIntermediatePointsWins) {
    // A way east, then north-east, then east again; the waypoint lies south
    // of the middle of the last section.
    waypoints.push_back(waypointAt(LON0 + 8000, LAT0 + 1500));
    WaypointMatcherImpl& m = matcher();
    // The last section runs east along LAT0+2000. The waypoint lies 500 units south of its middle,
    // which is 55.6 m, and the earlier sections are farther away.
    feedWay(m, {{LON0, LAT0}, {LON0 + 4000, LAT0}, {LON0 + 6000, LAT0 + 2000}, {LON0 + 10000, LAT0 + 2000}});
    EXPECT_EQ(waypoints[0].crossPoint->ilon, LON0 + 8000);
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 + 2000);
    EXPECT_NEAR(waypoints[0].radius, 500 * KY, 0.0005);
    // The candidates name the whole way's ends, not the section's.
    EXPECT_EQ(waypoints[0].node1->ilon, LON0);
    EXPECT_EQ(waypoints[0].node2->ilon, LON0 + 10000);
}

TEST_F(WaypointMatcherTest, ANearerWayReplacesTheMatchAndAFartherOneIsIgnored) {
    waypoints.push_back(waypointAt(LON0, LAT0));
    WaypointMatcherImpl& m = matcher();
    feedWay(m, {{LON0 - 5000, LAT0 + 1500}, {LON0 + 5000, LAT0 + 1500}}); // 167 m
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 + 1500);
    feedWay(m, {{LON0 - 5000, LAT0 - 500}, {LON0 + 5000, LAT0 - 500}}); // 56 m
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 - 500);
    feedWay(m, {{LON0 - 5000, LAT0 + 900}, {LON0 + 5000, LAT0 + 900}}); // 100 m: too far now
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 - 500);
    // Each closer match shrinks the radius. After the 55.6 m way, the 100 m way is beyond it and
    // adds no candidate at all.
    EXPECT_NEAR(waypoints[0].radius, 500 * KY, 0.0005);
    // The four candidates are both directions of the first two ways, nearest first.
    ASSERT_EQ(waypoints[0].nearestWays.size(), 4U);
    EXPECT_EQ(waypoints[0].nearestWays[0].crossPoint->ilat, LAT0 - 500);
    EXPECT_EQ(waypoints[0].nearestWays[1].crossPoint->ilat, LAT0 - 500);
    EXPECT_EQ(waypoints[0].nearestWays[2].crossPoint->ilat, LAT0 + 1500);
}

TEST_F(WaypointMatcherTest, EqualDistancesAreOrderedByDirectionAndAtMostFiveAreKept) {
    waypoints.push_back(waypointAt(LON0, LAT0));
    waypoints.push_back(waypointAt(LON0 + 100000, LAT0)); // due east
    WaypointMatcherImpl& m = matcher();
    // Three ways 1000 units away: north (eastwards), south (westwards), north again.
    feedWay(m, {{LON0 - 5000, LAT0 + 1000}, {LON0 + 5000, LAT0 + 1000}});
    feedWay(m, {{LON0 + 5000, LAT0 - 1000}, {LON0 - 5000, LAT0 - 1000}});

    const std::vector<MatchedWaypoint>& ways = waypoints[0].nearestWays;
    // Candidates sort by radius, then by directionDiff; among equal keys the one added earlier
    // comes first.
    ASSERT_EQ(ways.size(), 4U);
    // Eastward first; of equal keys the one added earlier.
    EXPECT_EQ(ways[0].name, "null_w_" + std::to_string(LON0 + LAT0 + 1000));
    EXPECT_EQ(ways[1].name, "null_w2_" + std::to_string(LON0 + LAT0 - 1000));
    EXPECT_EQ(ways[2].name, "null_w2_" + std::to_string(LON0 + LAT0 + 1000));
    EXPECT_EQ(ways[3].name, "null_w_" + std::to_string(LON0 + LAT0 - 1000));
    EXPECT_EQ(ways[0].directionDiff, 0.0);
    EXPECT_EQ(ways[1].directionDiff, 0.0);
    EXPECT_EQ(ways[2].directionDiff, 180.0);
    EXPECT_EQ(ways[3].directionDiff, 180.0);
    // The waypoint follows the best candidate, not the last way seen.
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 + 1000);
    EXPECT_EQ(waypoints[0].node1->ilon, LON0 - 5000);

    // This way is also 1000 units north, so its eastward candidate ties at radius and direction
    // with ways[0] and ways[1] and goes in after them.
    feedWay(m, {{LON0 - 4000, LAT0 + 1000}, {LON0 + 6000, LAT0 + 1000}});
    // The list holds at most five, so the new westward candidate, last by order, is dropped.
    ASSERT_EQ(ways.size(), 5U);
    EXPECT_EQ(ways[2].name, "null_w_" + std::to_string(LON0 + LAT0 + 1000));
    EXPECT_EQ(ways[2].node1->ilon, LON0 - 4000);
    EXPECT_EQ(ways[4].directionDiff, 180.0);
    EXPECT_EQ(ways[4].node1->ilon, LON0 + 5000); // the new way's westward one did not make it
}

// Twelve ways, each nearer than the one before: the five candidates are the
// two directions of the last two ways and the eastward one before them, and
// every node the matcher made is a fresh node at its place, aligned as its
// type asks.
TEST_F(WaypointMatcherTest, ManyNearerWaysKeepTheNearestFiveInFreshAlignedNodes) {
    waypoints.push_back(waypointAt(LON0, LAT0));
    waypoints.push_back(waypointAt(LON0 + 100000, LAT0));
    WaypointMatcherImpl& m = matcher();
    // k runs from 12 down to 1, so each way lies 100 units nearer than the one before. The east
    // end is shifted by k, so every way's ends differ.
    for (std::int32_t k = 12; k >= 1; --k) {
        feedWay(m, {{LON0 - 5000, LAT0 + 100 * k}, {LON0 + 5000 + k, LAT0 + 100 * k}});
    }
    const MatchedWaypoint& mwp = waypoints[0];
    const std::vector<MatchedWaypoint>& ways = mwp.nearestWays;
    ASSERT_EQ(ways.size(), 5U);
    // The expected order is both directions at 100 units, both at 200, then the eastward one at
    // 300.
    const std::int32_t lats[] = {100, 100, 200, 200, 300};
    const double diffs[] = {0.0, 180.0, 0.0, 180.0, 0.0};
    // Checks that a node the matcher made sits at the given place, with default elevation and no
    // links.
    const auto fresh = [](const std::shared_ptr<OsmNode>& node, std::int32_t ilon, std::int32_t ilat) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node.get()) % alignof(OsmNode), 0U);
        EXPECT_EQ(node->ilon, ilon);
        EXPECT_EQ(node->ilat, ilat);
        EXPECT_EQ(node->selev, OsmNode().selev);
        EXPECT_EQ(node->firstLink, nullptr);
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const std::int32_t lat = LAT0 + lats[i];
        // The east end's shift lats[i] / 100 is the k of the way fed.
        const std::int32_t eastEnd = LON0 + 5000 + lats[i] / 100;
        const bool eastward = diffs[i] == 0.0;
        EXPECT_EQ(ways[i].directionDiff, diffs[i]) << i;
        EXPECT_NEAR(ways[i].radius, lats[i] * KY, 0.0005) << i;
        fresh(ways[i].waypoint, LON0, LAT0);
        fresh(ways[i].crossPoint, LON0, lat);
        fresh(ways[i].node1, eastward ? LON0 - 5000 : eastEnd, lat);
        fresh(ways[i].node2, eastward ? eastEnd : LON0 - 5000, lat);
        // Candidates carry no nested candidates of their own.
        EXPECT_TRUE(ways[i].nearestWays.empty());
    }
    fresh(mwp.crossPoint, LON0, LAT0 + 100);
    fresh(mwp.node1, LON0 - 5000, LAT0 + 100);
    fresh(mwp.node2, LON0 + 5001, LAT0 + 100);
}

TEST_F(WaypointMatcherTest, NoStartWayIsNotMatchedToTheFirstWaypoint) {
    waypoints.push_back(waypointAt(LON0, LAT0 + 100));
    waypoints.push_back(waypointAt(LON0 + 2000, LAT0 + 100));
    WaypointMatcherImpl& m = matcher();
    // A way fed with isStartWay false is skipped for the first waypoint but still matched for the
    // second.
    feedWay(m, {{LON0 - 5000, LAT0}, {LON0 + 5000, LAT0}}, false);
    EXPECT_EQ(waypoints[0].crossPoint, nullptr);
    ASSERT_NE(waypoints[1].crossPoint, nullptr);
    EXPECT_EQ(waypoints[1].crossPoint->ilon, LON0 + 2000);
}

TEST_F(WaypointMatcherTest, WaysBetweenIslandPairsAreIgnored) {
    OsmNodePairSet islands(500);
    islands.addTempPair(OsmPos::idFromPos(LON0 + 5000, LAT0), OsmPos::idFromPos(LON0 - 5000, LAT0));
    waypoints.push_back(waypointAt(LON0, LAT0 + 100));
    WaypointMatcherImpl& m = matcher(250.0, &islands);
    // Staged pairs do not count yet.
    EXPECT_TRUE(m.start(LON0 - 5000, LAT0, LON0 + 5000, LAT0, true));
    islands.freezeTempPairs();
    EXPECT_FALSE(m.start(LON0 - 5000, LAT0, LON0 + 5000, LAT0, true));
    EXPECT_FALSE(m.start(LON0 + 5000, LAT0, LON0 - 5000, LAT0, true));
    // Moving the east end by one unit gives a different node, so this way is no longer between the
    // pair.
    EXPECT_TRUE(m.start(LON0 - 5000, LAT0, LON0 + 5001, LAT0, true));
    // With no transferred nodes, `end` handles the single segment between the two ends given to
    // `start`.
    m.end();
    EXPECT_NE(waypoints[0].crossPoint, nullptr);
}

TEST_F(WaypointMatcherTest, AStraightLegStartNeedsNoWay) {
    waypoints.push_back(waypointAt(LON0 + 50000, LAT0 + 50000));
    waypoints.push_back(waypointAt(LON0, LAT0 + 100));
    // With this kind, the first waypoint keeps its own position as cross point and the full 250 m
    // radius, even though the way lies far away.
    waypoints[0].kind = 3;
    WaypointMatcherImpl& m = matcher();
    feedWay(m, {{LON0 - 5000, LAT0}, {LON0 + 5000, LAT0}});
    ASSERT_NE(waypoints[0].crossPoint, nullptr);
    EXPECT_EQ(waypoints[0].crossPoint->ilon, LON0 + 50000);
    EXPECT_EQ(waypoints[0].crossPoint->ilat, LAT0 + 50000);
    EXPECT_EQ(waypoints[0].radius, 250.0);
    ASSERT_EQ(waypoints[0].nearestWays.size(), 2U);
    // Travel goes south-west to the next waypoint: the way's westward direction fits.
    EXPECT_EQ(waypoints[0].node1->ilon, LON0 + 5000);
    // The second waypoint, after a straight leg start, is matched as usual.
    EXPECT_EQ(waypoints[1].crossPoint->ilat, LAT0);
}

TEST_F(WaypointMatcherTest, AFarWaypointStaysUnmatched) {
    // 2300 units north is 2300 * 0.111181 = 255.7 m, just beyond the 250 m radius.
    waypoints.push_back(waypointAt(LON0, LAT0 + 2300)); // 255.7 m from the way
    WaypointMatcherImpl& m = matcher();
    feedWay(m, {{LON0 - 5000, LAT0}, {LON0 + 5000, LAT0}});
    EXPECT_EQ(waypoints[0].crossPoint, nullptr);
    EXPECT_TRUE(waypoints[0].nearestWays.empty());
    EXPECT_FALSE(m.hasMatch(LON0, LAT0 + 2300));

    // 2200 units is 244.6 m, inside the radius.
    feedWay(m, {{LON0 - 5000, LAT0 + 100}, {LON0 + 5000, LAT0 + 100}}); // 244.6 m
    EXPECT_TRUE(m.hasMatch(LON0, LAT0 + 2300));
    // `hasMatch` needs the exact coordinates of a matched waypoint; one unit off finds nothing.
    EXPECT_FALSE(m.hasMatch(LON0 + 1, LAT0 + 2300));
}

// A segment wholly to one side of the waypoint, on each of the four sides: it is
// matched when its distance is exactly the radius, and not when the radius is the
// next smaller double. A NaN radius takes every segment.
TEST_F(WaypointMatcherTest, ASegmentToOneSideIsMatchedUpToExactlyTheRadius) {
    const std::vector<std::vector<Point>> sides = {
        {{LON0 + 3000, LAT0 - 500}, {LON0 + 3400, LAT0 + 700}}, // east
        {{LON0 - 3400, LAT0 + 700}, {LON0 - 3000, LAT0 - 500}}, // west
        {{LON0 - 500, LAT0 + 2000}, {LON0 + 700, LAT0 + 2100}}, // north
        {{LON0 + 700, LAT0 - 2100}, {LON0 - 500, LAT0 - 2000}}, // south
    };
    for (const std::vector<Point>& side : sides) {
        waypoints.assign(1, waypointAt(LON0, LAT0));
        // A huge radius records the true distance of the segment for the checks below.
        feedWay(matcher(1.0e6), side);
        ASSERT_NE(waypoints[0].crossPoint, nullptr);
        const double distance = waypoints[0].radius;
        EXPECT_GT(distance, 150.0);

        waypoints.assign(1, waypointAt(LON0, LAT0));
        feedWay(matcher(distance), side);
        ASSERT_NE(waypoints[0].crossPoint, nullptr);
        // A distance equal to the radius is still accepted.
        EXPECT_EQ(waypoints[0].radius, distance);

        waypoints.assign(1, waypointAt(LON0, LAT0));
        // `nextafter` towards 0 gives the next smaller double, and with that radius the segment is
        // rejected.
        feedWay(matcher(std::nextafter(distance, 0.0)), side);
        EXPECT_EQ(waypoints[0].crossPoint, nullptr);

        waypoints.assign(1, waypointAt(LON0, LAT0));
        // As the expectations show, a NaN radius rejects nothing, and the stored radius becomes
        // the measured distance.
        feedWay(matcher(std::nan("")), side);
        ASSERT_NE(waypoints[0].crossPoint, nullptr);
        EXPECT_EQ(waypoints[0].radius, distance);
    }
}

TEST_F(WaypointMatcherTest, ZeroLengthSegmentsAreSkipped) {
    waypoints.push_back(waypointAt(LON0, LAT0));
    WaypointMatcherImpl& m = matcher();
    // A way whose two ends coincide, even on the waypoint itself, yields no match.
    feedWay(m, {{LON0, LAT0}, {LON0, LAT0}});
    EXPECT_EQ(waypoints[0].crossPoint, nullptr);
}

// ---- the binary record ----

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

MatchedWaypoint readRecord(const std::string& path) {
    // Each stream wraps the one before it: file, then buffering, then typed reads.
    jcompat::DataInputStream in{jcompat::BufferedInputStream{jcompat::FileInputStream{jcompat::File(path)}}};
    return MatchedWaypoint::readFromStream(in);
}

TEST(MatchedWaypointRecordTest, ReadsPositionsRadiusKindAndName) {
    testsupport::TempDirectory dir;
    // In order: node 1, node 2, cross point and waypoint, each as lat then lon; then the radius as
    // a double, a kind byte and a length-prefixed name. The trailing byte is left unread.
    const std::vector<std::uint8_t> record = {
        0x08, 0x32, 0x63, 0x80, 0x0B, 0x53, 0x2B, 0x80, // node 1: ilat 137520000, ilon 190000000
        0x08, 0x32, 0x63, 0x81, 0x0B, 0x53, 0x2B, 0x81, // node 2
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, // cross point
        0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, // waypoint: -1, 2147483647
        0x40, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // radius 3.125
        0x02,                                           // kind
        0x00, 0x04, 'v',  'i',  0xC3, 0xA4,             // "viä"
        0x99,                                           // not read
    };
    writeBytes(dir.file("wp.dat"), record);
    const MatchedWaypoint mwp = readRecord(dir.file("wp.dat"));
    EXPECT_EQ(mwp.node1->ilat, 137520000);
    EXPECT_EQ(mwp.node1->ilon, 190000000);
    EXPECT_EQ(mwp.node2->ilat, 137520001);
    EXPECT_EQ(mwp.node2->ilon, 190000001);
    EXPECT_EQ(mwp.crossPoint->ilat, 2);
    EXPECT_EQ(mwp.crossPoint->ilon, 3);
    EXPECT_EQ(mwp.waypoint->ilat, -1);
    EXPECT_EQ(mwp.waypoint->ilon, 2147483647);
    // Fields not in the record keep their defaults: no elevation, a directionToNext of -1 and a
    // directionDiff of 361.
    EXPECT_EQ(mwp.waypoint->selev, OsmNode::NO_ELEVATION);
    EXPECT_EQ(mwp.radius, 3.125);
    EXPECT_EQ(mwp.kind, 2);
    EXPECT_EQ(mwp.name, "vi\xC3\xA4");
    EXPECT_EQ(mwp.directionToNext, -1.0);
    EXPECT_EQ(mwp.directionDiff, 361.0);
}

TEST(MatchedWaypointRecordTest, ShortOrMalformedRecordsFail) {
    testsupport::TempDirectory dir;
    // The 41 zero bytes cover everything before the name: four positions of 8 bytes, 8 for the
    // radius and 1 for the kind.
    std::vector<std::uint8_t> record(41, 0);
    // A single byte of the two-byte name length makes the read end early.
    record.push_back(0x00);
    writeBytes(dir.file("short.dat"), record); // the name length is cut
    EXPECT_THROW(readRecord(dir.file("short.dat")), jcompat::EOFException);

    // The length says 3 bytes, but only one follows.
    record.push_back(0x03);
    record.push_back('a');
    writeBytes(dir.file("name.dat"), record); // a name of 3 bytes holds 1
    EXPECT_THROW(readRecord(dir.file("name.dat")), jcompat::EOFException);

    // Cutting back to 41 bytes drops the earlier name bytes before the next case.
    record.resize(41);
    // Read as a signed length, these bytes give the -2 named in the message.
    record.push_back(0xFF);
    record.push_back(0xFE);
    writeBytes(dir.file("negative.dat"), record);
    try {
        readRecord(dir.file("negative.dat"));
        FAIL() << "a negative name length was accepted";
    } catch (const jcompat::IOException& e) {
        EXPECT_EQ(e.getMessage(), "matched waypoint record with negative name length -2");
    }

    // A zero length reads as an empty name, not a failure.
    record.resize(41);
    record.push_back(0x00);
    record.push_back(0x00);
    writeBytes(dir.file("empty.dat"), record);
    EXPECT_EQ(readRecord(dir.file("empty.dat")).name, "");
}

} // namespace
} // namespace ferrow::mapaccess

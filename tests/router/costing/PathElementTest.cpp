#include <memory>

#include <gtest/gtest.h>

#include "router/costing/OsmPathElement.h"
#include "util/ObjectPool.h"

namespace ferrow::router {
namespace {

// A chain start <- middle <- end, and a branch from middle: a point goes back
// to the pool with the last reference to it, and takes its origin along when
// that was the origin's last reference.
TEST(PathElementReferences, PointsNothingRefersToGoBackToThePool) {
    util::ObjectPool<OsmPathElement> pool;
    OsmPathElement* start = OsmPathElement::retain(OsmPathElement::create(1, 1, 0, nullptr, pool));
    OsmPathElement* middle = OsmPathElement::retain(OsmPathElement::create(2, 2, 0, start, pool));
    OsmPathElement::letGo(start, pool); // still the middle's origin
    EXPECT_EQ(pool.liveCount(), 2u);
    EXPECT_EQ(start->references, 1);

    OsmPathElement* end = OsmPathElement::retain(OsmPathElement::create(3, 3, 0, middle, pool));
    OsmPathElement* branch = OsmPathElement::retain(OsmPathElement::create(4, 4, 0, middle, pool));
    OsmPathElement::letGo(middle, pool);
    EXPECT_EQ(middle->references, 2);

    OsmPathElement::letGo(end, pool);
    EXPECT_EQ(pool.liveCount(), 3u); // the branch holds middle and start
    OsmPathElement::letGo(branch, pool);
    EXPECT_EQ(pool.liveCount(), 0u);

    // The pool gives the released points out again, renewed.
    OsmPathElement* again = OsmPathElement::create(5, 5, 0, nullptr, pool);
    EXPECT_EQ(again->references, 0);
    EXPECT_EQ(again->origin, nullptr);
    EXPECT_EQ(pool.liveCount(), 1u);
}

// A point made with all its values over one handed back, or one of an
// earlier search, holds those values only, and lets go of the old record.
TEST(PathElementReferences, APointMadeOverAnOldOneHoldsOnlyItsOwnValues) {
    util::ObjectPool<OsmPathElement> pool;
    const auto oldRecord = std::make_shared<MessageData>();
    const auto record = std::make_shared<MessageData>();
    OsmPathElement* origin = OsmPathElement::retain(OsmPathElement::create(1, 2, 3, nullptr, pool));
    OsmPathElement* first = OsmPathElement::create(4, 5, 6, 70, oldRecord, origin, pool);
    OsmPathElement::retain(first);
    OsmPathElement::retain(first);
    EXPECT_EQ(oldRecord.use_count(), 2);

    const auto expectValues = [&](const OsmPathElement* point) {
        EXPECT_EQ(point->ilon, 10);
        EXPECT_EQ(point->ilat, -20);
        EXPECT_EQ(point->selev, -32768);
        EXPECT_EQ(point->cost, 900);
        EXPECT_EQ(point->message, record);
        EXPECT_EQ(point->origin, nullptr);
        EXPECT_EQ(point->references, 0);
    };
    pool.reset(); // the search ends with the points referred to
    OsmPathElement* again = OsmPathElement::create(0, 0, 0, nullptr, pool); // the origin's slot
    EXPECT_EQ(again->references, 0);
    OsmPathElement* renewed = OsmPathElement::create(10, -20, -32768, 900, record, nullptr, pool);
    EXPECT_EQ(renewed, first);
    expectValues(renewed);
    EXPECT_EQ(oldRecord.use_count(), 1);

    // Handed back, with a reference to its origin let go.
    OsmPathElement::retain(renewed);
    renewed->origin = OsmPathElement::retain(again);
    OsmPathElement::letGo(renewed, pool);
    EXPECT_EQ(pool.liveCount(), 0u);
    const OsmPathElement* handedBack = OsmPathElement::create(10, -20, -32768, 900, record, nullptr, pool);
    EXPECT_EQ(handedBack, again); // the last handed back goes out first
    expectValues(handedBack);
}

} // namespace
} // namespace ferrow::router

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "expressions/BExpressionContextWay.h"
#include "mapaccess/LinkShape.h"
#include "mapaccess/OsmLink.h"
#include "mapaccess/OsmNode.h"
#include "router/costing/OsmPath.h"
#include "router/costing/ProfileCache.h"
#include "router/costing/RoutingContext.h"
#include "router/costing/RoutingContextPaths.h"
#include "router/costing/StdModel.h"
#include "router/costing/StdPath.h"
#include "router/costing/TrackPointMap.h"
#include "testsupport/LookupTagCoder.h"
#include "testsupport/ProfileFiles.h"
#include "testsupport/SearchFixture.h"
#include "util/ByteDataWriter.h"
#include "util/CheapAngleMeter.h"
#include "util/Saturate.h"

namespace ferrow::router::testing {
namespace {

using mapaccess::OsmLink;
using mapaccess::OsmNode;

// A routing context with a parsed profile, for pricing single sections.
class ModelFixture {
public:
    explicit ModelFixture(const std::string& profile, const std::string& lookups = "", std::int32_t memoryClass = 64)
        : profiles(lookups.empty() ? readRepositoryFile("profiles/lookups.dat") : lookups) {
        if (!lookups.empty()) coder_ = std::make_unique<testsupport::LookupTagCoder>(profiles.lookups());
        rc.memoryClass = memoryClass; // sizes the evaluation cache
        rc.profilePath = profiles.write("model.vpf", profile);
        ProfileCache::parseProfile(rc);
    }
    ~ModelFixture() { ProfileCache::releaseProfile(rc); }

    const testsupport::LookupTagCoder& coder() const {
        return coder_ ? *coder_ : testsupport::LookupTagCoder::standard();
    }
    // Kept by the fixture, as a graph's tile keeps the tags of its nodes and links.
    util::ByteArrayRef wayTags(const char* text) { return kept_.emplace_back(coder().wayTags(text).toBytes()); }
    util::ByteArrayRef nodeTags(const char* text) { return kept_.emplace_back(coder().nodeTags(text).toBytes()); }
    void evaluateWay(const char* text) { rc.expctxWay->evaluate(false, wayTags(text)); }

    ProfileDir profiles;
    RoutingContext rc;

private:
    std::unique_ptr<testsupport::LookupTagCoder> coder_;
    std::deque<util::ByteArray> kept_;
};

std::string profileWith(const std::string& globals, const std::string& way, const std::string& node) {
    return "---context:global\n" + globals + "\n---context:way\n" + way + "\n---context:node\n" + node + "\n";
}

TEST(StdPathCost, TurnCostFollowsTheAngle) {
    ModelFixture f(profileWith("", "assign costfactor 1.5\nassign turncost 90", "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    StdPath path;
    path.message = std::make_shared<MessageData>();
    // straight on: no turn cost; 100 m x 1.5 + 0.5
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 100, 0, 100, 0, 1.0, false, 0, 0), 150.5);
    EXPECT_EQ(path.message->turnCost, 0);
    // a U-turn: (1 - -1) x 90 = 180
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 100, 0, 100, 180, -1.0, false, 0, 0), 330.5);
    EXPECT_EQ(path.message->turnCost, 180);
    EXPECT_FLOAT_EQ(path.message->turnAngle, 180.0f);
    EXPECT_FLOAT_EQ(path.message->costFactor, 1.5f);
    // a right angle: 90 + 0.2, truncated
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 90, 0.0, false, 0, 0), 90 + 15.5);
}

TEST(StdPathCost, CostDivisors) {
    ModelFixture f(profileWith("",
                               "assign costfactor 1\nassign downhillcost 0.5\nassign uphillcost 80\n"
                               "assign uphillmaxslopecost 3",
                               "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    StdPath path;
    path.processWaySection(f.rc, 10, 0, 100, 0, 1.0, false, 0, 0);
    EXPECT_EQ(path.downhillDivisor, 0); // 0.5 truncates to 0: no downhill cost, not 2000000
    EXPECT_EQ(path.uphillDivisor, 12500);
}

// Uphill with the maximum-slope cost: up to the slope part ("uphillmaxslope"
// x 10000 x metres) the climb costs at the uphill rate, beyond it at the
// steeper rate.
TEST(StdPathCost, SlopeBeyondTheMaximumCostsMore) {
    ModelFixture f(profileWith("assign elevationpenaltybuffer 0\nassign elevationmaxbuffer 0",
                               "assign costfactor 1\nassign uphillcost 100\nassign uphillmaxslope 2\n"
                               "assign uphillmaxslopecost 400",
                               "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    StdPath path;
    path.message = std::make_shared<MessageData>();
    // 10 m long, 5 m up: the whole 5 m leave the buffer; slope part 2 x 10000 x 10
    // = 200000 um at 1/10000, the other 4800000 um at 400/1000000.
    const double cost = path.processWaySection(f.rc, 10, 5, 100, 0, 1.0, false, 0, 0);
    EXPECT_DOUBLE_EQ(cost, 20.0f + 1920.0f + 10.5);
    EXPECT_EQ(path.message->elevationCost, 1940);
    EXPECT_EQ(path.uphillBuffer, 0);
    EXPECT_EQ(path.elevationCorrection(), 0);
}

// The buffer works off over the section's length when "elevationbufferreduce"
// is set: the weight is the share of the excess that the length works off.
TEST(StdPathCost, BufferReductionOverTheLength) {
    ModelFixture f(profileWith("assign elevationbufferreduce 0.5", // 5000 um per metre
                               "assign costfactor 1\nassign uphillcostfactor 3\nassign uphillcost 100",
                               "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    StdPath path;
    // 6 m up over 100 m: buffer 6e6, excess 1e6 over the 5e6 penalty buffer;
    // the length could work off 5e5 x ... = 500000: weight 1, reduce 500000.
    const double cost = path.processWaySection(f.rc, 100, 6, 100, 0, 1.0, false, 0, 0);
    EXPECT_EQ(path.uphillBuffer, 5500000);
    EXPECT_DOUBLE_EQ(cost, 50.0f + (3.0f * 100.0f + 0.5f));
    // 300 m level after it: excess 500000 < 1500000: weight 1/3.
    const double level = path.processWaySection(f.rc, 300, 0, 100, 0, 1.0, false, 0, 0);
    EXPECT_EQ(path.uphillBuffer, 5000000);
    const float weight = 500000.0f / 1500000.0f;
    EXPECT_DOUBLE_EQ(level, 50.0f + ((3.0f * weight + 1.0f * (1.0f - weight)) * 300.0f + 0.5f));
    EXPECT_EQ(path.elevationCorrection(), 500);
}

// Negative penalty and maximum buffers: the buffers are cut below 0 and the
// cut priced; the next section finds them below the penalty buffer and clears them.
TEST(StdPathCost, NegativeBuffersOfTheContext) {
    ModelFixture f(profileWith("assign elevationpenaltybuffer -1\nassign elevationmaxbuffer -2",
                               "assign costfactor 1\nassign uphillcost 100", "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    ASSERT_EQ(f.rc.elevationpenaltybuffer, -1000000);
    StdPath path;
    // Level, 10 m: both buffers 0, cut by 2000000 um to -2000000; only the
    // climb is priced, all beyond the slope part of 0: 2000000 / 10000.
    const double cost = path.processWaySection(f.rc, 10, 0, 100, 0, 1.0, false, 0, 0);
    EXPECT_DOUBLE_EQ(cost, 200.0f + (1.0f * 10.0f + 0.5f));
    EXPECT_EQ(path.uphillBuffer, -2000000);
    EXPECT_EQ(path.downhillBuffer, -2000000);
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 0, 1.0, false, 1, 0), 10.5);
    EXPECT_EQ(path.uphillBuffer, 0);
    EXPECT_EQ(path.downhillBuffer, 0);
}

TEST(StdPathCost, NodeCostLimit) {
    ModelFixture f(profileWith("", "assign costfactor 1\nassign nodeaccessgranted 0",
                               "assign initialcost switch barrier=gate 999999 switch barrier=bollard 1000000 0"));
    f.evaluateWay("highway=primary");
    OsmNode node(188000000, 140000000);
    StdPath path;
    path.targetNode = &node;
    path.message = std::make_shared<MessageData>();
    EXPECT_EQ(path.processTargetNode(f.rc), 0.0); // no node tags
    node.nodeTags = f.nodeTags("barrier=gate");
    EXPECT_EQ(path.processTargetNode(f.rc), 999999.0);
    EXPECT_EQ(path.message->nodeCost, 999999);
    EXPECT_EQ(path.message->nodeTags, "barrier=gate");
    node.nodeTags = f.nodeTags("barrier=bollard");
    EXPECT_EQ(path.processTargetNode(f.rc), -1.0);
}

TEST(StdPathCost, DominanceNeedsAStrictlyLowerCost) {
    StdPath p;
    StdPath q;
    p.cost = 1000;
    q.cost = 1000;
    EXPECT_FALSE(q.definitlyWorseThan(p));
    q.cost = 1001;
    EXPECT_TRUE(q.definitlyWorseThan(p));
    // p has 200 of downhill cost pending that q has not: p no longer dominates.
    p.downhillDivisor = 10000;
    p.downhillBuffer = 2000000;
    EXPECT_EQ(p.elevationCorrection(), 200);
    EXPECT_FALSE(q.definitlyWorseThan(p));
    q.cost = 1201;
    EXPECT_TRUE(q.definitlyWorseThan(p));
    // Pending cost that q has as well does not count against p.
    q.downhillDivisor = 10000;
    q.downhillBuffer = 2000000;
    q.cost = 1001;
    EXPECT_TRUE(q.definitlyWorseThan(p));
}

// In detail mode a walker on the level at the profile's maximum speed:
// 6 km/h x exp(-3.5 x 0.05).
TEST(StdPathCost, TimeEstimateOnFoot) {
    ModelFixture f(profileWith("assign validForFoot true", "assign costfactor 1", "assign initialcost 0"));
    f.evaluateWay("highway=footway");
    StdPath path;
    path.computeKinematic(f.rc, 100, 0, false);
    EXPECT_EQ(path.totalTime, 0.0f); // only in detail mode
    path.computeKinematic(f.rc, 100, 0, true);
    const double speed = static_cast<double>(6.0f) / 3.6 * std::exp(-3.5 * 0.05);
    EXPECT_FLOAT_EQ(path.totalTime, static_cast<float>(100 / speed));
    EXPECT_FLOAT_EQ(path.totalEnergy, static_cast<float>(100 * (90 * 9.81 * static_cast<double>(0.01f) +
                                                                static_cast<double>(0.225f) * speed * speed)));
}

// A cyclist crossing a big road from it: the node's crossing class prices a
// left turn and a right turn differently.
TEST(StdPathCost, CrossingCostForBikes) {
    const std::string lookups =
        "---lookupversion:1\n---minorversion:0\n---context:way\n"
        "highway primary\nhighway residential\n"
        "---context:node\nestimated_crossing_class 1\nestimated_crossing_class 3\n";
    ModelFixture f(profileWith("assign validForBikes true\nassign consider_crossing true\n"
                               "assign crossing_Prio_H 20\nassign crossing_Prio_L 10\n"
                               "assign cost_ToLeft_from_H_class3 77\nassign cost_ToRight_from_H_class3 33",
                               "assign costfactor 1\nassign priorityclassifier 8", "assign initialcost 0"),
                   lookups);
    f.evaluateWay("highway=residential");
    OsmNode junction(188000000, 140000000);
    junction.nodeTags = f.nodeTags("estimated_crossing_class=3");
    StdPath path;
    path.sourceNode = &junction;
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, -60, 0.5, false, 0, 24), 77 + 10.5);
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 60, 0.5, false, 0, 24), 33 + 10.5);
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 0, 1.0, false, 0, 24), 10.5);  // straight over
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 60, 0.5, false, 1, 24), 10.5); // not at the junction
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 60, 0.5, false, 0, 19), 10.5); // from a small road
    junction.nodeTags = f.nodeTags("estimated_crossing_class=1");
    EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 10, 0, 100, 60, 0.5, false, 0, 24), 10.5); // class 1 costs 0
}

// The way's costs are read again for every way whose outputs differ from the
// last one's, however the ways alternate.
TEST(StdPathCost, CostsFollowTheWayEvaluated) {
    ModelFixture f(
        profileWith("", "assign costfactor 1\nassign turncost switch highway=primary 90 0", "assign initialcost 0"));
    StdPath path;
    for (int round = 0; round < 2; ++round) {
        f.evaluateWay("highway=primary");
        EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 100, 0, 100, 180, -1.0, false, 0, 0), 280.5);
        EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 100, 0, 100, 180, -1.0, false, 1, 0), 280.5);
        f.evaluateWay("highway=residential");
        EXPECT_DOUBLE_EQ(path.processWaySection(f.rc, 100, 0, 100, 180, -1.0, false, 0, 0), 100.5);
    }
}

// The link step's outputs kept with the way costs: converted as it reads them
// (truncated toward zero), and those of the way evaluated last however ways
// alternate.
TEST(StdPathCost, LinkOutputsFollowTheWayEvaluated) {
    ModelFixture f(profileWith("",
                               "assign costfactor switch highway=primary 1.5 9999\n"
                               "assign classifiermask switch highway=primary 64.7 3\n"
                               "assign priorityclassifier switch highway=primary -3.9 30\n"
                               "assign istrafficbackbone switch highway=primary 0.5 0\n"
                               "assign initialclassifier switch highway=primary 2 0\n"
                               "assign initialcost switch highway=primary 250 0",
                               "assign initialcost 0"));
    auto& model = static_cast<StdModel&>(*f.rc.pathModel);
    for (int round = 0; round < 2; ++round) {
        f.evaluateWay("highway=primary");
        const OsmPath::LinkOutputs& primary = model.wayCostsOf(*f.rc.expctxWay).link;
        EXPECT_FLOAT_EQ(primary.costFactor, 1.5f);
        EXPECT_EQ(primary.classifierMask, 64);
        EXPECT_EQ(primary.priorityClassifier, -3);
        EXPECT_TRUE(primary.trafficBackbone);
        EXPECT_FLOAT_EQ(primary.initialClassifier, 2.0f);
        EXPECT_FLOAT_EQ(primary.initialCost, 250.0f);
        f.evaluateWay("highway=residential");
        const OsmPath::LinkOutputs& residential = model.wayCostsOf(*f.rc.expctxWay).link;
        EXPECT_FLOAT_EQ(residential.costFactor, 9999.0f);
        EXPECT_EQ(residential.classifierMask, 3);
        EXPECT_EQ(residential.priorityClassifier, 30);
        EXPECT_FALSE(residential.trafficBackbone);
        EXPECT_FLOAT_EQ(residential.initialCost, 0.0f);
    }
}

// Far more distinct outputs than the costs kept for them: each way's costs
// are its own however the kept ones are recycled, in either order of ways.
TEST(StdPathCost, KeptWayCostsAreThoseOfTheWayEvaluated) {
    ModelFixture f(profileWith("", "assign costfactor add 1 v:maxspeed\nassign turncost multiply 2 v:maxspeed",
                               "assign initialcost 0"));
    auto& model = static_cast<StdModel&>(*f.rc.pathModel);
    std::vector<std::string> ways;
    for (int speed = 1; speed <= 1500; ++speed) ways.push_back("maxspeed=" + std::to_string(speed));
    for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < ways.size(); ++k) {
            const std::size_t i = round == 1 ? ways.size() - 1 - k : (k * 7) % ways.size();
            f.evaluateWay(ways[i].c_str());
            const StdPath::WayCosts& costs = model.wayCostsOf(*f.rc.expctxWay);
            const auto speed = static_cast<float>(i + 1);
            ASSERT_EQ(costs.costFactor, 1.0f + speed) << ways[i];
            ASSERT_EQ(costs.link.costFactor, 1.0f + speed) << ways[i];
            ASSERT_EQ(costs.turncost, 2.0 * speed) << ways[i];
            ASSERT_EQ(&model.lastWayCosts(), &costs);
        }
    }
}

// With an evaluation cache of 512 tag sets, more distinct outputs than the
// cache keeps vectors for: vectors are freed and their memory holds other
// outputs later, at an address whose costs are kept. Those are read again.
TEST(StdPathCost, KeptWayCostsAreReadAgainForNewOutputsAtAnOldAddress) {
    ModelFixture f(profileWith("", "assign costfactor add 1 v:maxspeed\nassign turncost multiply 2 v:maxspeed",
                               "assign initialcost 0"),
                   "", 1);
    auto& model = static_cast<StdModel&>(*f.rc.pathModel);
    std::set<const float*> addresses;
    std::size_t reused = 0;
    for (int round = 0; round < 2; ++round) {
        for (int speed = 1; speed <= 6000; ++speed) {
            const std::string way = "maxspeed=" + std::to_string(round == 0 ? speed : 6001 - speed);
            f.evaluateWay(way.c_str());
            if (!addresses.insert(f.rc.expctxWay->outputsIdentity().outputs).second) ++reused;
            const StdPath::WayCosts& costs = model.wayCostsOf(*f.rc.expctxWay);
            const float value = f.rc.expctxWay->getOutput(expressions::BExpressionContextWay::COSTFACTOR);
            ASSERT_EQ(costs.costFactor, value) << way;
            ASSERT_EQ(costs.link.costFactor, value) << way;
            ASSERT_EQ(costs.turncost, 2.0f * (value - 1.0f)) << way;
        }
    }
    EXPECT_GT(reused, 0u); // the case at hand came up
}

// The link step turns left from p over a (a big road) to b (a small one).
// Without a turn cost the angle is still taken where it prices a crossing or
// is recorded.
class LeftTurnFixture {
public:
    explicit LeftTurnFixture(ModelFixture& f) : f_(f) {
        startLink_.secondNode = &a_;
        link_.firstNode = &a_;
        link_.secondNode = &b_;
        link_.wayTags = f.wayTags("highway=residential");
        a_.nodeTags = f.nodeTags("estimated_crossing_class=3");
    }
    ~LeftTurnFixture() { f_.rc.releaseSearchMemory(); }

    OsmPath& priced(bool detailMode) {
        OsmPath* origin = f_.rc.createPath(&startLink_);
        origin->prevIlon = a_.ilon - 1000; // coming from the west
        origin->prevIlat = a_.ilat;
        origin->priorityClassifier = 24;
        return *f_.rc.createPath(*origin, &link_, nullptr, detailMode);
    }

private:
    ModelFixture& f_;
    OsmNode a_{188000000, 140000000};
    OsmNode b_{188000000, 140001000}; // 111 m north
    OsmLink startLink_;
    OsmLink link_;
};

TEST(StdPathCost, LinkStepTakesTheAngleWhereItCounts) {
    const std::string lookups =
        "---lookupversion:1\n---minorversion:0\n---context:way\n"
        "highway primary\nhighway residential\n"
        "---context:node\nestimated_crossing_class 1\nestimated_crossing_class 3\n";
    const std::string way = "assign costfactor 1\nassign turncost 0\nassign priorityclassifier 8";
    const std::string crossing =
        "assign crossing_Prio_H 20\nassign crossing_Prio_L 10\n"
        "assign cost_ToLeft_from_H_class3 77\nassign cost_ToRight_from_H_class3 33";
    {
        ModelFixture bike(profileWith("assign validForBikes true\nassign consider_crossing true\n" + crossing, way,
                                      "assign initialcost 0"),
                          lookups);
        LeftTurnFixture turn(bike);
        EXPECT_EQ(turn.priced(false).cost, 111 + 77);
    }
    {
        ModelFixture walker(profileWith("assign validForFoot true\n" + crossing, way, "assign initialcost 0"), lookups);
        LeftTurnFixture turn(walker);
        EXPECT_EQ(turn.priced(false).cost, 111);
        OsmPath& recorded = turn.priced(true);
        EXPECT_EQ(recorded.cost, 111);
        ASSERT_TRUE(recorded.message);
        EXPECT_NEAR(recorded.message->turnAngle, -90.0f, 0.01f);
        EXPECT_EQ(recorded.message->turnCost, 0);
    }
}

// The link step hands the climb to the buffers in micrometres, held to the
// 32-bit range: 3000 m up fill the uphill buffer to the limit, which the
// maximum buffer then cuts back to 10 m. Routing inversely turns a climb.
TEST(StdPathCost, LinkStepClimbFillsTheBuffers) {
    ModelFixture f(profileWith("", "assign costfactor 1", "assign initialcost 0"));
    struct Case {
        std::int16_t rise; // quarter metres
        bool inverse;
        std::int32_t downhill;
        std::int32_t uphill;
    };
    for (const Case c : {Case{12000, false, 0, 10000000}, Case{-8, false, 2000000, 0}, Case{-8, true, 0, 2000000},
                         Case{-12000, true, 0, 10000000}}) {
        OsmNode a{188000000, 140000000};
        OsmNode b{188000000, 140001000};
        a.selev = 400;
        b.selev = static_cast<std::int16_t>(400 + c.rise);
        OsmLink startLink;
        startLink.secondNode = &a;
        OsmLink link;
        link.firstNode = &a;
        link.secondNode = &b;
        link.wayTags = f.wayTags("highway=primary");
        f.rc.inverseDirection = c.inverse;
        OsmPath* origin = f.rc.createPath(&startLink);
        const auto& path = static_cast<const StdPath&>(*f.rc.createPath(*origin, &link, nullptr, false));
        EXPECT_EQ(path.downhillBuffer, c.downhill) << c.rise << " " << c.inverse;
        EXPECT_EQ(path.uphillBuffer, c.uphill) << c.rise << " " << c.inverse;
        f.rc.releaseSearchMemory();
    }
    f.rc.inverseDirection = false;
}

// A primary road 1 km north, 20 m up, and a start link at its first node.
struct ClimbingLink {
    explicit ClimbingLink(ModelFixture& f) {
        a.selev = 400;
        b.selev = 480;
        startLink.secondNode = &a;
        link.firstNode = &a;
        link.secondNode = &b;
        link.wayTags = f.wayTags("highway=primary");
    }
    OsmNode a{188000000, 140000000};
    OsmNode b{188000000, 140001000};
    OsmLink startLink;
    OsmLink link;
};

// A path handed back, or one left from an earlier search, that the link
// step makes over comes out as a new one: nothing of its earlier use shows.
TEST(StdPathCost, AReusedPathIsPricedAsANewOne) {
    ModelFixture f(profileWith("", "assign costfactor 1\nassign uphillcost 50", "assign initialcost 0"));
    ClimbingLink climb(f);
    OsmLink& startLink = climb.startLink;
    OsmLink& link = climb.link;
    const auto fieldsOf = [](const StdPath& p) {
        return std::tuple{p.getNextForLink(),
                          p.sourceNode,
                          p.targetNode,
                          p.link,
                          p.ownElement,
                          p.message != nullptr,
                          p.cost,
                          p.airDistance,
                          p.treeDepth,
                          p.prevIlon,
                          p.prevIlat,
                          p.lastClassifier,
                          p.lastInitialCost,
                          p.priorityClassifier,
                          p.destinationBits,
                          p.selev,
                          p.downhillBuffer,
                          p.uphillBuffer,
                          p.totalTime,
                          p.totalEnergy,
                          p.elevationBuffer,
                          p.downhillDivisor,
                          p.uphillDivisor};
    };
    const auto scribble = [](StdPath& p) {
        p.setNextForLink(&p);
        p.message = std::make_shared<MessageData>();
        p.airDistance = -1;
        p.treeDepth = 9;
        p.prevIlon = p.prevIlat = 5;
        p.selev = 77;
        p.downhillDivisor = p.uphillDivisor = 3;
    };
    OsmPath* origin = f.rc.createPath(&startLink);
    auto* first = static_cast<StdPath*>(f.rc.createPath(*origin, &link, nullptr, false));
    const auto expected = fieldsOf(*first);
    EXPECT_GT(first->cost, 111); // the climb costs
    EXPECT_EQ(first->uphillDivisor, 20000);

    scribble(*first);
    f.rc.releasePath(first);
    auto* again = static_cast<StdPath*>(f.rc.createPath(*origin, &link, nullptr, false));
    EXPECT_EQ(again, first); // handed back
    EXPECT_EQ(fieldsOf(*again), expected);

    scribble(*again);
    again->ownElement = origin->ownElement;
    f.rc.releaseSearchMemory();
    origin = f.rc.createPath(&startLink);
    auto* next = static_cast<StdPath*>(f.rc.createPath(*origin, &link, nullptr, false));
    EXPECT_EQ(next, first); // the earlier search's slot
    EXPECT_EQ(fieldsOf(*next), expected);
    f.rc.releaseSearchMemory();
}

// The time and energy estimates grow in detail mode only, from the origin's;
// out of detail mode every path has none, also in a slot that held a path
// of a search in detail mode.
TEST(StdPathCost, EstimatesFollowTheOriginInDetailModeOnly) {
    ModelFixture f(profileWith("assign validForFoot true", "assign costfactor 1", "assign initialcost 0"));
    ClimbingLink climb(f);
    OsmLink& startLink = climb.startLink;
    OsmLink& link = climb.link;

    auto* origin = static_cast<StdPath*>(f.rc.createPath(&startLink));
    origin->totalTime = 5.0f;
    origin->totalEnergy = 7.0f;
    origin->elevationBuffer = 1.5f;
    auto* detailed = static_cast<StdPath*>(f.rc.createPath(*origin, &link, nullptr, true));
    EXPECT_GT(detailed->totalTime, 5.0f);
    EXPECT_GT(detailed->totalEnergy, 7.0f);
    EXPECT_NE(detailed->elevationBuffer, 0.0f);
    const auto* plain = static_cast<const StdPath*>(f.rc.createPath(*origin, &link, nullptr, false));
    EXPECT_EQ(plain->totalTime, 0.0f);
    EXPECT_EQ(plain->totalEnergy, 0.0f);
    EXPECT_EQ(plain->elevationBuffer, 0.0f);
    EXPECT_EQ(plain->cost, detailed->cost);

    // The slot of the detailed path, handed back, makes a plain one without them.
    f.rc.releasePath(detailed);
    origin->totalTime = origin->totalEnergy = origin->elevationBuffer = 0.0f;
    const auto* again = static_cast<const StdPath*>(f.rc.createPath(*origin, &link, nullptr, false));
    EXPECT_EQ(again, detailed);
    EXPECT_EQ(again->totalTime, 0.0f);
    EXPECT_EQ(again->totalEnergy, 0.0f);
    EXPECT_EQ(again->elevationBuffer, 0.0f);
    f.rc.releaseSearchMemory();
}

TEST(OsmPathTest, InterpolateElevation) {
    EXPECT_EQ(OsmPath::interpolateEle(-32768, 400, 0.5), -32768);
    EXPECT_EQ(OsmPath::interpolateEle(400, -32768, 0.5), -32768);
    EXPECT_EQ(OsmPath::interpolateEle(400, 800, 0.25), 500);
    EXPECT_EQ(OsmPath::interpolateEle(400, 801, 0.5), 600);   // truncated
    EXPECT_EQ(OsmPath::interpolateEle(0, 30000, 2.0), -5536); // kept in 16 bits
}

// A link without way tags (a straight-line leg) costs nothing and is
// numbered: 1 for the first of the process, then 2, 3, ...
TEST(OsmPathTest, LinksWithoutWayTagsAreNumbered) {
    RoutingContext rc;
    rc.pathModel = std::make_unique<StdModel>();
    OsmNode a(188000000, 140000000);
    OsmNode b(188000000, 140001000);
    OsmLink startLink;
    startLink.secondNode = &a;
    OsmLink direct;
    direct.firstNode = &a;
    direct.secondNode = &b;

    OsmPath* start = rc.createPath(&startLink);
    EXPECT_EQ(start->targetNode, &a);
    EXPECT_EQ(start->destinationBits, OsmPath::PATH_START_BIT);
    EXPECT_EQ(start->prevIlon, -1);
    std::vector<std::string> tags;
    for (int i = 0; i < 2; ++i) {
        OsmPath* leg = rc.createPath(*start, &direct, nullptr, false);
        EXPECT_EQ(leg->cost, 0);
        EXPECT_EQ(leg->targetNode, &b);
        ASSERT_TRUE(leg->message);
        EXPECT_EQ(leg->message->distance, 111);
        EXPECT_EQ(leg->message->time, 1.0f);
        EXPECT_EQ(leg->message->elevation, -32768);
        EXPECT_EQ(leg->message->ilat, 140001000);
        tags.push_back(*leg->message->wayTags);
        EXPECT_EQ(leg->originElement, start->ownElement);
    }
    ASSERT_EQ(tags.size(), 2u);
    const int first = std::stoi(tags[0].substr(std::string("direct_segment=").size()));
    EXPECT_EQ(tags[0], "direct_segment=" + std::to_string(first));
    EXPECT_EQ(tags[1], "direct_segment=" + std::to_string(first + 1));
    rc.releaseSearchMemory();
}

// The initial cost is charged where the way class changes by more than 0.0005.
TEST(OsmPathTest, InitialCostOnAClassChange) {
    testsupport::TestNetwork net;
    auto p = net.node(7.995, 50.000);
    auto a = net.node(8.000, 50.000);
    auto b = net.node(8.005, 50.000);
    auto q = net.node(8.010, 50.000);
    net.way("highway=primary", {p, a});
    net.way("highway=residential", {a, b, q});
    const auto costWith = [&](const char* residentialClass) {
        SearchFixture f;
        f.load(net, testProfile("", std::string("assign initialclassifier switch highway=primary 1 ") +
                                        residentialClass + "\nassign initialcost 500\n"));
        auto track = f.search(f.on(p, a), f.on(b, q));
        return track ? track->cost : -1;
    };
    const std::int32_t plain = costWith("1");
    EXPECT_EQ(costWith("1.0004"), plain);
    EXPECT_EQ(costWith("1.001"), plain + 500);
    EXPECT_EQ(costWith("0"), plain);
}

// A start direction makes the first section a turn: eastwards with a
// heading of 90 degrees is straight on, with 270 a U-turn (2 x 100).
TEST(OsmPathTest, StartDirection) {
    testsupport::TestNetwork net;
    auto p = net.node(7.995, 50.000);
    auto a = net.node(8.000, 50.000);
    auto b = net.node(8.005, 50.000);
    net.way("highway=primary", {p, a, b});
    const auto costWith = [&](int heading) {
        SearchFixture f;
        std::string profile = testProfile();
        profile.replace(profile.find("assign turncost 0"), 17, "assign turncost 100");
        f.load(net, profile);
        f.rc.startDirection = heading;
        f.rc.forceUseStartDirection = true;
        auto track = f.search(f.on(p, a), f.on(a, b));
        return track ? track->cost : -1;
    };
    const std::int32_t straight = costWith(90);
    EXPECT_EQ(costWith(270), straight + 200);
}

// A link measured when its tile was decoded is priced over its shape (the
// points, lengths and turns the tile worked out); the same link without a
// shape is priced by decoding and measuring its geometry. Both walks must
// leave a path in the same state, whichever way the link is walked, for a
// start path as for one with a turn behind it.
class ShapeOrGeometry {
public:
    struct Point {
        std::int32_t lon; // offsets from the first node
        std::int32_t lat;
        std::int16_t elevation;
    };

    ShapeOrGeometry(ModelFixture& f, const std::vector<Point>& points) : f_(f) {
        firstNode.selev = 400;
        secondNode.selev = 500;
        firstNode.nodeTags = f.nodeTags("estimated_crossing_class=3");
        secondNode.nodeTags = f.nodeTags("barrier=gate");
        link_.firstNode = &firstNode;
        link_.secondNode = &secondNode;
        link_.wayTags = f.wayTags("highway=residential");
        // The coded points, each from the one before (the first from the first node).
        std::vector<util::Byte> coded(16 * points.size() + 1);
        util::ByteDataWriter writer(coded);
        std::int32_t lon = firstNode.ilon;
        std::int32_t lat = firstNode.ilat;
        std::int16_t elevation = firstNode.selev;
        std::vector<std::int32_t> lons{lon};
        std::vector<std::int32_t> lats{lat};
        for (const Point& point : points) {
            writer.writeSignedVarLength(firstNode.ilon + point.lon - lon);
            writer.writeSignedVarLength(firstNode.ilat + point.lat - lat);
            writer.writeSignedVarLength(static_cast<std::int16_t>(static_cast<std::uint16_t>(point.elevation) -
                                                                  static_cast<std::uint16_t>(elevation)));
            lon = firstNode.ilon + point.lon;
            lat = firstNode.ilat + point.lat;
            elevation = point.elevation;
            lons.push_back(lon);
            lats.push_back(lat);
            shapePoints_.push_back(mapaccess::ShapePoint{0.0, 0.0, lon, lat, 0, elevation});
        }
        geometryBytes_ = util::ByteArray::copyOf(std::span<const util::Byte>(coded).first(writer.getPosition()));
        lons.push_back(secondNode.ilon);
        lats.push_back(secondNode.ilat);
        // The shape as a tile measures it: lengths as the walk measures them,
        // a turn at each point that reads the same both ways.
        util::CheapAngleMeter meter;
        for (std::size_t k = 0; k < shapePoints_.size(); ++k) {
            mapaccess::ShapePoint& point = shapePoints_[k];
            point.distance = f.rc.calcDistance(lons[k], lats[k], lons[k + 1], lats[k + 1]);
            point.forwardAngle = meter.calcAngle(lons[k], lats[k], lons[k + 1], lats[k + 1], lons[k + 2], lats[k + 2]);
            point.cosine = meter.getCosAngle();
            const double backward =
                meter.calcAngle(lons[k + 2], lats[k + 2], lons[k + 1], lats[k + 1], lons[k], lats[k]);
            EXPECT_EQ(backward, point.angle(true));
            EXPECT_EQ(meter.getCosAngle(), point.cosine);
        }
        lastDistance_ =
            f.rc.calcDistance(lons[lons.size() - 2], lats[lats.size() - 2], secondNode.ilon, secondNode.ilat);
    }
    ~ShapeOrGeometry() { f_.rc.releaseSearchMemory(); }

    // Metres of all its sections.
    std::int32_t length() const {
        std::int32_t sum = lastDistance_;
        for (const mapaccess::ShapePoint& point : shapePoints_) sum += point.distance;
        return sum;
    }

    // The link priced from one of its nodes, over its shape or its geometry.
    // The path before it came from (behindLon, behindLat), or is a start path
    // when that is (-1, -1).
    const StdPath& priced(bool overShape, bool fromSecond, std::int32_t behindLon, std::int32_t behindLat,
                          const TrackPointMap* refTrack = nullptr) {
        link_.geometry = overShape ? mapaccess::LinkGeometry() : mapaccess::LinkGeometry(geometryBytes_);
        link_.shape = overShape ? mapaccess::LinkShape{shapePoints_.data(),
                                                       static_cast<std::int32_t>(shapePoints_.size()), lastDistance_}
                                : mapaccess::LinkShape{};
        startLink_.secondNode = fromSecond ? &secondNode : &firstNode;
        auto& origin = static_cast<StdPath&>(*f_.rc.createPath(&startLink_));
        origin.prevIlon = behindLon;
        origin.prevIlat = behindLat;
        origin.priorityClassifier = 24;
        origin.downhillBuffer = 3000000;
        origin.uphillBuffer = 4000000;
        return static_cast<const StdPath&>(*f_.rc.createPath(origin, &link_, refTrack, false));
    }

    // Calls check(overShape, overGeometry) with the link priced over its
    // shape and over its geometry, in either direction of the search, from
    // either node, with a turn behind and as a start path.
    template <typename Check>
    void forEachWalk(const std::string& trace, Check check) {
        for (const bool inverse : {false, true}) {
            f_.rc.inverseDirection = inverse;
            for (const bool fromSecond : {false, true}) {
                const OsmNode& start = fromSecond ? secondNode : firstNode;
                for (const auto& [lon, lat] : {std::pair{start.ilon - 1000, start.ilat}, std::pair{-1, -1}}) {
                    SCOPED_TRACE(trace + " " + std::to_string(shapePoints_.size()) + " " + std::to_string(inverse) +
                                 std::to_string(fromSecond) + " " + std::to_string(lon));
                    const StdPath& overGeometry = priced(false, fromSecond, lon, lat);
                    const StdPath& overShape = priced(true, fromSecond, lon, lat);
                    check(overShape, overGeometry, fromSecond, lon);
                }
            }
        }
        f_.rc.inverseDirection = false;
    }

    OsmNode firstNode{188000000, 140000000};  // with a crossing
    OsmNode secondNode{188003000, 140004500}; // with a gate

private:
    ModelFixture& f_;
    OsmLink startLink_;
    OsmLink link_;
    util::ByteArray geometryBytes_;
    std::vector<mapaccess::ShapePoint> shapePoints_;
    std::int32_t lastDistance_ = 0;
};

void expectSameState(const StdPath& shape, const StdPath& geometry) {
    EXPECT_EQ(shape.cost, geometry.cost);
    EXPECT_EQ(shape.downhillBuffer, geometry.downhillBuffer);
    EXPECT_EQ(shape.uphillBuffer, geometry.uphillBuffer);
    EXPECT_EQ(shape.downhillDivisor, geometry.downhillDivisor);
    EXPECT_EQ(shape.uphillDivisor, geometry.uphillDivisor);
    EXPECT_EQ(shape.prevIlon, geometry.prevIlon);
    EXPECT_EQ(shape.prevIlat, geometry.prevIlat);
    EXPECT_EQ(shape.selev, geometry.selev);
    EXPECT_EQ(shape.priorityClassifier, geometry.priorityClassifier);
    EXPECT_EQ(shape.destinationBits, geometry.destinationBits);
}

// What the shape walk tests share: a lookup table with the node tags of
// ShapeOrGeometry, a gate that costs 150, and the link's bends: up 25 m, a
// point without elevation, down 40 m, then up to the second node.
const char* const kShapeLookups =
    "---lookupversion:1\n---minorversion:0\n---context:way\n"
    "highway primary\nhighway residential\n"
    "---context:node\nestimated_crossing_class 1\nestimated_crossing_class 3\nbarrier gate\n";
const char* const kGateCost = "assign initialcost switch barrier=gate 150 0";
const std::vector<ShapeOrGeometry::Point> kBends = {
    {800, 900, 500}, {1500, 2500, OsmNode::NO_ELEVATION}, {2600, 2800, 340}};

// The shape walk prices a flat way (no climb costs, one cost factor) without
// blending the factors by the buffers' weights; with a reduction by length
// the weights blend and it prices as everywhere else.
TEST(StdPathCost, ShapeWalkEqualsTheGeometryWalk) {
    const std::string globals =
        "assign validForBikes true\nassign consider_crossing true\n"
        "assign crossing_Prio_H 20\nassign crossing_Prio_L 10\n"
        "assign cost_ToLeft_from_H_class3 77\nassign cost_ToRight_from_H_class3 33\n";
    const std::string climbs =
        "assign uphillcostfactor 2.5\nassign downhillcostfactor 1.1\n"
        "assign uphillcost 60\nassign uphillcutoff 1.5\nassign uphillmaxslope 8\nassign uphillmaxslopecost 120\n"
        "assign downhillcost 30\nassign downhillcutoff 3\nassign downhillmaxslope 10\n"
        "assign downhillmaxslopecost 90";
    for (const std::string& way : {"assign costfactor 1.3\n" + climbs,
                                   std::string("assign costfactor 1.3\nassign uphillcostfactor 1.3\n"
                                               "assign uphillcutoff 1.5\nassign downhillmaxslope 10"),
                                   std::string("assign costfactor 0\nassign downhillcost 0.5"),
                                   std::string("assign costfactor 1.3\nassign uphillcostfactor 2.5")}) {
        for (const char* reduce : {"0", "0.5"}) {
            ModelFixture f(profileWith(globals + "assign elevationbufferreduce " + reduce,
                                       "assign turncost 90\nassign priorityclassifier 8\n" + way, kGateCost),
                           kShapeLookups);
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kBends.size()}) {
                ShapeOrGeometry link(f, std::vector<ShapeOrGeometry::Point>(kBends.begin(), kBends.begin() + count));
                for (const bool inverse : {false, true}) {
                    f.rc.inverseDirection = inverse;
                    for (const bool fromSecond : {false, true}) {
                        const OsmNode& start = fromSecond ? link.secondNode : link.firstNode;
                        // from the west, with a left or right turn; and a start path
                        for (const auto& [lon, lat] :
                             {std::pair{start.ilon - 1000, start.ilat}, std::pair{start.ilon + 300, start.ilat - 900},
                              std::pair{-1, -1}}) {
                            SCOPED_TRACE(way.substr(0, 20) + " " + reduce + " " + std::to_string(count) + " " +
                                         std::to_string(inverse) + std::to_string(fromSecond) + " " +
                                         std::to_string(lon));
                            const StdPath& overShape = link.priced(true, fromSecond, lon, lat);
                            const StdPath& overGeometry = link.priced(false, fromSecond, lon, lat);
                            expectSameState(overShape, overGeometry);
                            EXPECT_GE(overShape.cost, 0);
                        }
                    }
                }
                f.rc.inverseDirection = false;
                // A link of an earlier alternative is charged again with its whole length.
                TrackPointMap refTrack;
                refTrack.fastPut(link.firstNode.getIdFromPos(), nullptr);
                refTrack.fastPut(link.secondNode.getIdFromPos(), nullptr);
                for (const bool fromSecond : {false, true}) {
                    const std::int32_t once = link.priced(true, fromSecond, -1, -1).cost;
                    const StdPath& again = link.priced(true, fromSecond, -1, -1, &refTrack);
                    expectSameState(again, link.priced(false, fromSecond, -1, -1, &refTrack));
                    EXPECT_EQ(again.cost, once + link.length());
                }
            }
        }
    }
}

// Where the profile names none of the climb costs and slope cost factors and
// the context reduces no buffer by length, no way reads the buffers: the
// shape walk prices by the length alone and leaves them as they were, with
// the cost, elevation and turn reference of the general walk, which moves
// them. With a reduction by length both walks move them alike.
TEST(StdPathCost, ShapeWalkLeavesUnreadBuffers) {
    // (Without a turn cost, as for the shortest way, the walk reads no cosine.)
    for (const auto& [reduce, turncost] : {std::pair{"0", "90"}, std::pair{"0.5", "90"}, std::pair{"0", "0"}}) {
        // Cut-off and maximum slopes are named, but cost nothing.
        ModelFixture f(profileWith(std::string("assign elevationbufferreduce ") + reduce,
                                   std::string("assign turncost ") + turncost +
                                       "\nassign costfactor 1.3\n"
                                       "assign uphillcutoff 1.5\nassign downhillmaxslope 10",
                                   kGateCost),
                       kShapeLookups);
        const bool unread = reduce == std::string("0");
        EXPECT_EQ(static_cast<const StdModel&>(*f.rc.pathModel).buffersUnread(f.rc), unread);
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kBends.size()}) {
            ShapeOrGeometry link(f, std::vector<ShapeOrGeometry::Point>(kBends.begin(), kBends.begin() + count));
            link.forEachWalk(
                reduce, [&](const StdPath& overShape, const StdPath& overGeometry, bool fromSecond, std::int32_t lon) {
                    EXPECT_EQ(overShape.cost, overGeometry.cost);
                    EXPECT_EQ(overShape.selev, overGeometry.selev);
                    EXPECT_EQ(overShape.prevIlon, overGeometry.prevIlon);
                    EXPECT_EQ(overShape.prevIlat, overGeometry.prevIlat);
                    EXPECT_EQ(overShape.downhillDivisor, 0);
                    EXPECT_EQ(overShape.uphillDivisor, 0);
                    EXPECT_EQ(overShape.elevationCorrection(), 0);
                    if (unread) {
                        EXPECT_EQ(overShape.downhillBuffer, 3000000); // the origin's
                        EXPECT_EQ(overShape.uphillBuffer, 4000000);
                    } else {
                        EXPECT_EQ(overShape.downhillBuffer, overGeometry.downhillBuffer);
                        EXPECT_EQ(overShape.uphillBuffer, overGeometry.uphillBuffer);
                    }
                    if (count == 0 && lon == -1) {
                        // Straight on over one section, then the gate.
                        const std::int32_t metres = f.rc.calcDistance(link.firstNode.ilon, link.firstNode.ilat,
                                                                      link.secondNode.ilon, link.secondNode.ilat);
                        EXPECT_EQ(overShape.cost, static_cast<std::int32_t>(1.3f * static_cast<float>(metres) + 0.5f) +
                                                      (fromSecond ? 0 : 150));
                    }
                });
        }
    }
}

// Where the descents cost nothing the shape walk leaves the downhill buffer
// as it was, with the cost, uphill buffer, elevation and turn reference of
// the general walk, which moves it. Where they cost, both walks move it alike.
TEST(StdPathCost, ShapeWalkLeavesAnUnreadDownhillBuffer) {
    // (Without a turn cost, as on foot, the walk reads no cosine.)
    for (const auto& [downhillCost, turncost] : {std::pair{"0", "90"}, std::pair{"30", "90"}, std::pair{"0", "0"}}) {
        ModelFixture f(profileWith(std::string("assign downhill_cost ") + downhillCost,
                                   std::string("assign turncost ") + turncost +
                                       "\nassign costfactor 1.3\n"
                                       "assign uphillcost 15\nassign uphillcutoff 3\n"
                                       "assign downhillcost downhill_cost\nassign downhillcutoff 1",
                                   kGateCost),
                       kShapeLookups);
        const bool unread = downhillCost == std::string("0");
        EXPECT_EQ(static_cast<const StdModel&>(*f.rc.pathModel).descentsUnread(f.rc), unread);
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kBends.size()}) {
            ShapeOrGeometry link(f, std::vector<ShapeOrGeometry::Point>(kBends.begin(), kBends.begin() + count));
            link.forEachWalk(downhillCost,
                             [&](const StdPath& overShape, const StdPath& overGeometry, bool, std::int32_t) {
                                 EXPECT_EQ(overShape.cost, overGeometry.cost);
                                 EXPECT_EQ(overShape.uphillBuffer, overGeometry.uphillBuffer);
                                 EXPECT_EQ(overShape.selev, overGeometry.selev);
                                 EXPECT_EQ(overShape.prevIlon, overGeometry.prevIlon);
                                 EXPECT_EQ(overShape.prevIlat, overGeometry.prevIlat);
                                 EXPECT_EQ(overShape.downhillDivisor, overGeometry.downhillDivisor);
                                 EXPECT_EQ(overShape.uphillDivisor, 66666);
                                 EXPECT_EQ(overShape.elevationCorrection(), overGeometry.elevationCorrection());
                                 if (unread) {
                                     EXPECT_EQ(overShape.downhillBuffer, 3000000); // the origin's
                                     EXPECT_EQ(overShape.downhillDivisor, 0);
                                 } else {
                                     EXPECT_EQ(overShape.downhillBuffer, overGeometry.downhillBuffer);
                                 }
                             });
            // The climb costs in both directions: more than the length alone.
            f.rc.inverseDirection = false;
            const std::int32_t up = link.priced(true, false, -1, -1).cost;
            f.rc.inverseDirection = true;
            const std::int32_t down = link.priced(true, false, -1, -1).cost;
            EXPECT_NE(up, down);
        }
        f.rc.inverseDirection = false;
    }
}

// The downhill buffer is unread where, for every way, both downhill costs
// and both slope cost factors are 0, and the context reduces no buffer by
// length; what is fixed may come from the globals.
TEST(StdPathCost, DescentsAreUnreadOnlyWhereTheyCostNothing) {
    const auto unread = [](const std::string& globals, const std::string& way) {
        ModelFixture f(profileWith("assign down 0\n" + globals,
                                   "assign costfactor switch highway=primary 1 1.5\nassign uphillcost 15\n"
                                   "assign downhillcutoff 2\nassign downhillmaxslope 9\n" +
                                       way,
                                   "assign initialcost 0"));
        return static_cast<const StdModel&>(*f.rc.pathModel).descentsUnread(f.rc);
    };
    EXPECT_TRUE(unread("", ""));
    EXPECT_TRUE(unread("", "assign downhillcost down\nassign downhillmaxslopecost -0"));
    // (Below 1 a cost has no divisor either, but only 0 is taken.)
    EXPECT_FALSE(unread("assign down 0.5", "assign downhillcost down"));
    EXPECT_TRUE(unread("", "assign downhillcost 30\nassign downhillcost down"));
    EXPECT_TRUE(unread("", "assign uphillcostfactor 0\nassign downhillcostfactor -0"));
    EXPECT_FALSE(unread("assign elevationbufferreduce 0.5", ""));
    EXPECT_FALSE(unread("assign down 1", "assign downhillcost down"));
    EXPECT_FALSE(unread("", "assign downhillmaxslopecost 90"));
    EXPECT_FALSE(unread("", "assign downhillcost switch highway=primary 0 30"));
    EXPECT_FALSE(unread("", "assign uphillcostfactor 1.5"));
    EXPECT_FALSE(unread("", "assign downhillcostfactor 1.5"));
    EXPECT_FALSE(unread("", "assign downhillcostfactor switch highway=primary 0 1"));
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A way of one cost factor: the divisors downhill, uphill, down the slope,
// up the slope, and the maximum slopes (percent) downhill and uphill.
struct OneFactorClimb {
    std::array<int, 4> divisors;
    std::array<float, 2> slopes;
};

// A section to price over a way of one cost factor, with the buffers before it.
struct ClimbSection {
    std::int32_t d;
    std::int32_t dh;
    std::int32_t turn;
    std::int32_t down;
    std::int32_t up;
};

// Calls check(rc, costs, section) for 3000 random sections (some at the
// limits of int, some with still buffers at the maximum, give or take a
// micrometre) on every way of the climbs (cut-offs in micrometres a metre)
// with each of a range of factors, in contexts of odd penalty and maximum
// buffers without a reduction by length; stops at a fatal failure.
template <typename Check>
void sweepOneFactorSections(std::uint32_t seed, float downhillCutoff, float uphillCutoff,
                            const std::vector<OneFactorClimb>& climbs, Check check) {
    std::mt19937 random(seed);
    const auto any = [&random](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    RoutingContext rc;
    rc.elevationbufferreduce = 0;
    for (const float factor : {1.3f, 1.0f, 0.0f, -0.0f, 7.25f, -2.5f, 1e-30f, 3e38f}) {
        for (const OneFactorClimb& climb : climbs) {
            StdPath::WayCosts costs{};
            costs.costFactor = costs.upCostFactor = costs.downCostFactor = factor;
            costs.downhillCutoff = downhillCutoff;
            costs.uphillCutoff = uphillCutoff;
            costs.downhillDivisor = climb.divisors[0];
            costs.uphillDivisor = climb.divisors[1];
            costs.downSlopeDivisor = climb.divisors[2];
            costs.upSlopeDivisor = climb.divisors[3];
            costs.downhillMaxSlope = climb.slopes[0] * 10000.0f;
            costs.uphillMaxSlope = climb.slopes[1] * 10000.0f;
            costs.oneFactor = true;
            for (const auto& [penalty, max] : {std::pair{5000000, 10000000}, std::pair{0, 0}, std::pair{-1, 5},
                                               std::pair{2000000000, -7}, std::pair{3, -big - 1}}) {
                rc.elevationpenaltybuffer = penalty;
                rc.elevationmaxbuffer = max;
                ASSERT_TRUE(StdPath::pricesOneFactor(rc, costs));
                for (int i = 0; i < 3000; ++i) {
                    ClimbSection section{.d = i % 50 == 0   ? any(-5, big)
                                              : i % 50 == 1 ? any(-9, 0)
                                                            : any(1, 2000),
                                         .dh = i % 40 == 0 ? any(-big, big) : any(-8000000, 8000000),
                                         .turn = any(-100, 400),
                                         .down = i % 30 == 0 ? any(-big - 1, big) : any(-1000000, 20000000),
                                         .up = i % 30 == 1 ? any(-big - 1, big) : any(-1000000, 20000000)};
                    if (i % 30 == 2) {
                        section.d = section.dh = 0;
                        section.down = util::saturateToInt32(std::int64_t{max} + any(-2, 2));
                        section.up = util::saturateToInt32(std::int64_t{max} + any(-2, 2));
                    }
                    SCOPED_TRACE(std::to_string(factor) + " " + std::to_string(section.d) + " " +
                                 std::to_string(section.dh) + " " + std::to_string(section.down) + " " +
                                 std::to_string(section.up));
                    check(rc, costs, section);
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

// Without a reduction by length, on a way of one cost factor whose descents
// cost nothing (no downhill divisor), the downhill side changes no cost:
// pricing the uphill side alone gives the very cost and uphill buffer of the
// blend, whatever the downhill buffer, climb, slopes and context buffers.
TEST(StdPathCost, UphillAlonePricesAsTheBlend) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The foot's climb costs, and odd ones: downhill divisors below 1.
    sweepOneFactorSections(
        20261214, 10000.0f, 30000.0f,
        {{{0, 66666, 0, 66666}, {0.0f, 0.0f}}, {{-3, 16666, 0, 8333}, {10.0f, 8.0f}}, {{0, 1, -1, 7}, {nan, -3.0f}}},
        [](const RoutingContext& rc, const StdPath::WayCosts& costs, const ClimbSection& s) {
            std::int32_t down1 = s.down;
            std::int32_t up1 = s.up;
            const double blended = StdPath::priceClimbAndLength(rc, costs, s.d, s.dh, s.turn, down1, up1, nullptr);
            std::int32_t up2 = s.up;
            const double alone = StdPath::priceClimbUphill(rc, costs, s.d, s.dh, s.turn, up2);
            ASSERT_TRUE(sameBits(blended, alone));
            ASSERT_EQ(up1, up2);
        });
}

// The profiles whose searches read no buffer: none of the six climb outputs
// named anywhere, and no reduction by length.
TEST(StdPathCost, BuffersAreUnreadOnlyWhereNoClimbCostIsNamed) {
    const auto unread = [](const std::string& globals, const std::string& way) {
        ModelFixture f(profileWith(globals, "assign costfactor 1\n" + way, "assign initialcost 0"));
        return static_cast<const StdModel&>(*f.rc.pathModel).buffersUnread(f.rc);
    };
    EXPECT_TRUE(unread("", ""));
    EXPECT_TRUE(unread("assign elevationpenaltybuffer 3",
                       "assign uphillcutoff 2\nassign downhillcutoff 2\nassign uphillmaxslope 9\n"
                       "assign downhillmaxslope 9\nassign turncost 50"));
    EXPECT_FALSE(unread("assign elevationbufferreduce 0.5", ""));
    for (const char* named : {"uphillcost", "downhillcost", "uphillmaxslopecost", "downhillmaxslopecost",
                              "uphillcostfactor", "downhillcostfactor"}) {
        SCOPED_TRACE(named);
        // Even a 0 counts: the profile names it.
        EXPECT_FALSE(unread("", std::string("assign ") + named + " 0"));
        EXPECT_FALSE(unread(std::string("assign ") + named + " 40", ""));
    }
}

// Why the buffers are unread there: every divisor is 0, the slope factors
// are the cost factor, and without a reduction by length any two pairs of
// buffers give the same section cost (NaN for a factor that is not finite).
TEST(StdPathCost, WithoutClimbCostsTheBuffersChangeNoCost) {
    ModelFixture f(profileWith("assign elevationpenaltybuffer 2\nassign elevationmaxbuffer 7",
                               "assign costfactor 1.7\nassign uphillcutoff 1.5\nassign downhillcutoff 3",
                               "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    StdModel& model = static_cast<StdModel&>(*f.rc.pathModel);
    const StdPath::WayCosts read = model.wayCostsOf(*f.rc.expctxWay);
    EXPECT_EQ(read.downhillDivisor, 0);
    EXPECT_EQ(read.uphillDivisor, 0);
    EXPECT_EQ(read.downSlopeDivisor, 0);
    EXPECT_EQ(read.upSlopeDivisor, 0);
    EXPECT_EQ(read.upCostFactor, 1.7f);
    EXPECT_EQ(read.downCostFactor, 1.7f);

    std::mt19937 random(20261212);
    const auto any = [&random](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    const auto same = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const float factor : {1.7f, 0.0f, -0.0f, 3e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        StdPath::WayCosts costs = read;
        costs.costFactor = costs.upCostFactor = costs.downCostFactor = factor;
        for (const std::int32_t penalty : {f.rc.elevationpenaltybuffer, 0, -4}) {
            f.rc.elevationpenaltybuffer = penalty;
            for (int i = 0; i < 2000; ++i) {
                const std::int32_t d = any(0, 3000);
                const std::int32_t dh = any(-9000000, 9000000);
                std::int32_t down1 = any(-20000000, 20000000);
                std::int32_t up1 = any(-20000000, 20000000);
                std::int32_t down2 = any(-20000000, 20000000);
                std::int32_t up2 = any(-20000000, 20000000);
                const double first = StdPath::priceClimbAndLength(f.rc, costs, d, dh, 33, down1, up1, nullptr);
                const double second = StdPath::priceClimbAndLength(f.rc, costs, d, dh, 33, down2, up2, nullptr);
                ASSERT_TRUE(same(first, second)) << factor << " " << d << " " << dh;
            }
        }
    }
}

// On a flat way (no climb costs, one finite cost factor) without a reduction
// by length every buffer weight is 0 or 1, and every blend of one factor by
// such weights is that factor (or a zero of either sign, which the length's
// half metre makes 0.5 alike): the cost is the turn and the length alone,
// and pricing by the one factor keeps the very same buffers, for any sections
// and context buffers. With a reduction the weights blend, and it may not.
TEST(StdPathCost, FlatWaysPriceTheLengthAlone) {
    std::mt19937 random(20240614);
    const auto any = [&random](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    RoutingContext rc;
    for (const float factor : {1.3f, 1.0f, 0.0f, -0.0f, 7.25f, -2.5f, 1e-30f, 3e38f}) {
        StdPath::WayCosts costs{};
        costs.costFactor = costs.upCostFactor = costs.downCostFactor = factor;
        costs.downhillCutoff = 30000.0f;
        costs.uphillCutoff = 15000.0f;
        costs.downhillMaxSlope = 100000.0f;
        costs.downhillDivisor = -3; // "downhillcost" below 1
        costs.oneFactor = costs.flat = true;
        for (const auto& [penalty, max] :
             {std::pair{5000000, 10000000}, std::pair{0, 0}, std::pair{-1, 5}, std::pair{2000000000, -7}}) {
            rc.elevationpenaltybuffer = penalty;
            rc.elevationmaxbuffer = max;
            rc.elevationbufferreduce = 0;
            ASSERT_TRUE(StdPath::pricesLengthOnly(rc, costs));
            for (int i = 0; i < 3000; ++i) {
                const std::int32_t d = i % 50 == 0 ? any(-5, big) : any(1, 2000);
                const std::int32_t dh = i % 40 == 0 ? any(-big, big) : any(-8000000, 8000000);
                const std::int32_t turn = any(-100, 400);
                const std::int32_t down = i % 30 == 0 ? any(-big, big) : any(-1000000, 20000000);
                const std::int32_t up = i % 30 == 1 ? any(-big, big) : any(-1000000, 20000000);
                std::int32_t down1 = down;
                std::int32_t up1 = up;
                const double blended = StdPath::priceClimbAndLength(rc, costs, d, dh, turn, down1, up1, nullptr);
                std::int32_t down2 = down;
                std::int32_t up2 = up;
                const double alone = static_cast<double>(turn) + (factor * static_cast<float>(d) + 0.5f);
                ASSERT_TRUE(sameBits(blended, alone)) << factor << " " << d << " " << dh << " " << down << " " << up;
                ASSERT_TRUE(sameBits(alone, StdPath::priceClimbOneFactor(rc, costs, d, dh, turn, down2, up2)));
                ASSERT_EQ(down1, down2);
                ASSERT_EQ(up1, up2);
            }
        }
    }
    // A reduction by length blends the factor with itself by fractional
    // weights, which need not give it back exactly.
    rc.elevationpenaltybuffer = 5000000;
    rc.elevationmaxbuffer = 10000000;
    rc.elevationbufferreduce = 5000;
    StdPath::WayCosts costs{};
    costs.costFactor = costs.upCostFactor = costs.downCostFactor = 1.3f;
    costs.flat = true;
    EXPECT_FALSE(StdPath::pricesLengthOnly(rc, costs));
    bool differs = false;
    for (int i = 0; i < 1000 && !differs; ++i) {
        std::int32_t down = 0;
        std::int32_t up = any(5000001, 9000000);
        const std::int32_t d = any(100, 2000);
        differs = !sameBits(StdPath::priceClimbAndLength(rc, costs, d, 0, 0, down, up, nullptr),
                            0.0 + (1.3f * static_cast<float>(d) + 0.5f));
    }
    EXPECT_TRUE(differs);
}

// On a way of one finite cost factor without a reduction by length every
// buffer weight is 0 or 1, and the blend of the factor by such weights is the
// factor (or a zero of either sign, which the length's half metre makes 0.5
// alike): pricing with the factor alone gives the very same cost and buffers,
// whatever the climb costs, slopes and context buffers.
TEST(StdPathCost, OneFactorPricesAsTheBlend) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bike's climb costs, the foot's (uphill only), and odd ones.
    sweepOneFactorSections(
        20261213, 30000.0f, 15000.0f,
        {{{33333, 16666, 11111, 8333}, {10.0f, 8.0f}},
         {{0, 66666, 0, 66666}, {0.0f, 0.0f}},
         {{1, -2, 7, 1}, {-3.0f, nan}}},
        [](const RoutingContext& rc, const StdPath::WayCosts& costs, const ClimbSection& s) {
            std::int32_t down1 = s.down;
            std::int32_t up1 = s.up;
            const double blended = StdPath::priceClimbAndLength(rc, costs, s.d, s.dh, s.turn, down1, up1, nullptr);
            std::int32_t down2 = s.down;
            std::int32_t up2 = s.up;
            const double alone = StdPath::priceClimbOneFactor(rc, costs, s.d, s.dh, s.turn, down2, up2);
            ASSERT_TRUE(sameBits(blended, alone));
            ASSERT_EQ(down1, down2);
            ASSERT_EQ(up1, up2);
        });
    // Only one finite factor and no reduction by length will do.
    ModelFixture f(profileWith("", "assign costfactor 1.5\nassign uphillcost 40\nassign uphillcostfactor 2",
                               "assign initialcost 0"));
    f.evaluateWay("highway=primary");
    StdPath::WayCosts costs = static_cast<StdModel&>(*f.rc.pathModel).wayCostsOf(*f.rc.expctxWay);
    EXPECT_FALSE(costs.oneFactor);
    ModelFixture g(profileWith("", "assign costfactor 1.5\nassign uphillcost 40\nassign downhillcostfactor 1.5",
                               "assign initialcost 0"));
    g.evaluateWay("highway=primary");
    costs = static_cast<StdModel&>(*g.rc.pathModel).wayCostsOf(*g.rc.expctxWay);
    EXPECT_TRUE(costs.oneFactor);
    EXPECT_TRUE(StdPath::pricesOneFactor(g.rc, costs));
    g.rc.elevationbufferreduce = 5000;
    EXPECT_FALSE(StdPath::pricesOneFactor(g.rc, costs));
}

} // namespace
} // namespace ferrow::router::testing

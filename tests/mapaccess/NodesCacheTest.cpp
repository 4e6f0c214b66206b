/*
 * Checks NodesCache, which turns a directory of segment files into the search graph on demand. The
 * tests write a synthetic network with SegmentWriter and then open a cache over it. They register
 * hollow nodes with getGraphNode and complete them with obtainNonHollowNode, which opens the file
 * for the node's square and weaves the tile that holds it. They also cover the secondary segment
 * directory chosen in storageconfig.txt, a cache taking over files and tiles from the previous
 * one, clean and close, and waypoint matching, which loads the tiles around each waypoint.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expressions/BExpressionMetaData.h"
#include "jcompat/Exceptions.h"
#include "jcompat/File.h"
#include "mapaccess/MatchedWaypoint.h"
#include "mapaccess/NodesCache.h"
#include "mapaccess/OsmNode.h"
#include "testsupport/LookupTagCoder.h"
#include "testsupport/SegmentWriter.h"
#include "testsupport/TempDirectory.h"
#include "testsupport/TestNetwork.h"
#include "testsupport/TestTagValidator.h"

namespace ferrow::mapaccess {
namespace {

using testsupport::NodeRef;
using testsupport::SegmentWriter;
using testsupport::TestNetwork;

// Tiles of 1/80 degree from 10.0 E, 47.5 N: the west edge of the E10_N45
// file; tiles west of it lie in E5_N45.
constexpr std::int32_t CELL = 12500;
// Positions are in millionths of a degree, shifted to be non-negative: 10 E is (10 + 180) *
// 1000000 and 47.5 N is (47.5 + 90) * 1000000.
constexpr std::int32_t LON10 = 190000000;
constexpr std::int32_t LAT47_5 = 137500000;

// column and row count tiles from the corner at 10 E, 47.5 N; the default offset of 6000 units
// puts the point near the middle of its 12500-unit tile.
std::int32_t tileLon(std::int32_t column, std::int32_t offset = 6000) { return LON10 + column * CELL + offset; }
std::int32_t tileLat(std::int32_t row, std::int32_t offset = 6000) { return LAT47_5 + row * CELL + offset; }

const char* const STREET = "highway=residential";

// A segment directory with its own way validator and lookup versions.
class NodesCacheTest : public ::testing::Test {
protected:
    // The metadata must carry the lookup version the test writer stamps into the files, or reading
    // a file fails with a version mismatch.
    NodesCacheTest() { meta_.lookupVersion = testsupport::LookupTagCoder::standard().lookupVersion(); }

    // previous hands over the files and tiles of an older cache, detailed selects another level of
    // detail, and forceSecondary reads only the secondary data. budget is the memory budget, 64
    // MiB by default.
    std::unique_ptr<NodesCache> newCache(NodesCache* previous = nullptr, bool detailed = false,
                                         bool forceSecondary = false, std::int64_t budget = 64 * 1048576LL) {
        return std::make_unique<NodesCache>(jcompat::File(segments_.path()), validator_, meta_, forceSecondary, budget,
                                            previous, detailed);
    }

    void writeSegments(const TestNetwork& network, const std::string& directory) const {
        SegmentWriter().write(network, directory);
    }
    void writeSegments(const TestNetwork& network) const { writeSegments(network, segments_.path()); }

    // storageconfig.txt in the segment directory is where the cache reads the secondary directory
    // from.
    void writeConfig(const std::string& text) const { std::ofstream(segments_.file("storageconfig.txt")) << text; }

    testsupport::TempDirectory segments_;
    testsupport::TestTagValidator validator_;
    expressions::BExpressionMetaData meta_;
};

// A hollow node registered at the position of a network node, as the search
// registers its start and end nodes.
OsmNode* registered(NodesCache& cache, const TestNetwork& network, NodeRef ref) {
    // getGraphNode looks the position up in the node table and registers a new hollow node there
    // when none exists; passing the same position again returns the same node.
    const OsmNode position(network.at(ref).ilon, network.at(ref).ilat);
    return cache.getGraphNode(position);
}

// The position ids of all nodes one link away, gathered through the node's link ring.
std::set<std::int64_t> neighbours(const OsmNode* node) {
    std::set<std::int64_t> ids;
    for (const OsmLink* link = node->firstLink; link != nullptr; link = link->getNext(node)) {
        ids.insert(link->getTarget(node)->getIdFromPos());
    }
    return ids;
}

std::int64_t idOf(const TestNetwork& network, NodeRef ref) {
    return OsmPos::idFromPos(network.at(ref).ilon, network.at(ref).ilat);
}

// ---- opening files and loading tiles ----

TEST_F(NodesCacheTest, TilesLoadOnDemandOnlyWhereTheSearchGoes) {
    TestNetwork net;
    // An elevation of 120.0 is stored as selev 480, four steps per written unit.
    const NodeRef a = net.gridNode(tileLon(0), tileLat(0)).elevation(120.0);
    const NodeRef b = net.gridNode(tileLon(1), tileLat(0));
    const NodeRef c = net.gridNode(tileLon(2), tileLat(0));
    const NodeRef d = net.gridNode(tileLon(0), tileLat(1));
    const NodeRef e = net.gridNode(tileLon(3), tileLat(3));
    net.way(STREET, {a, b, c});
    net.way(STREET, {a, d});
    net.way(STREET, {c, e});
    writeSegments(net);

    auto cache = newCache();
    EXPECT_EQ(cache->openFileCount(), 0);
    OsmNode* start = registered(*cache, net, a);
    EXPECT_TRUE(start->isHollow());
    // Registering a node reads nothing; only obtainNonHollowNode loads a tile.
    EXPECT_EQ(cache->loadedTileCount(), 0);

    // Completing a loads a's tile and opens its file; the result is a's two links, to b one tile
    // east and to d one tile north.
    ASSERT_TRUE(cache->obtainNonHollowNode(start));
    EXPECT_EQ(start->selev, 480);
    EXPECT_EQ(cache->loadedTileCount(), 1);
    EXPECT_EQ(cache->openFileCount(), 1);
    EXPECT_EQ(neighbours(start), (std::set<std::int64_t>{idOf(net, b), idOf(net, d)}));

    // Completing every link target loads b's and d's tiles as well: 1 + 2 = 3 tiles.
    cache->expandHollowLinkTargets(start);
    EXPECT_EQ(cache->loadedTileCount(), 3);
    for (OsmLink* link = start->firstLink; link != nullptr; link = link->getNext(start)) {
        OsmNode* target = link->getTarget(start);
        EXPECT_FALSE(target->isHollow());
        if (target->getIdFromPos() == idOf(net, b)) {
            // b's tile is loaded, c's is not: c is known by position only.
            ASSERT_EQ(neighbours(target).size(), 2U);
            for (OsmLink* next = target->firstLink; next != nullptr; next = next->getNext(target)) {
                if (next->getTarget(target)->getIdFromPos() == idOf(net, c)) {
                    EXPECT_TRUE(next->getTarget(target)->isHollow());
                }
            }
        }
    }
    // The square of a belongs to the file E10_N45.rd5, which covers 10 to 15 E and 45 to 50 N.
    const OsmFile* square = cache->fileAt(tileLon(0), tileLat(0));
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->fileName(), "E10_N45.rd5");
    // fileRow takes a whole degree of latitude: 137500000 lies in row 137, while row 180, at 90 N,
    // has nothing loaded.
    EXPECT_EQ(cache->fileRow(137).size(), 1U);
    EXPECT_TRUE(cache->fileRow(180).empty());
    // The node map's memory limit is two thirds of the budget: 2 * 64 MiB / 3.
    EXPECT_EQ(cache->nodesMap().maxMemory, 2 * 64 * 1048576LL / 3);
}

TEST_F(NodesCacheTest, SquaresOfOneFileShareItAndMissingFilesAreLookedForOnce) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(0), tileLat(0)), net.gridNode(tileLon(1), tileLat(0))});
    net.way(STREET, {net.gridNode(tileLon(0), tileLat(80)), net.gridNode(tileLon(1), tileLat(80))});
    writeSegments(net);

    auto cache = newCache();
    // All three tiles lie in E10_N45, so one file serves them; the tile 80 rows north lies one
    // degree further, in row 138 rather than 137.
    ASSERT_NE(cache->getSegmentFor(tileLon(0), tileLat(0)), nullptr);
    ASSERT_NE(cache->getSegmentFor(tileLon(1), tileLat(0)), nullptr);
    ASSERT_NE(cache->getSegmentFor(tileLon(0), tileLat(80)), nullptr); // 48.5 N: the next square
    EXPECT_EQ(cache->openFileCount(), 1);
    EXPECT_EQ(cache->fileRow(137).size(), 1U);
    EXPECT_EQ(cache->fileRow(138).size(), 1U);
    // A square of the same file without data: an empty square, no new file.
    EXPECT_EQ(cache->getSegmentFor(tileLon(100), tileLat(0)), nullptr);
    EXPECT_EQ(cache->openFileCount(), 1);
    EXPECT_EQ(cache->currentFileName(), "E10_N45.rd5");

    // West of 10 E there is no file. Written later, it stays unseen by this cache.
    EXPECT_EQ(cache->getSegmentFor(tileLon(-1), tileLat(0)), nullptr);
    // A file that was looked for and not found leaves no current file name.
    EXPECT_EQ(cache->currentFileName(), "");
    TestNetwork west;
    west.way(STREET, {west.gridNode(tileLon(-1), tileLat(0)), west.gridNode(tileLon(-1), tileLat(1))});
    writeSegments(west);
    // Once the cache has seen that a file is missing it does not look for it again. Only a new
    // cache, below, finds E5_N45.
    EXPECT_EQ(cache->getSegmentFor(tileLon(-1), tileLat(0)), nullptr);
    // tileLon(-90) is about 8.9 E, another square of E5_N45, which is already known to be missing.
    EXPECT_EQ(cache->getSegmentFor(tileLon(-90), tileLat(0)), nullptr); // another square of E5_N45
    EXPECT_EQ(cache->openFileCount(), 1);
    EXPECT_NE(newCache()->getSegmentFor(tileLon(-1), tileLat(0)), nullptr);
}

TEST_F(NodesCacheTest, PositionsOutsideTheWorldHaveNoData) {
    auto cache = newCache();
    // Latitude +90 still names a file, E10_N90, yet no tile lies there; every other position here,
    // out of range or overflowing, gives nullptr as well.
    EXPECT_EQ(cache->getSegmentFor(LON10, 180000000), nullptr); // latitude +90
    EXPECT_EQ(cache->currentFileName(), "E10_N90.rd5");
    EXPECT_EQ(cache->getSegmentFor(LON10, -1), nullptr);
    EXPECT_EQ(cache->getSegmentFor(360000000, LAT47_5), nullptr);
    EXPECT_EQ(cache->getSegmentFor(-1, LAT47_5), nullptr);
    EXPECT_EQ(cache->getSegmentFor(2147483647, 2147483647), nullptr);
    EXPECT_EQ(cache->fileAt(LON10, 180000000), nullptr);
    OsmNode pole(LON10, 180000000);
    // A node at the pole has no tile to load, so it stays hollow and the call returns false.
    EXPECT_FALSE(cache->obtainNonHollowNode(cache->getGraphNode(pole)));
}

TEST_F(NodesCacheTest, SegmentDirectoryMustExist) {
    try {
        // The constructor checks the directory itself and throws before any file is read.
        NodesCache cache(jcompat::File(segments_.file("nowhere")), validator_, meta_, false, 1000, nullptr, false);
        FAIL() << "a missing segment directory was accepted";
    } catch (const jcompat::RuntimeException& e) {
        EXPECT_EQ(e.getMessage(), "segment directory " + segments_.file("nowhere") + " does not exist");
    }
}

TEST_F(NodesCacheTest, FileErrorsReachTheCallerAsRunTimeFailures) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(0), tileLat(0)), net.gridNode(tileLon(1), tileLat(0))});
    testsupport::SegmentFileOptions options;
    // A file stamped with lookup version 7, while the metadata expects 1.
    options.lookupVersion = 7;
    SegmentWriter().file("E10_N45", options).write(net, segments_.path());

    auto cache = newCache();
    try {
        cache->getSegmentFor(tileLon(0), tileLat(0));
        FAIL() << "a file of another lookup version was read";
    } catch (const jcompat::IOException&) {
        FAIL() << "an I/O failure passed unconverted";
    } catch (const jcompat::RuntimeException& e) {
        // The I/O failure from the version check reaches the caller as a RuntimeException whose
        // message names both versions.
        EXPECT_EQ(e.getMessage(), "lookup version mismatch (old rd5?) lookups.dat=1 E10_N45.rd5=7");
    }
    // Nothing was recorded for the file: it is checked again, and fails again.
    EXPECT_THROW(cache->getSegmentFor(tileLon(0), tileLat(0)), jcompat::RuntimeException);
}

// ---- the secondary directory ----

class SecondaryDirectoryTest : public NodesCacheTest {
protected:
    SecondaryDirectoryTest() {
        // The secondary network has the same start node as the primary one but a different other
        // end, so the far end shows which directory was read.
        std::filesystem::create_directory(secondaryPath());
        primaryNet_.way(
            STREET, {primaryNet_.gridNode(tileLon(0), tileLat(0)), primaryNet_.gridNode(tileLon(0, 7000), tileLat(0))});
        secondaryNet_.way(STREET, {secondaryNet_.gridNode(tileLon(0), tileLat(0)),
                                   secondaryNet_.gridNode(tileLon(0), tileLat(0, 9000))});
    }

    std::string secondaryPath() const { return segments_.file("second"); }

    // The position of the other end of the street at the start node, or 0
    // when there is no data.
    std::int64_t streetEnd(NodesCache& cache) {
        // Node 0 lies at the same position in both networks, so the same start serves either
        // directory.
        OsmNode* start = registered(cache, primaryNet_, NodeRef{0});
        if (!cache.obtainNonHollowNode(start)) {
            return 0;
        }
        const std::set<std::int64_t> ends = neighbours(start);
        // -1 marks the unexpected case of a start with other than one neighbour.
        return ends.size() == 1 ? *ends.begin() : -1;
    }
    std::int64_t primaryEnd() const { return idOf(primaryNet_, NodeRef{1}); }
    std::int64_t secondaryEnd() const { return idOf(secondaryNet_, NodeRef{1}); }

    TestNetwork primaryNet_;
    TestNetwork secondaryNet_;
};

TEST_F(SecondaryDirectoryTest, NoConfigurationOrOnlyCommentsMeansNone) {
    writeSegments(secondaryNet_, secondaryPath());
    // Without storageconfig.txt there is no secondary directory, and the primary one holds no data
    // here, so streetEnd gives 0.
    EXPECT_FALSE(newCache()->secondarySegmentDir().has_value());
    EXPECT_EQ(streetEnd(*newCache()), 0);
    writeConfig("# secondary_segment_dir=second\n\n");
    EXPECT_FALSE(newCache()->secondarySegmentDir().has_value());
}

TEST_F(SecondaryDirectoryTest, ARelativeDirectoryIsResolvedAgainstTheSegmentDirectory) {
    writeSegments(secondaryNet_, secondaryPath());
    writeConfig(
        "# where the rest lies\nsomething=else\n"
        "  secondary_segment_dir=  second \t\nsecondary_segment_dir=x\n");
    auto cache = newCache();
    ASSERT_TRUE(cache->secondarySegmentDir().has_value());
    EXPECT_EQ(cache->secondarySegmentDir()->getPath(), segments_.path() + "/second");
    EXPECT_EQ(streetEnd(*cache), secondaryEnd());
    // The file name does not depend on the directory it came from.
    EXPECT_EQ(cache->fileAt(tileLon(0), tileLat(0))->fileName(), "E10_N45.rd5");

    // The primary directory comes first.
    writeSegments(primaryNet_);
    // With data in both directories, a new cache reads the street from the primary one.
    EXPECT_EQ(streetEnd(*newCache()), primaryEnd());
    // Unless only the secondary data is wanted.
    EXPECT_EQ(streetEnd(*newCache(nullptr, false, true)), secondaryEnd());
}

TEST_F(SecondaryDirectoryTest, AnAbsoluteDirectoryIsTakenAsItIs) {
    testsupport::TempDirectory elsewhere;
    writeSegments(secondaryNet_, elsewhere.path());
    writeConfig("secondary_segment_dir=" + elsewhere.path() + "\n");
    // A path that is already absolute is used as it is, not joined to the segment directory.
    EXPECT_EQ(streetEnd(*newCache()), secondaryEnd());
}

TEST_F(SecondaryDirectoryTest, AMissingDirectoryIsIgnored) {
    writeSegments(secondaryNet_, secondaryPath());
    writeConfig("secondary_segment_dir=third\n");
    auto cache = newCache();
    // A configured directory that does not exist gives no secondary directory, and the data in
    // "second" is not found.
    EXPECT_FALSE(cache->secondarySegmentDir().has_value());
    EXPECT_EQ(streetEnd(*cache), 0);
}

TEST_F(SecondaryDirectoryTest, ForcedSecondaryDataSkipsThePrimaryDirectory) {
    writeSegments(primaryNet_);
    // Forcing secondary data skips the primary directory even when it has data; without a
    // secondary directory, or with an empty one, the street is not found.
    EXPECT_EQ(streetEnd(*newCache(nullptr, false, true)), 0);
    writeConfig("secondary_segment_dir=second\n");
    EXPECT_EQ(streetEnd(*newCache(nullptr, false, true)), 0);
}

TEST_F(SecondaryDirectoryTest, WithoutASecondaryDirectoryTheWorkingDirectoryIsSearched) {
    testsupport::TempDirectory working;
    writeSegments(secondaryNet_, working.path());
    const std::filesystem::path before = std::filesystem::current_path();
    // The working directory changes for this test and is put back before the expectations.
    std::filesystem::current_path(working.path());
    const std::int64_t found = streetEnd(*newCache());
    const std::int64_t forced = streetEnd(*newCache(nullptr, false, true));
    writeConfig("secondary_segment_dir=second\n");
    const std::int64_t besideSecondary = streetEnd(*newCache());
    std::filesystem::current_path(before);
    EXPECT_EQ(found, secondaryEnd());
    EXPECT_EQ(forced, secondaryEnd());
    // A secondary directory takes the working directory's place.
    EXPECT_EQ(besideSecondary, 0);
}

// ---- hollow nodes and the woven graph ----

TEST_F(NodesCacheTest, HollowNodesAreCompletedInPlace) {
    TestNetwork net;
    const NodeRef a = net.gridNode(tileLon(0), tileLat(0)).elevation(100.0);
    const NodeRef b = net.gridNode(tileLon(1), tileLat(0)).elevation(101.0).tags("barrier=gate");
    const NodeRef c = net.gridNode(tileLon(1, 9000), tileLat(0, 3000)).elevation(102.0);
    net.way(STREET, {a, b, c});
    writeSegments(net);

    auto cache = newCache();
    OsmNode* hollowB = registered(*cache, net, b);
    // Registering b twice gives the same node, and the table holds just that one entry.
    EXPECT_EQ(registered(*cache, net, b), hollowB);
    EXPECT_EQ(cache->nodesMap().nodeTable().size(), 1U);

    OsmNode* start = registered(*cache, net, a);
    ASSERT_TRUE(cache->obtainNonHollowNode(start));
    // The link from a leads to the registered node, still hollow.
    ASSERT_NE(start->firstLink, nullptr);
    // Weaving a's tile reuses the hollow b already registered instead of creating a second node at
    // b's position.
    EXPECT_EQ(start->firstLink->getTarget(start), hollowB);
    EXPECT_TRUE(hollowB->isHollow());
    EXPECT_FALSE(hollowB->nodeTags);

    ASSERT_TRUE(cache->obtainNonHollowNode(hollowB));
    // b's tile is loaded only now; 101.0 is stored as 404, and the gate gives b node tags.
    EXPECT_EQ(hollowB->selev, 404);
    EXPECT_TRUE(hollowB->nodeTags);
    EXPECT_EQ(neighbours(hollowB), (std::set<std::int64_t>{idOf(net, a), idOf(net, c)}));
    // Asking again for a completed node loads nothing more: the count stays at a's and b's tiles.
    EXPECT_TRUE(cache->obtainNonHollowNode(hollowB));
    EXPECT_EQ(cache->loadedTileCount(), 2);
}

// Every link of the graph around the network's nodes, once per end, as
// "from -> to tags geometry" in the link's own direction.
std::vector<std::string> describeGraph(const std::vector<OsmNode*>& nodes) {
    // One line per node with its elevation and tag count, and one per link at each of its ends,
    // with the link's stored direction, tag bytes and geometry bytes.
    std::vector<std::string> lines;
    for (const OsmNode* node : nodes) {
        std::ostringstream nodeLine;
        nodeLine << node->toString() << " elev " << node->selev << " tags " << node->nodeTags.size();
        lines.push_back(nodeLine.str());
        for (const OsmLink* link = node->firstLink; link != nullptr; link = link->getNext(node)) {
            std::ostringstream line;
            line << "  " << link->firstNode->toString() << " -> " << link->secondNode->toString() << " tags";
            for (const util::Byte byte : link->wayTags.span()) {
                line << ' ' << static_cast<int>(byte);
            }
            line << " geometry";
            for (const util::Byte byte : link->geometry.span()) {
                line << ' ' << static_cast<int>(byte);
            }
            lines.push_back(line.str());
        }
    }
    // Sorting makes the comparison independent of the order in which nodes and links were woven.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(NodesCacheTest, TileOrderDoesNotChangeTheGraph) {
    // Random streets over 4 x 3 tiles across the 10 E file edge, with shape
    // points, elevations and node tags.
    std::mt19937 random(20240607);
    // Longitudes start one tile west of 10 E, so the nodes spread over columns -1 to 2 and rows 0
    // to 2, and streets cross the edge between E5_N45 and E10_N45.
    std::uniform_int_distribution<std::int32_t> offset(0, 4 * CELL - 1);
    std::uniform_int_distribution<std::int32_t> row(0, 3 * CELL - 1);
    TestNetwork net;
    std::vector<NodeRef> refs;
    std::set<std::int64_t> used;
    while (refs.size() < 80) {
        const std::int32_t ilon = LON10 - CELL + offset(random);
        const std::int32_t ilat = LAT47_5 + row(random);
        // No two nodes share a position, so each position id names one network node.
        if (!used.insert(OsmPos::idFromPos(ilon, ilat)).second) {
            continue;
        }
        // Each node's elevation is 200 plus its index, so each node's value differs; every ninth
        // node also has a bollard.
        auto builder = net.gridNode(ilon, ilat).elevation(200.0 + refs.size());
        if (refs.size() % 9 == 0) {
            builder.tags("barrier=bollard");
        }
        refs.push_back(builder);
    }
    std::set<std::pair<std::int32_t, std::int32_t>> streets;
    for (std::int32_t i = 1; i < static_cast<std::int32_t>(refs.size()); ++i) {
        for (std::int32_t k = 0; k < 2; ++k) {
            // Each new node is joined to up to two earlier nodes at random; a pair drawn twice
            // gives one street only.
            const std::int32_t j = std::uniform_int_distribution<std::int32_t>(0, i - 1)(random);
            if (!streets.insert({j, i}).second) {
                continue;
            }
            const auto& from = net.at(refs[static_cast<std::size_t>(j)]);
            const auto& to = net.at(refs[static_cast<std::size_t>(i)]);
            std::vector<testsupport::WayPoint> points{refs[static_cast<std::size_t>(j)]};
            // About one street in three has a shape point, offset from the midpoint so it is not
            // on the straight line.
            if ((i + k) % 3 == 0) {
                points.push_back(
                    testsupport::gridShape((from.ilon + to.ilon) / 2 + 77, (from.ilat + to.ilat) / 2 - 55));
            }
            points.push_back(refs[static_cast<std::size_t>(i)]);
            net.way(k == 0 ? "highway=residential" : "highway=track tracktype=grade2", points);
        }
    }
    writeSegments(net);

    std::vector<std::pair<std::int32_t, std::int32_t>> tiles;
    for (std::int32_t r = 0; r < 3; ++r) {
        for (std::int32_t c = -1; c < 3; ++c) {
            tiles.emplace_back(c, r);
        }
    }
    auto graphAfterLoading = [&](const std::vector<std::pair<std::int32_t, std::int32_t>>& order) {
        auto cache = newCache();
        std::vector<OsmNode*> nodes;
        for (const NodeRef ref : refs) {
            nodes.push_back(registered(*cache, net, ref));
        }
        for (const auto& [c, r] : order) {
            // An offset of 0 puts each request at the tile's corner.
            cache->getSegmentFor(tileLon(c, 0), tileLat(r, 0));
        }
        // 4 x 3 tiles are loaded from two files, and every registered node is complete whichever
        // order the tiles arrived in.
        EXPECT_EQ(cache->loadedTileCount(), 12);
        EXPECT_EQ(cache->openFileCount(), 2);
        for (const OsmNode* node : nodes) {
            EXPECT_FALSE(node->isHollow()) << node->toString();
        }
        return describeGraph(nodes);
    };

    const std::vector<std::string> forward = graphAfterLoading(tiles);
    std::reverse(tiles.begin(), tiles.end());
    EXPECT_EQ(graphAfterLoading(tiles), forward);
    std::shuffle(tiles.begin(), tiles.end(), random);
    EXPECT_EQ(graphAfterLoading(tiles), forward);

    // And it is the network that was written: one link per street.
    std::size_t linkLines = 0;
    for (const std::string& line : forward) {
        linkLines += line.starts_with("  ") ? 1 : 0;
    }
    // Each street appears once from each end: two lines per street.
    EXPECT_EQ(linkLines, 2 * streets.size());
}

// ---- one cache after another ----

TEST_F(NodesCacheTest, ANewCacheTakesOverFilesBuffersAndEmptyTiles) {
    TestNetwork net;
    const NodeRef a = net.gridNode(tileLon(0), tileLat(0));
    const NodeRef b = net.gridNode(tileLon(1), tileLat(0));
    net.way(STREET, {a, b});
    writeSegments(net);
    std::filesystem::create_directory(segments_.file("second"));
    writeConfig("secondary_segment_dir=second\n");

    auto first = newCache(nullptr, false, false, 3000);
    // A budget of 3000 gives a memory limit of 2000, two thirds.
    EXPECT_EQ(first->nodesMap().maxMemory, 2000);
    ASSERT_TRUE(first->obtainNonHollowNode(registered(*first, net, a)));
    // A tile with no data still gives a MicroCache, which stays pristine and is counted as loaded.
    codec::MicroCache* emptyTile = first->getSegmentFor(tileLon(5), tileLat(5));
    ASSERT_NE(emptyTile, nullptr);
    EXPECT_TRUE(emptyTile->isPristine());
    EXPECT_EQ(first->getSegmentFor(tileLon(-1), tileLat(0)), nullptr); // E5_N45: missing
    EXPECT_EQ(first->loadedTileCount(), 2);
    // The first cache is not detailed and leaves decoding allowed in the validator.
    EXPECT_FALSE(validator_.decodeForbidden());

    // The open file stays readable after it is gone from the directory, and
    // the missing one stays missing once it exists.
    std::filesystem::remove(segments_.file("E10_N45.rd5"));
    std::filesystem::remove(segments_.file("storageconfig.txt"));
    TestNetwork west;
    west.way(STREET, {west.gridNode(tileLon(-1), tileLat(0)), west.gridNode(tileLon(-1), tileLat(1))});
    writeSegments(west);

    // The new cache takes over the open file and the secondary directory already read. Of the
    // tiles it keeps only the empty one; the woven tile belonged to the old node map.
    auto second = newCache(first.get());
    EXPECT_EQ(second->openFileCount(), 1);
    ASSERT_TRUE(second->secondarySegmentDir().has_value());
    EXPECT_EQ(second->loadedTileCount(), 1); // only the empty tile
    EXPECT_EQ(second->getSegmentFor(tileLon(5), tileLat(5)), emptyTile);
    // The new cache starts with a node map of its own, in which no nodes have been created yet.
    EXPECT_EQ(second->nodesMap().createdNodeCount(), 0U);
    OsmNode* again = registered(*second, net, a);
    ASSERT_TRUE(second->obtainNonHollowNode(again)); // woven anew into the new map
    EXPECT_EQ(neighbours(again), std::set<std::int64_t>{idOf(net, b)});
    EXPECT_GT(second->nodesMap().createdNodeCount(), 0U);
    // The record of the missing file is taken over too, so the new west file is not seen.
    EXPECT_EQ(second->getSegmentFor(tileLon(-1), tileLat(0)), nullptr);
    // The old cache is left without files.
    EXPECT_EQ(first->openFileCount(), 0);
    EXPECT_EQ(first->loadedTileCount(), 0);

    // Another detail level starts with empty rows but keeps the files.
    auto detailed = newCache(second.get(), true);
    EXPECT_TRUE(validator_.decodeForbidden());
    EXPECT_EQ(detailed->loadedTileCount(), 0);
    EXPECT_TRUE(detailed->fileRow(137).empty());
    EXPECT_EQ(detailed->openFileCount(), 1);
    EXPECT_TRUE(detailed->obtainNonHollowNode(registered(*detailed, net, b)));
    EXPECT_EQ(detailed->getSegmentFor(tileLon(-1), tileLat(0)), nullptr);
}

// Slots filled, emptied and filled again, in several files: each counts once,
// and emptying reaches every one, whatever order they were filled in.
TEST_F(NodesCacheTest, SlotsFilledAgainAfterCleaningAreCountedAndEmptiedOnce) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(0), tileLat(0)), net.gridNode(tileLon(1), tileLat(0))});
    writeSegments(net);
    auto cache = newCache();
    codec::MicroCache* empty = cache->getSegmentFor(tileLon(5), tileLat(5));
    ASSERT_NE(empty, nullptr);
    for (int round = 0; round < 3; ++round) {
        EXPECT_NE(cache->getSegmentFor(tileLon(1), tileLat(0)), nullptr);
        EXPECT_NE(cache->getSegmentFor(tileLon(0), tileLat(0)), nullptr);
        // The missing file counts among loaded tiles: a's tile, b's tile and the missing square
        // make 3.
        EXPECT_EQ(cache->getSegmentFor(tileLon(-1), tileLat(0)), nullptr); // a missing file
        EXPECT_EQ(cache->loadedTileCount(), 3) << round;
        // clean(false) empties the woven tiles and keeps the empty one, so one tile remains loaded
        // and stays found at the same address.
        cache->clean(false);
        EXPECT_EQ(cache->loadedTileCount(), 1) << round;
        EXPECT_EQ(cache->getSegmentFor(tileLon(5), tileLat(5)), empty) << "an empty tile stays";
    }
    // clean(true) empties everything, empty tiles included.
    cache->clean(true);
    EXPECT_EQ(cache->loadedTileCount(), 0);
    // Woven tiles filled before the empty one: it stays found where it is.
    EXPECT_NE(cache->getSegmentFor(tileLon(0), tileLat(0)), nullptr);
    // The empty tile is filled again between two woven tiles.
    empty = cache->getSegmentFor(tileLon(5), tileLat(5));
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(cache->getSegmentFor(tileLon(1), tileLat(0)), nullptr);
    EXPECT_EQ(cache->loadedTileCount(), 3);
    // After cleaning, only the empty tile counts; asking for it adds nothing, while reweaving b's
    // tile raises the count to 2.
    cache->clean(false);
    EXPECT_EQ(cache->loadedTileCount(), 1);
    EXPECT_EQ(cache->getSegmentFor(tileLon(5), tileLat(5)), empty);
    EXPECT_EQ(cache->loadedTileCount(), 1);
    EXPECT_NE(cache->getSegmentFor(tileLon(1), tileLat(0)), nullptr);
    EXPECT_EQ(cache->loadedTileCount(), 2);
    cache->clean(true);
    EXPECT_EQ(cache->loadedTileCount(), 0);
}

TEST_F(NodesCacheTest, CleanEmptiesWovenTilesOrAllAndCloseEndsReading) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(0), tileLat(0)), net.gridNode(tileLon(1), tileLat(0))});
    writeSegments(net);
    auto cache = newCache();
    cache->getSegmentFor(tileLon(0), tileLat(0));
    cache->getSegmentFor(tileLon(5), tileLat(5));
    EXPECT_EQ(cache->loadedTileCount(), 2);
    cache->clean(false);
    EXPECT_EQ(cache->loadedTileCount(), 1);
    cache->clean(true);
    EXPECT_EQ(cache->loadedTileCount(), 0);

    // close may be called twice; after it, any read throws a RuntimeException.
    cache->close();
    cache->close();
    EXPECT_THROW(cache->getSegmentFor(tileLon(1), tileLat(0)), jcompat::RuntimeException);
}

// ---- matching waypoints through the cache ----

MatchedWaypoint waypointAt(std::int32_t ilon, std::int32_t ilat) {
    MatchedWaypoint mwp;
    // Only the position is set; matching fills the nearest street, the cross point and the two
    // nodes around it.
    mwp.waypoint = std::make_shared<OsmNode>(ilon, ilat);
    return mwp;
}

TEST_F(NodesCacheTest, MatchingLoadsTheWaypointTilesAndFindsTheStreet) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(0, 1000), tileLat(0)), net.gridNode(tileLon(0, 11000), tileLat(0))});
    net.way(STREET, {net.gridNode(tileLon(3), tileLat(3)), net.gridNode(tileLon(4), tileLat(3))});
    writeSegments(net);

    auto cache = newCache();
    std::vector<MatchedWaypoint> waypoints{waypointAt(tileLon(0, 3000), tileLat(0, 6500)),
                                           waypointAt(tileLon(0, 9000), tileLat(0, 5800))};
    // 250.0 is the search range. Both waypoints lie in the street's tile, so a single tile is
    // loaded.
    EXPECT_TRUE(cache->matchWaypointsToNodes(waypoints, 250.0, nullptr));
    EXPECT_EQ(cache->loadedTileCount(), 1);
    // The cross point is the foot of the perpendicular on the east-west street: the waypoint's
    // longitude at the street's latitude.
    EXPECT_EQ(waypoints[0].crossPoint->ilon, tileLon(0, 3000));
    EXPECT_EQ(waypoints[0].crossPoint->ilat, tileLat(0));
    EXPECT_EQ(waypoints[1].crossPoint->ilon, tileLon(0, 9000));
    EXPECT_EQ(waypoints[0].node1->ilon, tileLon(0, 1000));
    EXPECT_EQ(waypoints[0].node2->ilon, tileLon(0, 11000));
    // For the second waypoint node1 is the eastern end, so node1 and node2 are ordered by the
    // matching direction rather than by the street's stored direction.
    EXPECT_EQ(waypoints[1].node1->ilon, tileLon(0, 11000)); // looking back west
    // The first waypoint keeps two nearest ways.
    EXPECT_EQ(waypoints[0].nearestWays.size(), 2U);

    // The engine keeps its waypoints shared; matching them gives the same.
    std::vector<std::shared_ptr<MatchedWaypoint>> shared{std::make_shared<MatchedWaypoint>(waypointAt(0, 0)),
                                                         std::make_shared<MatchedWaypoint>(waypointAt(0, 0))};
    shared[0]->waypoint = waypoints[0].waypoint;
    shared[1]->waypoint = waypoints[1].waypoint;
    EXPECT_TRUE(newCache()->matchWaypointsToNodes(shared, 250.0, nullptr));
    EXPECT_EQ(shared[0]->crossPoint->ilon, tileLon(0, 3000));
    EXPECT_EQ(shared[1]->node1->ilon, tileLon(0, 11000));
}

TEST_F(NodesCacheTest, MatchingFailsOnAMissingFirstFileAndIsFalseFarFromStreets) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(4), tileLat(0)), net.gridNode(tileLon(5), tileLat(0))});
    writeSegments(net);

    std::vector<MatchedWaypoint> west{waypointAt(tileLon(-2), tileLat(0))};
    // A waypoint whose own file is missing throws, with the file name in the message, instead of
    // returning false.
    try {
        newCache()->matchWaypointsToNodes(west, 250.0, nullptr);
        FAIL() << "a waypoint without a segment file was accepted";
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "datafile E5_N45.rd5 not found");
    }
    std::vector<MatchedWaypoint> pole{waypointAt(LON10, 180000000)};
    try {
        newCache()->matchWaypointsToNodes(pole, 250.0, nullptr);
        FAIL() << "a waypoint at the pole was accepted";
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "datafile E10_N90.rd5 not found");
    }

    // 2 km north of the street: the ring of points around it loads nothing.
    std::vector<MatchedWaypoint> far{waypointAt(tileLon(4), tileLat(0) + 18000)};
    auto cache = newCache();
    EXPECT_FALSE(cache->matchWaypointsToNodes(far, 250.0, nullptr));
    EXPECT_EQ(far[0].crossPoint, nullptr);
    EXPECT_EQ(cache->loadedTileCount(), 9); // its own tile, then 3 x 3 points 2.5 tiles apart

    // The end of a straight leg needs no street.
    std::vector<MatchedWaypoint> straight{waypointAt(tileLon(4), tileLat(0, 6100)), far[0]};
    // A waypoint of kind 3 ends a straight leg: its cross point is the waypoint itself, and the
    // next waypoint, far from any street, is given kind 3 and its own position.
    straight[0].kind = 3;
    straight[1].crossPoint.reset();
    EXPECT_TRUE(newCache()->matchWaypointsToNodes(straight, 250.0, nullptr));
    EXPECT_EQ(straight[0].crossPoint->ilat, tileLat(0, 6100));
    EXPECT_EQ(straight[1].kind, 3);
    EXPECT_EQ(straight[1].crossPoint->ilat, tileLat(0) + 18000);
}

TEST_F(NodesCacheTest, DynamicRangeWidensUntilAStreetIsFound) {
    TestNetwork net;
    net.way(STREET, {net.gridNode(tileLon(0), tileLat(0)), net.gridNode(tileLon(1), tileLat(0))});
    writeSegments(net);
    // 10 km north; the rings also reach west into the missing E5_N45 file,
    // which does not count against the waypoint's own file.
    std::vector<MatchedWaypoint> far{waypointAt(tileLon(0, 8000), tileLat(0) + 90000)};
    auto cache = newCache();
    // A negative range asks for a range that grows ring by ring; 60000 is its magnitude.
    EXPECT_TRUE(cache->matchWaypointsToNodes(far, -60000.0, nullptr));
    EXPECT_EQ(far[0].crossPoint->ilat, tileLat(0));
    // radius holds the distance found in metres; at about 0.11118 m per unit, 90000 units give
    // about 10 km.
    EXPECT_NEAR(far[0].radius, 90000 * 0.11118, 5.0);
    // It stopped at the third ring: fewer points than 19 rings would load.
    EXPECT_LT(cache->loadedTileCount(), 50);
}

TEST_F(NodesCacheTest, RingsPastThePoleAndTheDateLineAreSkipped) {
    TestNetwork net;
    // A street just below 90 N and just west of 180 E, at the last row and column of the data.
    net.way(STREET, {net.gridNode(359990000, 179990000), net.gridNode(359995000, 179990000)});
    writeSegments(net);
    std::vector<MatchedWaypoint> waypoints{waypointAt(359999000, 179999999)};
    auto cache = newCache();
    EXPECT_TRUE(cache->matchWaypointsToNodes(waypoints, -60000.0, nullptr));
    EXPECT_EQ(waypoints[0].crossPoint->ilat, 179990000);
    // All points past the pole or past the date line are skipped, leaving one file in row 179.
    EXPECT_EQ(cache->fileRow(179).size(), 1U);
}

} // namespace
} // namespace ferrow::mapaccess

/*
 * Decodes small hand-built tiles into an OsmNodesMap in two ways and checks that both give the
 * same graph. One way weaves a whole DecodedTile through DirectWeaver. The other fills single
 * hollow nodes from their MicroCache2 records with parseNodeBody. Most tests first register B as a
 * hollow node in the node table, as a search would, and then decode. expectLinkedGraph checks the
 * common outcome: B's elevation, tags and restriction, its links to A and to the hollow outside
 * node E, and the one shape point between A and B. Further tests cover end nodes, the peninsula
 * cut, skipped features, a generated 306-node tile woven earlier into the same map, and look-up by
 * position.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "codec/DataBuffers.h"
#include "codec/MicroCache2.h"
#include "codec/StatCoderContext.h"
#include "jcompat/Exceptions.h"
#include "mapaccess/DecodedTile.h"
#include "mapaccess/DirectWeaver.h"
#include "mapaccess/GeometryDecoder.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/OsmNodesMap.h"
#include "mapaccess/OsmPos.h"
#include "mapaccess/TurnRestriction.h"
#include "testsupport/HandTiles.h"
#include "testsupport/TestTagValidator.h"
#include "testsupport/TileEncoder.h"

// The hand-worked tiles decoded into the graph, by weaving and through node records.
namespace ferrow::mapaccess {
namespace {

namespace hand = testsupport::hand_tiles;
using Bytes = std::vector<util::Byte>;

// Appends the encoder's tile footer to a hand-written body, so the decoders see the tile's total
// length and can end their reads there.
Bytes withFooter(std::span<const util::Byte> body) { return testsupport::TileEncoder::withFooter(body); }

Bytes bytesOf(std::span<const util::Byte> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Walks B's link ring with getNext(node), which picks the next link on this node's side of each
// link. It returns the first link whose far end lies exactly at the given position, or nullptr
// when no link goes there.
OsmLink* linkTo(OsmNode* node, std::int32_t ilon, std::int32_t ilat) {
    for (OsmLink* l = node->firstLink; l != nullptr; l = l->getNext(node)) {
        const OsmNode* target = l->getTarget(node);
        if (target->ilon == ilon && target->ilat == ilat) {
            return l;
        }
    }
    return nullptr;
}

// A lies one unit north of the tile origin and B three units east of it; E is B shifted by the
// encoder's offset for links that leave the tile.
constexpr std::int32_t A_LON = hand::ORIGIN_LON;
constexpr std::int32_t A_LAT = hand::ORIGIN_LAT + 1;
constexpr std::int32_t B_LON = hand::ORIGIN_LON + 3;
constexpr std::int32_t B_LAT = hand::ORIGIN_LAT;
constexpr std::int32_t E_LON = B_LON + hand::EXTERNAL_DLON;
constexpr std::int32_t E_LAT = B_LAT + hand::EXTERNAL_DLAT;

// 306 nodes at pseudo-random places (some at shared positions), every fifth
// and seventh with a link out of the tile, under one way tag set or another.
testsupport::TileContent manyNodeTile() {
    testsupport::TileContent content;
    content.lonIdx = hand::LON_IDX;
    content.latIdx = hand::LAT_IDX;
    content.sharedPositions = true;
    // A fixed-seed linear congruential generator, so every call builds the same 306 nodes.
    // Dropping the low 8 bits before the modulo avoids the short cycles of the low bits.
    std::uint32_t random = 12345;
    const auto next = [&random](std::int32_t bound) {
        random = random * 1103515245U + 12345U;
        return static_cast<std::int32_t>((random >> 8) % static_cast<std::uint32_t>(bound));
    };
    const auto linkOut = [](testsupport::CodedTagSet wayTags) {
        testsupport::TileContent::Link link;
        link.dlon = hand::EXTERNAL_DLON;
        link.wayTags = std::move(wayTags);
        return link;
    };
    for (int i = 0; i < 300; ++i) {
        testsupport::TileContent::Node node;
        // Every third node falls on one of only four longitudes, 0, 100, 200 or 300 east of the
        // origin, which makes long runs of nodes share a longitude. The rest are spread from 2000
        // to 9999 east.
        node.ilon = hand::ORIGIN_LON + (i % 3 == 0 ? 100 * next(4) : 2000 + next(8000));
        node.ilat = hand::ORIGIN_LAT + next(12500);
        if (i % 5 == 0) node.links.push_back(linkOut(hand::wayTagsW()));
        if (i % 7 == 0) node.links.push_back(linkOut(testsupport::CodedTagSet{{{1, 1}}}));
        content.nodes.push_back(node);
        // i = 0, 50, ..., 250 add six duplicates, which gives 300 + 6 = 306 nodes, with two nodes
        // at each of those six positions.
        if (i % 50 == 0) content.nodes.push_back(node); // a second node at the position
    }
    return content;
}

class HandTileDecodeTest : public ::testing::Test {
protected:
    void weave(const Bytes& tile) { weaveInto(map, tile); }
    void weaveInto(OsmNodesMap& target, const Bytes& tile) {
        // The tile is decoded once into a shared DecodedTile. The weaver then links it into the
        // target map, keeping only the way tag sets that filterWayTags lets through for this
        // validator.
        codec::StatCoderContext coder(tile);
        const auto decoded = std::make_shared<DecodedTile>(DecodedTile::decode(
            coder, buffers, hand::LON_IDX, hand::LAT_IDX, 80, static_cast<std::int32_t>(tile.size())));
        DirectWeaver(decoded, target, DirectWeaver::filterWayTags(*decoded, validator), validator, nullptr);
    }

    // The checks shared by both ways of decoding: B and what hangs on it.
    void expectLinkedGraph(OsmNode* b) {
        EXPECT_EQ(b->selev, 20);
        EXPECT_EQ(bytesOf(b->nodeTags), (Bytes{0x26, 0x01}));
        ASSERT_NE(b->firstRestriction, nullptr);
        const TurnRestriction& r = *b->firstRestriction;
        EXPECT_EQ(r.next, nullptr);
        EXPECT_FALSE(r.isPositive);
        EXPECT_EQ(r.exceptions, 1);
        EXPECT_EQ(r.fromLon, A_LON);
        EXPECT_EQ(r.fromLat, A_LAT);
        EXPECT_EQ(r.toLon, E_LON);
        EXPECT_EQ(r.toLat, E_LAT);
        // The restriction forbids going from A through B to E, because the turn is neither
        // positive nor excepted for the flags passed here.
        EXPECT_TRUE(TurnRestriction::isTurnForbidden(b->firstRestriction, A_LON, A_LAT, E_LON, E_LAT, false, false));

        OsmLink* be = linkTo(b, E_LON, E_LAT);
        ASSERT_NE(be, nullptr);
        EXPECT_EQ(be->firstNode, b);
        EXPECT_EQ(bytesOf(be->wayTags), (Bytes{0x1A}));
        EXPECT_TRUE(be->geometry.isNull());
        OsmNode* e = map.get(E_LON, E_LAT);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->isHollow());

        OsmLink* ba = linkTo(b, A_LON, A_LAT);
        ASSERT_NE(ba, nullptr);
        OsmNode* a = ba->getTarget(b);
        // Each link has one stored direction. Here firstNode is A, so walking from B must still
        // find the link through B's own ring.
        EXPECT_EQ(ba->firstNode, a) << "the link runs from A to B";
        EXPECT_EQ(bytesOf(ba->wayTags), (Bytes{0x1A}));
        EXPECT_EQ(bytesOf(ba->geometry.span()), (Bytes{0x02, 0x00, 0x05}));
        EXPECT_EQ(a->selev, 8);
        EXPECT_TRUE(a->nodeTags.isNull());
        GeometryDecoder decoder;
        // Decoding the geometry from A to B yields one intermediate point, one unit east of A,
        // with its own elevation, and ends the list there.
        const OsmTransferNode* point = decoder.decodeGeometry(ba->geometry, a, b, false);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->ilon, A_LON + 1);
        EXPECT_EQ(point->ilat, A_LAT);
        EXPECT_EQ(point->selev, 6);
        EXPECT_EQ(point->next, nullptr);
    }

    codec::DataBuffers buffers;
    testsupport::TestTagValidator validator;
    OsmNodesMap map;
};

TEST_F(HandTileDecodeTest, WeavingCompletesAHollowNodeInPlace) {
    OsmNode* b = map.createNode(B_LON, B_LAT);
    b->setHollow();
    map.put(b);
    weave(withFooter(hand::LINKED_BODY));
    // Once woven, B is full and no longer needs look-up by position. Only the hollow E, which lies
    // outside this tile, stays in the table.
    EXPECT_EQ(map.get(B_LON, B_LAT), nullptr) << "a completed node leaves the node table";
    expectLinkedGraph(b);
    EXPECT_EQ(map.nodeTable().size(), 1U) << "only the hollow target outside";
    // nodeCount rises for each node created in the map: here B and E, while A is not counted.
    EXPECT_EQ(map.nodeCount, 2);
}

TEST_F(HandTileDecodeTest, EndNodesStayInTheNodeTable) {
    OsmNode* b = map.createNode(B_LON, B_LAT);
    b->setHollow();
    map.put(b);
    // A node set as endNode1 is kept in the node table even after weaving completes it.
    map.endNode1 = b;
    weave(withFooter(hand::LINKED_BODY));
    EXPECT_EQ(map.get(B_LON, B_LAT), b);
}

TEST_F(HandTileDecodeTest, PeninsulaCutDropsTheDeadEnd) {
    OsmNode* b = map.createNode(B_LON, B_LAT);
    b->setHollow();
    map.put(b);
    // With cleanupMode 1 the weaver removes A, which is attached to B by a single link and leads
    // nowhere else, but keeps B's link toward E.
    map.cleanupMode = 1;
    weave(withFooter(hand::LINKED_BODY));
    EXPECT_EQ(linkTo(b, A_LON, A_LAT), nullptr) << "A hangs on B by one link and reaches nothing else";
    EXPECT_NE(linkTo(b, E_LON, E_LAT), nullptr);
}

TEST_F(HandTileDecodeTest, NodeRecordsFillNodesLikeWeaving) {
    const Bytes tile = withFooter(hand::LINKED_BODY);
    codec::StatCoderContext coder(tile);
    codec::MicroCache2 cache(coder, buffers, hand::LON_IDX, hand::LAT_IDX, 80, &validator, nullptr,
                             static_cast<std::int32_t>(tile.size()));
    OsmNode* b = map.createNode(B_LON, B_LAT);
    b->setHollow();
    map.put(b);
    // getAndClear positions the cache on B's record by its position id and fails if the tile holds
    // no node there.
    ASSERT_TRUE(cache.getAndClear(b->getIdFromPos()));
    b->parseNodeBody(cache, map, map.byteArrayUnifier());
    EXPECT_EQ(map.get(B_LON, B_LAT), nullptr);

    OsmNode* a = map.get(A_LON, A_LAT);
    // Parsing B's record creates A only as a hollow node in the table. A's own record must be
    // parsed next to complete it.
    ASSERT_NE(a, nullptr) << "B's reverse record made A hollow";
    ASSERT_TRUE(cache.getAndClear(a->getIdFromPos()));
    a->parseNodeBody(cache, map, map.byteArrayUnifier());
    expectLinkedGraph(b);
    // The link that B's record created is reused when A's record is parsed, so both nodes share
    // the same link object and no duplicate link appears.
    EXPECT_EQ(linkTo(a, B_LON, B_LAT), linkTo(b, A_LON, A_LAT)) << "one link object from both ends";
}

TEST_F(HandTileDecodeTest, EmptyRecordGivesANodeWithoutData) {
    // The trivial tile with record size 0 and a node that is only feature 13
    // (0001 011): the decoded tile keeps the node with an empty record.
    testsupport::TileContent content = hand::trivialContent();
    const Bytes tile = withFooter(Bytes{0xFA, 0x43, 0x00, 0x00, 0x00, 0x12, 0x80, 0x68});
    codec::StatCoderContext coder(tile);
    codec::MicroCache2 cache(coder, buffers, hand::LON_IDX, hand::LAT_IDX, 80, &validator, nullptr,
                             static_cast<std::int32_t>(tile.size()));
    // A node that is not registered in the map: parseNodeBody fills it directly from an empty
    // record and leaves it with no elevation and no links.
    OsmNode node(content.nodes[0].ilon, content.nodes[0].ilat);
    node.setHollow();
    ASSERT_TRUE(cache.getAndClear(node.getIdFromPos()));
    node.parseNodeBody(cache, map, map.byteArrayUnifier());
    EXPECT_EQ(node.selev, OsmNode::NO_ELEVATION);
    EXPECT_EQ(node.firstLink, nullptr);
}

TEST_F(HandTileDecodeTest, WeavingSkipsFeature13ByItsLength) {
    testsupport::TileContent content = hand::linkedContent();
    // Gives B an extra feature 13 of length 40 and A an extra feature 9 of length 3. The weaver
    // must step over both by their lengths and still build the same graph.
    content.nodes[1].otherFeatures.push_back(testsupport::TileContent::OtherFeature{13, 40});
    content.nodes[0].otherFeatures.push_back(testsupport::TileContent::OtherFeature{9, 3});
    OsmNode* b = map.createNode(B_LON, B_LAT);
    b->setHollow();
    map.put(b);
    weave(testsupport::TileEncoder::encode(content));
    expectLinkedGraph(b);
}

TEST_F(HandTileDecodeTest, UnknownTileKindCannotFillANode) {
    // A plain MicroCache, rather than a MicroCache2, is a kind of cache parseNodeBody does not
    // accept, so it throws with the cache's kind in the message.
    codec::MicroCache empty;
    OsmNode node(1, 1);
    try {
        node.parseNodeBody(empty, map, map.byteArrayUnifier());
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "unknown cache version: MicroCache");
    }
}

// Many nodes, in runs along a few longitudes and at shared positions, some
// A larger tile woven before into the same map, with its known nodes, cut
// links and hollow ends, leaves no trace in the next weave, with the cut or
// without.
TEST_F(HandTileDecodeTest, AnEarlierLargerTileLeavesNoTraceInTheNextWeave) {
    const testsupport::TileContent large = manyNodeTile();
    // The whole scenario runs once without the peninsula cut and once with it.
    for (const std::int32_t cleanupMode : {0, 1}) {
        SCOPED_TRACE(cleanupMode);
        OsmNodesMap fresh;
        OsmNodesMap used;
        // Its nodes known beforehand, so that the large tile adopts them all.
        for (const testsupport::TileContent::Node& node : large.nodes) {
            // Skips positions already registered, because the six duplicate positions would
            // otherwise register a second hollow node at the same id.
            if (used.get(node.ilon, node.ilat) != nullptr) continue;
            OsmNode* known = used.createNode(node.ilon, node.ilat);
            known->setHollow();
            used.put(known);
        }
        used.cleanupMode = cleanupMode;
        weaveInto(used, testsupport::TileEncoder::encode(large));
        // Checks node 1 rather than node 0, which can have a same-position twin.
        ASSERT_EQ(used.get(large.nodes[1].ilon, large.nodes[1].ilat), nullptr) << "the large tile adopted its nodes";

        std::int32_t counted[2] = {};
        for (OsmNodesMap* target : {&fresh, &used}) {
            target->cleanupMode = cleanupMode;
            OsmNode* b = target->createNode(B_LON, B_LAT);
            b->setHollow();
            target->put(b);
            const std::int32_t before = target->nodeCount;
            weaveInto(*target, withFooter(hand::LINKED_BODY));
            // counted[0] is the growth of the fresh map and counted[1] that of the used map. Equal
            // growth shows that no node left behind by the large tile was reused or
            // double-counted.
            counted[target == &used ? 1 : 0] = target->nodeCount - before;
            EXPECT_EQ(target->get(B_LON, B_LAT), nullptr);
            EXPECT_NE(linkTo(b, E_LON, E_LAT), nullptr);
            EXPECT_EQ(linkTo(b, A_LON, A_LAT) == nullptr, cleanupMode == 1) << "the peninsula cut takes A";
            EXPECT_EQ(b->selev, 20);
            EXPECT_EQ(bytesOf(b->nodeTags), (Bytes{0x26, 0x01}));
            ASSERT_NE(b->firstRestriction, nullptr);
            EXPECT_EQ(b->firstRestriction->next, nullptr);
        }
        EXPECT_EQ(counted[1], counted[0]);
    }
}

// with links out of the tile under one way tag set or two: the look-up by
// position gives exactly the nodes there, in index order, with their links'
// tag set, wherever it is asked, inside the tile's box or beyond it.
TEST_F(HandTileDecodeTest, NodesAtAPositionInAManyNodeTile) {
    const testsupport::TileContent content = manyNodeTile();
    const Bytes bytes = testsupport::TileEncoder::encode(content);
    codec::StatCoderContext coder(bytes);
    const DecodedTile tile =
        DecodedTile::decode(coder, buffers, hand::LON_IDX, hand::LAT_IDX, 80, static_cast<std::int32_t>(bytes.size()));
    // The decoded tile holds one longitude per node, duplicates included, and exactly the two way
    // tag sets used by links leaving the tile.
    ASSERT_EQ(tile.lons.size(), content.nodes.size());
    ASSERT_EQ(tile.wayTagSets.size(), 2U);

    const auto expectNodesAt = [&tile](std::int32_t ilon, std::int32_t ilat) {
        std::vector<std::int32_t> expected;
        for (std::size_t n = 0; n < tile.lons.size(); ++n) {
            if (tile.lons[n] == ilon && tile.lats[n] == ilat) expected.push_back(static_cast<std::int32_t>(n));
        }
        std::vector<std::int32_t> found;
        // nodesAt must agree with a linear scan: the same node indices in the same ascending
        // order, each with the id of the position that was asked for and the node's own tag set
        // for outgoing links.
        for (const DecodedTile::Position& position : tile.nodesAt(ilon, ilat)) {
            EXPECT_EQ(position.id, OsmPos::idFromPos(ilon, ilat));
            EXPECT_EQ(position.linkOutTagSet, tile.nodes[static_cast<std::size_t>(position.node)].linkOutTagSet);
            found.push_back(position.node);
        }
        EXPECT_EQ(found, expected) << ilon << " " << ilat;
    };
    std::set<std::int32_t> linkOutTagSets;
    for (std::size_t n = 0; n < tile.lons.size(); ++n) {
        linkOutTagSets.insert(tile.nodes[n].linkOutTagSet);
        expectNodesAt(tile.lons[n], tile.lats[n]);
        // Also asks one unit north and one unit east of every node, where usually nothing lies, so
        // that near misses return an empty result.
        expectNodesAt(tile.lons[n], tile.lats[n] + 1);
        expectNodesAt(tile.lons[n] + 1, tile.lats[n]);
    }
    // Nodes linked under neither, one or both tag sets give four distinct values; i divisible by
    // 35 gives both.
    EXPECT_EQ(linkOutTagSets.size(), 4U) << "none, either set, and both";
    // Longitudes just west of the tile, at its start, inside it, at its last unit and one past its
    // end, all at the origin latitude.
    for (const std::int32_t dlon : {-1, 0, 3, 9999, 12499, 12500}) {
        expectNodesAt(hand::ORIGIN_LON + dlon, hand::ORIGIN_LAT);
    }
}

} // namespace
} // namespace ferrow::mapaccess

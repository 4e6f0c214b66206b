/*
 * Tests for map nodes and the links between them: node identity, id and text are derived from the
 * grid position, and distances are rounded metres never below one. Links live in per-node chains
 * that are walked with getNext from the node at hand, so one link object sits in the chains of
 * both its end nodes. Linking by position creates hollow nodes in an OsmNodesMap, and the hollow
 * node object itself serves as the link. The tests also cover unlinking at either end, vanish, and
 * link holders kept per direction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "jcompat/Exceptions.h"
#include "mapaccess/OsmLinkHolder.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/OsmNodesMap.h"
#include "mapaccess/OsmPos.h"
#include "util/CheapRuler.h"

namespace ferrow::mapaccess {
namespace {

// Copies the listed bytes through a vector into a ByteArray, so each test owns distinct tag and
// geometry arrays that isSameAs can compare against.
util::ByteArray bytes(std::initializer_list<util::Byte> values) {
    return util::ByteArray::copyOf(std::vector<util::Byte>(values));
}

// The targets of a node's links in chain order.
std::vector<const OsmNode*> targetsOf(const OsmNode& node) {
    std::vector<const OsmNode*> targets;
    // A link keeps a separate successor for each of its ends, so the walk must pass the node whose
    // chain it is following. Without that node, getNext could not tell which successor to return.
    for (const OsmLink* l = node.firstLink; l != nullptr; l = l->getNext(&node)) {
        targets.push_back(l->getTarget(&node));
    }
    return targets;
}

// Concrete subclass with no members, so the tests have OsmLinkHolder instances to hang on a link.
class Holder final : public OsmLinkHolder {};

TEST(OsmNodeTest, IdentityIsThePosition) {
    OsmNode a(188000000, 140000000);
    OsmNode b(188000000, 140000000);
    OsmNode c(188000001, 140000000);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
    // The hash is the plain sum of the two grid coordinates.
    EXPECT_EQ(a.hashCode(), 188000000 + 140000000);
    EXPECT_EQ(a.getIdFromPos(), (std::int64_t{188000000} << 32) | 140000000);
    EXPECT_EQ(OsmNode(a.getIdFromPos()).ilon, 188000000);
    // The text shifts each coordinate to signed degrees-times-a-million, so 188000000 - 180000000
    // = 8000000 and 140000000 - 90000000 = 50000000.
    EXPECT_EQ(a.toString(), "n_8000000_50000000");
    // Positions west or south of zero give negative parts: 179500000 - 180000000 = -500000.
    EXPECT_EQ(OsmNode(179500000, 89000000).toString(), "n_-500000_-1000000");
    EXPECT_EQ(a.getSElev(), OsmNode::NO_ELEVATION);
    a.selev = 10;
    // An selev of 10 reads back as 2.5, which is 10 / 4.
    EXPECT_DOUBLE_EQ(a.getElev(), 2.5);
}

TEST(OsmNodeTest, DistanceIsRoundedAndAtLeastOne) {
    OsmNode a(188000000, 140000000);
    // Two identical positions are zero metres apart, but the distance is raised to 1.
    EXPECT_EQ(a.calcDistance(OsmNode(188000000, 140000000)), 1);
    // 1000 grid units of latitude at 50 degrees north: ky ~ 0.1112 m per unit.
    const std::int32_t d = a.calcDistance(OsmNode(188000000, 140001000));
    EXPECT_EQ(d, 111);
    // Distance is symmetric in its two nodes.
    EXPECT_EQ(d, OsmNode(188000000, 140001000).calcDistance(a));

    // Rounded half up, as the ruler's metres floored after adding a half,
    // from under a metre to across the globe.
    std::uint32_t random = 7;
    for (int i = 0; i < 100000; ++i) {
        // Linear congruential step on an unsigned value, which wraps modulo 2^32, so every run
        // draws the same sequence from seed 7.
        random = random * 1103515245U + 12345U;
        // The top five bits, taken modulo 31, give an exponent from 0 to 30, so the ranges span
        // every scale.
        const std::int32_t reach = 1 << ((random >> 27) % 31); // 1 to 2^30 grid units
        random = random * 1103515245U + 12345U;
        const auto dlon = static_cast<std::int32_t>(random % static_cast<std::uint32_t>(reach));
        random = random * 1103515245U + 12345U;
        // The latitude offset is capped at 50000000, which keeps lat2 at or below 110000000.
        const auto dlat = static_cast<std::int32_t>(random % static_cast<std::uint32_t>(std::min(reach, 50000000)));
        const std::int32_t lon2 = 10000000 + dlon;
        const std::int32_t lat2 = 60000000 + dlat;
        const double floored = std::floor(util::CheapRuler::distance(10000000, 60000000, lon2, lat2) + 0.5);
        // The reference applies the same floor of one metre as the method under test.
        const std::int32_t expected = floored < 1.0 ? 1 : static_cast<std::int32_t>(floored);
        // The offsets are printed on failure so the failing pair can be replayed.
        ASSERT_EQ(OsmPos::roundedDistance(10000000, 60000000, lon2, lat2), expected) << dlon << " " << dlat;
    }
}

TEST(OsmNodeTest, LinkByPositionCreatesAHollowNodeThatIsItsOwnLink) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(1000, 2000);
    const util::ByteArray tags = bytes({0x11});
    const util::ByteArray geometry = bytes({2, 2, 0});
    // Adding a forward link to a position that is not yet in the map creates a hollow node there.
    // That node is stored as the link itself, from a at its first end to itself at its second.
    a->addLink(1010, 2000, tags, geometry, map, false);

    OsmNode* b = map.get(1010, 2000);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isHollow());
    EXPECT_EQ(a->firstLink, b) << "the new node object is the link";
    EXPECT_EQ(b->firstLink, b);
    EXPECT_EQ(b->firstNode, a);
    EXPECT_EQ(b->secondNode, b);
    EXPECT_TRUE(b->wayTags.isSameAs(tags));
    EXPECT_TRUE(b->geometry.isSameAs(geometry));
    EXPECT_EQ(targetsOf(*a), std::vector<const OsmNode*>{b});
    EXPECT_EQ(targetsOf(*b), std::vector<const OsmNode*>{a});
    EXPECT_FALSE(b->isReverse(a));
    // Seen from b, the link runs against its stored direction.
    EXPECT_TRUE(b->isReverse(b));
}

TEST(OsmNodeTest, LinkToOwnPositionAddsNothing) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(1000, 2000);
    const util::ByteArray tags = bytes({1});
    a->addLink(1000, 2000, tags, LinkGeometry(), map, false);
    EXPECT_EQ(a->firstLink, nullptr);
    // The node table stays empty, so adding a link to a node's own position registers no hollow
    // node either.
    EXPECT_TRUE(map.nodeTable().empty());
}

TEST(OsmNodeTest, SecondForwardRecordMakesASecondLinkAndReverseRecordsReuse) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(1000, 2000);
    const util::ByteArray first = bytes({1});
    const util::ByteArray second = bytes({2});
    a->addLink(1010, 2000, first, LinkGeometry(), map, false);
    // A second forward record to the same position adds a new link rather than reusing the first.
    // It is put at the head of a's chain.
    a->addLink(1010, 2000, second, LinkGeometry(), map, false);
    OsmNode* b = map.get(1010, 2000);
    ASSERT_EQ(targetsOf(*a).size(), 2U);
    EXPECT_TRUE(a->firstLink->wayTags.isSameAs(second));
    EXPECT_TRUE(a->firstLink->getNext(a)->wayTags.isSameAs(first));

    // A reverse record from b reuses the first link it finds towards a.
    b->selev = 0;
    const util::ByteArray reverseTags = bytes({9});
    // The reverse record finds the existing link towards a, so b's chain keeps its two links and
    // no third is made.
    b->addLink(1000, 2000, reverseTags, LinkGeometry(), map, true);
    EXPECT_EQ(targetsOf(*b).size(), 2U);
    EXPECT_TRUE(a->firstLink->wayTags.isSameAs(second)) << "a reverse record leaves the tags";
}

TEST(OsmNodeTest, ReverseFirstThenForwardFillsTheSameLink) {
    OsmNodesMap map;
    OsmNode* b = map.createNode(1010, 2000);
    const util::ByteArray reverseTags = bytes({7});
    // A reverse record made first creates a hollow a with a link that carries no tags. The link is
    // stored from a's end, since the way runs from a to b.
    b->addLink(1000, 2000, reverseTags, LinkGeometry(), map, true);
    OsmNode* a = map.get(1000, 2000);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->firstLink->wayTags.isNull());
    EXPECT_EQ(a->firstLink->firstNode, a);

    a->selev = 0;
    const util::ByteArray tags = bytes({3});
    const util::ByteArray geometry = bytes({4, 4, 0});
    a->addLink(1010, 2000, tags, geometry, map, false);
    ASSERT_EQ(targetsOf(*a).size(), 1U);
    EXPECT_TRUE(a->firstLink->wayTags.isSameAs(tags));
    // The later forward record from a fills that same link object instead of making a second one.
    EXPECT_EQ(a->firstLink, b->firstLink);
}

TEST(OsmNodeTest, AddingTheHeadLinkAgainFails) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(0, 0);
    OsmNode* b = map.createNode(5, 0);
    OsmLink* link = map.createLink();
    a->addLink(link, false, b);
    try {
        // The link that already heads a's chain is added again, which must throw.
        a->addLink(link, false, b);
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "UUUUPS");
    }
}

TEST(OsmNodeTest, UnlinkFromBothEndsReleasesTagsAndGeometry) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(0, 0);
    OsmNode* b = map.createNode(5, 0);
    OsmNode* c = map.createNode(9, 0);
    OsmLink* ab = map.createLink();
    OsmLink* ac = map.createLink();
    a->addLink(ab, false, b);
    a->addLink(ac, false, c);
    const util::ByteArray tags = bytes({1});
    ab->wayTags = tags;
    const util::ByteArray geometry = bytes({2, 2, 0});
    ab->geometry = geometry;

    // Unlinking at one end only removes the link from that end's chain. The tags and geometry stay
    // until the other end releases it as well.
    a->unlinkLink(ab);
    EXPECT_EQ(targetsOf(*a), std::vector<const OsmNode*>{c});
    EXPECT_EQ(targetsOf(*b), std::vector<const OsmNode*>{a}) << "still in b's chain, pointing back at a";
    EXPECT_FALSE(ab->wayTags.isNull());
    b->unlinkLink(ab);
    EXPECT_EQ(b->firstLink, nullptr);
    EXPECT_TRUE(ab->isLinkUnused());
    EXPECT_TRUE(ab->wayTags.isNull());
    EXPECT_TRUE(ab->geometry.isNull());
    // Once a link is released at both ends, unlinking it again from either node throws.
    EXPECT_THROW(b->unlinkLink(ab), jcompat::IllegalArgumentException);
    try {
        a->unlinkLink(ab);
        FAIL() << "released at both ends";
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "internal error: setNext: unknown source");
    }
}

// A node linked to count others at (i, 0), i = 1 .. count, over links of
// their own that alternate in direction, so that the hub sits at both kinds
// of end: link i - 1 runs towards the hub where i is even (firstEven) or odd.
struct Hub {
    // Each new link is put at the head of the hub's chain, so the chain lists the others from last
    // to first. The second argument to addLink picks the stored direction.
    Hub(int count, bool firstEven) : hub(map.createNode(0, 0)) {
        for (int i = 1; i <= count; ++i) {
            others.push_back(map.createNode(i, 0));
            links.push_back(map.createLink());
            hub->addLink(links.back(), (i % 2 == 0) == firstEven, others.back());
        }
    }
    OsmNodesMap map;
    OsmNode* hub;
    std::vector<OsmNode*> others;
    std::vector<OsmLink*> links;
};

TEST(OsmNodeTest, UnlinkInTheMiddleOfAChain) {
    Hub h(4, true);
    OsmNode* hub = h.hub;
    const std::vector<OsmNode*>& others = h.others;
    const std::vector<OsmLink*>& links = h.links;
    hub->unlinkLink(links[1]);
    hub->unlinkLink(links[2]);
    // After links 1 and 2 are removed from the middle, the head (link 3) and the tail (link 0) are
    // still joined in order.
    EXPECT_EQ(targetsOf(*hub), (std::vector<const OsmNode*>{others[3], others[0]}));
}

TEST(OsmNodeTest, UnlinkAtTheHeadAndTheTailOfAChainKeepsTheRestInOrder) {
    Hub h(5, false);
    OsmNode* hub = h.hub;
    const std::vector<OsmNode*>& others = h.others;
    const std::vector<OsmLink*>& links = h.links;
    hub->unlinkLink(links[4]); // the head, stored from the far end
    EXPECT_EQ(hub->firstLink, links[3]);
    // These checks show that only the hub's end was released, while the far node's end of the link
    // is untouched.
    EXPECT_EQ(links[4]->firstNode, nullptr) << "the way from this end is gone";
    EXPECT_EQ(links[4]->secondNode, hub);
    EXPECT_EQ(links[4]->nextAtSecond, nullptr);
    hub->unlinkLink(links[0]); // the tail
    EXPECT_EQ(targetsOf(*hub), (std::vector<const OsmNode*>{others[3], others[2], others[1]}));
    hub->unlinkLink(links[3]); // the head, stored from this end
    EXPECT_EQ(links[3]->firstNode, hub);
    EXPECT_EQ(links[3]->secondNode, nullptr);
    EXPECT_EQ(links[3]->nextAtFirst, nullptr);
    EXPECT_EQ(targetsOf(*hub), (std::vector<const OsmNode*>{others[2], others[1]}));
    // Unlinking at the hub leaves the far node's own chain as it was.
    EXPECT_EQ(targetsOf(*others[0]), std::vector<const OsmNode*>{hub}) << "the far end keeps its record";
}

TEST(OsmNodeTest, VanishKeepsLinksToHollowNodes) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(0, 0);
    a->selev = 0;
    const util::ByteArray tags = bytes({1});
    a->addLink(10, 0, tags, LinkGeometry(), map, false); // hollow b
    OsmNode* c = map.createNode(20, 0);
    c->selev = 0;
    OsmLink* ac = map.createLink();
    a->addLink(ac, false, c);

    OsmNode* b = map.get(10, 0);
    // Vanishing a hollow node leaves its chain intact.
    b->vanish();
    EXPECT_EQ(targetsOf(*b).size(), 1U) << "a hollow node keeps its links";

    // When a node with an elevation vanishes, its links to other such nodes are removed at both
    // ends. Its link to the hollow b stays.
    a->vanish();
    EXPECT_EQ(targetsOf(*a), std::vector<const OsmNode*>{b});
    EXPECT_EQ(c->firstLink, nullptr);
    EXPECT_TRUE(ac->isLinkUnused());
}

TEST(OsmNodeTest, LinkHoldersPerDirection) {
    OsmNodesMap map;
    OsmNode* a = map.createNode(0, 0);
    OsmNode* b = map.createNode(5, 0);
    OsmLink* link = map.createLink();
    a->addLink(link, false, b);
    Holder first;
    Holder second;
    Holder back;
    // Holders are kept per end, and the newest one is put at the head, so for a the order is
    // second, then first.
    link->addLinkHolder(&first, a);
    link->addLinkHolder(&second, a);
    link->addLinkHolder(&back, b);
    EXPECT_EQ(link->getFirstLinkHolder(a), &second);
    EXPECT_EQ(second.getNextForLink(), &first);
    EXPECT_EQ(link->getFirstLinkHolder(b), &back);

    OsmNode stranger(99, 99);
    OsmLink loose;
    try {
        // Asking for holders from a node that is not an end of the link throws.
        loose.getFirstLinkHolder(&stranger);
        FAIL();
    } catch (const jcompat::IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "internal error: getFirstLinkHolder: unknown source");
    }
}

} // namespace
} // namespace ferrow::mapaccess

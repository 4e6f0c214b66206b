#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "jcompat/Exceptions.h"
#include "mapaccess/OsmLinkHolder.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/OsmNodesMap.h"
#include "mapaccess/SearchGraph.h"

namespace ferrow::mapaccess {
namespace {

class Holder final : public OsmLinkHolder {};

using Links = std::vector<const OsmLink*>;

Links chainOf(const SearchGraph& graph, const OsmNode* node) {
    Links links;
    for (const OsmLink* link : graph.chain(node)) links.push_back(link);
    return links;
}

std::vector<const OsmLinkHolder*> holdersOf(const SearchGraph& graph, const OsmLink* link, const OsmNode* from) {
    std::vector<const OsmLinkHolder*> holders;
    for (const OsmLinkHolder* h = graph.holders(link, from); h != nullptr; h = h->getNextForLink()) {
        holders.push_back(h);
    }
    return holders;
}

// A small graph woven by hand:
//
//        B
//      / |
//  l4 /  | l2 (coded B -> C)
//    /   |
//   A ---C--- D
//     l1   l3      (coded C -> A and C -> D)
//
// Every link is prepended to both chains, so C's chain is l3, l2, l1 (head,
// middle, tail), A's is l4, l1, B's is l4, l2 and D's is l3. C is the first
// end of l1 and l3 and the second end of l2.
struct Star {
    Star()
        : c(map.createNode(1000, 1000)),
          a(map.createNode(990, 1000)),
          b(map.createNode(1000, 1010)),
          d(map.createNode(1010, 1000)),
          l1(map.createLink()),
          l2(map.createLink()),
          l3(map.createLink()),
          l4(map.createLink()) {
        c->addLink(l1, false, a);
        c->addLink(l2, true, b);
        c->addLink(l3, false, d);
        a->addLink(l4, false, b);
    }

    // A node's chain as the links' names, e.g. "l3 l2 l1".
    std::string names(const OsmNode* node) const {
        std::string out;
        for (const OsmLink* link : chainOf(graph, node)) {
            if (!out.empty()) out += ' ';
            out += link == l1 ? "l1" : link == l2 ? "l2" : link == l3 ? "l3" : link == l4 ? "l4" : "?";
        }
        return out;
    }

    OsmNodesMap map;
    SearchGraph graph = map.graph();
    OsmNode* c;
    OsmNode* a;
    OsmNode* b;
    OsmNode* d;
    OsmLink* l1;
    OsmLink* l2;
    OsmLink* l3;
    OsmLink* l4;
};

class SearchGraphTest : public ::testing::Test, protected Star {};

TEST_F(SearchGraphTest, ChainsListLinksNewestFirst) {
    EXPECT_EQ(chainOf(graph, c), (Links{l3, l2, l1}));
    EXPECT_EQ(names(a), "l4 l1");
    EXPECT_EQ(names(b), "l4 l2");
    EXPECT_EQ(names(d), "l3");
    EXPECT_FALSE(graph.chain(c).empty());
    EXPECT_EQ(graph.chain(c).front(), l3);
    EXPECT_TRUE(graph.hasLinks(d));

    OsmNode* lonely = map.createNode(2000, 2000);
    EXPECT_TRUE(graph.chain(lonely).empty());
    EXPECT_TRUE(chainOf(graph, lonely).empty());
    EXPECT_FALSE(graph.hasLinks(lonely));
}

TEST(SearchGraphReleaseTest, ReleaseAtANodeTakesTheLinkOutOfThatChainOnlyAtAnyPosition) {
    struct Case {
        const char* name;
        OsmNode* Star::*node;
        OsmLink* Star::*link;
        // The chains of C, A, B and D after the release.
        const char* c;
        const char* a;
        const char* b;
        const char* d;
    };
    const Case cases[] = {
        {"head of C, C first end", &Star::c, &Star::l3, "l2 l1", "l4 l1", "l4 l2", "l3"},
        {"middle of C, C second end", &Star::c, &Star::l2, "l3 l1", "l4 l1", "l4 l2", "l3"},
        {"tail of C, C first end", &Star::c, &Star::l1, "l3 l2", "l4 l1", "l4 l2", "l3"},
        {"tail of A, A second end", &Star::a, &Star::l1, "l3 l2 l1", "l4", "l4 l2", "l3"},
        {"head of A, A first end", &Star::a, &Star::l4, "l3 l2 l1", "l1", "l4 l2", "l3"},
        {"head of B, B second end", &Star::b, &Star::l4, "l3 l2 l1", "l4 l1", "l2", "l3"},
        {"tail of B, B first end", &Star::b, &Star::l2, "l3 l2 l1", "l4 l1", "l4", "l3"},
        {"only link of D, D second end", &Star::d, &Star::l3, "l3 l2 l1", "l4 l1", "l4 l2", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Star g;
        g.graph.release(g.*test.node, g.*test.link);
        EXPECT_EQ(g.names(g.c), test.c);
        EXPECT_EQ(g.names(g.a), test.a);
        EXPECT_EQ(g.names(g.b), test.b);
        EXPECT_EQ(g.names(g.d), test.d);
        // Released at one end only: still in use, taken from the other end alone.
        EXPECT_FALSE(g.graph.isUnused(g.*test.link));
        EXPECT_FALSE(g.graph.isBidirectional(g.*test.link));
        EXPECT_FALSE(g.graph.isUsableFrom(g.*test.link, g.*test.node));
    }
}

TEST_F(SearchGraphTest, ReleasesInTurnEmptyAChainAndFreeLinksReleasedAtBothEnds) {
    graph.release(c, l2); // middle
    EXPECT_EQ(names(c), "l3 l1");
    graph.release(c, l3); // head
    EXPECT_EQ(names(c), "l1");
    graph.release(b, l2);
    EXPECT_EQ(names(b), "l4");
    EXPECT_TRUE(graph.isUnused(l2));
    EXPECT_FALSE(graph.isUsableFrom(l2, b));
    EXPECT_FALSE(graph.isUsableFrom(l2, c));
    EXPECT_TRUE(graph.hasLinks(c));
    graph.release(c, l1); // the last
    EXPECT_TRUE(chainOf(graph, c).empty());
    EXPECT_FALSE(graph.hasLinks(c));
    EXPECT_EQ(names(a), "l4 l1");
    EXPECT_EQ(names(d), "l3");
    EXPECT_TRUE(graph.hasLinks(d));
    graph.release(d, l3);
    EXPECT_FALSE(graph.hasLinks(d));
    EXPECT_TRUE(graph.isUnused(l3));
    EXPECT_FALSE(graph.isUnused(l1));
}

TEST_F(SearchGraphTest, TargetAndDirectionFromBothEnds) {
    // l1 and l3 are coded from C, l2 towards it.
    EXPECT_EQ(graph.target(l1, c), a);
    EXPECT_EQ(graph.target(l1, a), c);
    EXPECT_FALSE(graph.isReverse(l1, c));
    EXPECT_TRUE(graph.isReverse(l1, a));
    EXPECT_EQ(graph.target(l2, c), b);
    EXPECT_EQ(graph.target(l2, b), c);
    EXPECT_TRUE(graph.isReverse(l2, c));
    EXPECT_FALSE(graph.isReverse(l2, b));
    for (const OsmLink* link : {l1, l2, l3, l4}) {
        EXPECT_TRUE(graph.isBidirectional(link));
        EXPECT_FALSE(graph.isUnused(link));
    }
    EXPECT_TRUE(graph.isUsableFrom(l1, c));
    EXPECT_TRUE(graph.isUsableFrom(l1, a));
    EXPECT_TRUE(graph.isUsableFrom(l2, c));
    EXPECT_TRUE(graph.isUsableFrom(l2, b));
    // The statics answer alike without a graph (the pricing asks them so).
    EXPECT_EQ(SearchGraph::target(l3, c), d);
    EXPECT_TRUE(SearchGraph::isReverse(l3, d));
}

TEST(SearchGraphReleaseTest, TargetAndDirectionFromTheEndLeftAfterARelease) {
    struct Case {
        const char* name;
        OsmLink* Star::*link;
        OsmNode* Star::*released;
        OsmNode* Star::*left;
        OsmNode* Star::*target; // from the end left
        bool reverse;           // from the end left
    };
    const Case cases[] = {
        {"l1 (C -> A) at its first end", &Star::l1, &Star::c, &Star::a, &Star::c, true},
        {"l1 (C -> A) at its second end", &Star::l1, &Star::a, &Star::c, &Star::a, false},
        {"l2 (B -> C) at its second end", &Star::l2, &Star::c, &Star::b, &Star::c, false},
        {"l2 (B -> C) at its first end", &Star::l2, &Star::b, &Star::c, &Star::b, true},
        {"l3 (C -> D) at its second end", &Star::l3, &Star::d, &Star::c, &Star::d, false},
        {"l4 (A -> B) at its first end", &Star::l4, &Star::a, &Star::b, &Star::a, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Star g;
        OsmLink* link = g.*test.link;
        g.graph.release(g.*test.released, link);
        EXPECT_EQ(g.graph.target(link, g.*test.left), g.*test.target);
        EXPECT_EQ(g.graph.isReverse(link, g.*test.left), test.reverse);
        EXPECT_TRUE(g.graph.isUsableFrom(link, g.*test.left));
        EXPECT_FALSE(g.graph.isUsableFrom(link, g.*test.released));
    }
}

TEST_F(SearchGraphTest, HoldersPerDirectionStayApartUntilAReleaseClearsThoseAtItsEnd) {
    using Holders = std::vector<const OsmLinkHolder*>;
    Holder h1;
    Holder h2;
    Holder h3;
    Holder h4;
    Holder h5;
    graph.addHolder(l1, &h1, c);
    graph.addHolder(l1, &h2, a);
    graph.addHolder(l1, &h3, c);
    graph.addHolder(l2, &h4, c); // C is l2's second end
    graph.addHolder(l2, &h5, b);
    EXPECT_EQ(holdersOf(graph, l1, c), (Holders{&h3, &h1}));
    EXPECT_EQ(holdersOf(graph, l1, a), (Holders{&h2}));
    EXPECT_EQ(holdersOf(graph, l2, c), (Holders{&h4}));
    EXPECT_EQ(holdersOf(graph, l2, b), (Holders{&h5}));
    EXPECT_EQ(graph.holders(l3, c), nullptr);
    EXPECT_EQ(graph.holders(l3, d), nullptr);

    // At l1's first end: what came from A stays, C is no end to ask from.
    graph.release(c, l1);
    EXPECT_EQ(holdersOf(graph, l1, a), (Holders{&h2}));
    EXPECT_THROW(graph.holders(l1, c), jcompat::IllegalArgumentException);
    // At l2's second end, alike.
    graph.release(c, l2);
    EXPECT_EQ(holdersOf(graph, l2, b), (Holders{&h5}));
    EXPECT_THROW(graph.holders(l2, c), jcompat::IllegalArgumentException);
    // The end left takes more, newest first.
    Holder h6;
    graph.addHolder(l1, &h6, a);
    EXPECT_EQ(holdersOf(graph, l1, a), (Holders{&h6, &h2}));
}

TEST_F(SearchGraphTest, AStartLinkLeadsFromNowhereToItsNodeOutsideEveryChain) {
    OsmLink* start = graph.startLink(c);
    EXPECT_EQ(graph.target(start, nullptr), c);
    EXPECT_FALSE(graph.isReverse(start, nullptr));
    EXPECT_TRUE(graph.isUsableFrom(start, nullptr));
    EXPECT_FALSE(graph.isBidirectional(start));
    EXPECT_FALSE(graph.isUnused(start));
    EXPECT_EQ(chainOf(graph, c), (Links{l3, l2, l1}));
    Holder first;
    Holder second;
    graph.addHolder(start, &first, nullptr);
    graph.addHolder(start, &second, nullptr);
    EXPECT_EQ(holdersOf(graph, start, nullptr), (std::vector<const OsmLinkHolder*>{&second, &first}));
}

// Node V with links to woven X and Y and to hollow H; X and Y are also
// linked to each other.
struct Vanishing {
    Vanishing()
        : v(map.createNode(0, 0)),
          x(map.createNode(10, 0)),
          h(map.createNode(0, 10)),
          y(map.createNode(-10, 0)),
          m1(map.createLink()),
          m2(map.createLink()),
          m3(map.createLink()),
          m4(map.createLink()) {
        h->setHollow();
        v->addLink(m1, false, x);
        v->addLink(m2, true, h);
        v->addLink(m3, false, y);
        x->addLink(m4, false, y);
    }
    OsmNodesMap map;
    SearchGraph graph = map.graph();
    OsmNode* v;
    OsmNode* x;
    OsmNode* h;
    OsmNode* y;
    OsmLink* m1;
    OsmLink* m2;
    OsmLink* m3;
    OsmLink* m4;
};

TEST(SearchGraphVanishTest, VanishKeepsOnlyTheLinksToHollowNodes) {
    Vanishing g;
    ASSERT_EQ(chainOf(g.graph, g.v), (Links{g.m3, g.m2, g.m1}));
    EXPECT_TRUE(g.graph.isHollow(g.h));
    EXPECT_FALSE(g.graph.isHollow(g.v));
    g.graph.vanish(g.v);
    EXPECT_EQ(chainOf(g.graph, g.v), (Links{g.m2}));
    EXPECT_EQ(chainOf(g.graph, g.h), (Links{g.m2}));
    EXPECT_EQ(chainOf(g.graph, g.x), (Links{g.m4}));
    EXPECT_EQ(chainOf(g.graph, g.y), (Links{g.m4}));
    EXPECT_TRUE(g.graph.isUnused(g.m1));
    EXPECT_TRUE(g.graph.isUnused(g.m3));
    EXPECT_TRUE(g.graph.isBidirectional(g.m2));
    EXPECT_EQ(g.graph.target(g.m2, g.v), g.h);
    EXPECT_TRUE(g.graph.hasLinks(g.v));
}

TEST(SearchGraphVanishTest, VanishAfterAReleaseAtTheFarEndAndOfAHollowNode) {
    Vanishing g;
    g.graph.release(g.x, g.m1); // m1 is left usable from V only
    EXPECT_EQ(chainOf(g.graph, g.x), (Links{g.m4}));
    g.graph.vanish(g.v);
    EXPECT_EQ(chainOf(g.graph, g.v), (Links{g.m2}));
    EXPECT_TRUE(g.graph.isUnused(g.m1));
    EXPECT_EQ(chainOf(g.graph, g.x), (Links{g.m4}));

    // A hollow node keeps all its links.
    g.graph.vanish(g.h);
    EXPECT_EQ(chainOf(g.graph, g.h), (Links{g.m2}));
    EXPECT_EQ(chainOf(g.graph, g.v), (Links{g.m2}));
    EXPECT_FALSE(g.graph.isUnused(g.m2));
}

} // namespace
} // namespace ferrow::mapaccess

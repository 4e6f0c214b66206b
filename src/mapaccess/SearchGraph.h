#pragma once

#include <cstddef>
#include <iterator>

#include "mapaccess/OsmLink.h"
#include "mapaccess/OsmLinkHolder.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/OsmNodesMap.h"
#include "util/Prefetch.h"

namespace ferrow::mapaccess {

// The graph as one search sees it: what it walks (a node's chain, where a
// link leads), what it writes (the paths queued per link and direction, the
// release of links it is done with) and the nodes it drops. The search reads
// and changes the graph through this view only, so that what it writes can
// move out of the nodes and links into state the search's node map owns,
// without touching the search. Weaving builds the graph directly.
//
// A light value: a handle on the search's node map. Everything is inline and
// costs what the fields read directly cost.
class SearchGraph {
public:
    // Views no graph until one is assigned.
    SearchGraph() = default;
    explicit SearchGraph(OsmNodesMap& map) noexcept : map_(&map) {}

    // The links of a node's chain, newest first, as a range for a
    // range-based for: `for (OsmLink* link : graph.chain(node))`. The next
    // link is read when the loop steps on: the body may add links at the
    // head (the walk does not see them), or release links other than the
    // one it was given (releasing that one cuts the walk's thread there).
    class Chain {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = OsmLink*;
            using difference_type = std::ptrdiff_t;
            using pointer = OsmLink* const*;
            using reference = OsmLink*;

            Iterator() = default;
            Iterator(OsmLink* link, const OsmNode* node) noexcept : link_(link), node_(node) {}
            OsmLink* operator*() const noexcept { return link_; }
            Iterator& operator++() noexcept {
                link_ = link_->getNext(node_);
                return *this;
            }
            Iterator operator++(int) noexcept {
                Iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const Iterator& other) const noexcept { return link_ == other.link_; }
            bool operator==(std::default_sentinel_t) const noexcept { return link_ == nullptr; }

        private:
            OsmLink* link_ = nullptr;
            const OsmNode* node_ = nullptr;
        };

        explicit Chain(const OsmNode* node) noexcept : node_(node) {}
        Iterator begin() const noexcept { return Iterator(node_->firstLink, node_); }
        static std::default_sentinel_t end() noexcept { return {}; }
        bool empty() const noexcept { return node_->firstLink == nullptr; }
        // The head of the chain; the chain must not be empty.
        OsmLink* front() const noexcept { return node_->firstLink; }

    private:
        const OsmNode* node_;
    };

    Chain chain(const OsmNode* node) const noexcept { return Chain(node); }

    // The node at the other end of link, seen from `from` (null from a start
    // link's empty end). Static, like isReverse: the pricing asks both of
    // links that no search graph holds (a straight leg's line), and from an
    // end where the link is still chained they need nothing but the link.
    static OsmNode* target(const OsmLink* link, const OsmNode* from) noexcept { return link->getTarget(from); }
    // Whether travel away from `from` runs against the link's coded direction.
    static bool isReverse(const OsmLink* link, const OsmNode* from) noexcept { return link->isReverse(from); }

    // Whether node still has a link the search has not released there.
    bool hasLinks(const OsmNode* node) const noexcept { return node->hasLinks(); }
    // Whether node is known by position only: its tile is not woven yet.
    bool isHollow(const OsmNode* node) const noexcept { return node->isHollow(); }

    // Not released at either end: the link can still be taken from both.
    bool isBidirectional(const OsmLink* link) const noexcept {
        return (link->firstNode != nullptr) & (link->secondNode != nullptr);
    }
    // Whether the link still leads away from source (it was not released
    // there, nor at both ends).
    bool isUsableFrom(const OsmLink* link, const OsmNode* source) const noexcept {
        return ((link->secondNode != nullptr) & (link->secondNode != source)) |
               ((link->firstNode != nullptr) & (link->firstNode != source));
    }
    // Released at both ends: nothing reaches the link through a chain.
    bool isUnused(const OsmLink* link) const noexcept { return link->isLinkUnused(); }

    // The head of the paths queued on link for travel away from `from`
    // (null: a start link's empty end).
    OsmLinkHolder* holders(const OsmLink* link, const OsmNode* from) const { return link->getFirstLinkHolder(from); }
    // Queues holder at the head of those for travel away from `from`.
    void addHolder(OsmLink* link, OsmLinkHolder* holder, const OsmNode* from) { link->addLinkHolder(holder, from); }

    // A link that leads from nowhere to node, in no chain: where a search
    // starts. Its holders from nowhere are the start paths.
    OsmLink* startLink(OsmNode* node) {
        OsmLink* link = map_->createLink();
        link->secondNode = node;
        return link;
    }

    // Releases link at node: it leaves node's chain and its paths queued
    // from node; travel from there over it is done with.
    void release(OsmNode* node, OsmLink* link) { node->unlinkLink(link); }
    // Releases every link of node to a woven neighbour at both ends; links to
    // hollow nodes stay (the tile woven later finds them). A hollow node
    // keeps its links.
    void vanish(OsmNode* node) { node->vanish(); }

    // Asks for what taking a path over link reads of it first: its ends and
    // chain, then its queued paths.
    void prefetchLink(const OsmLink* link) const noexcept {
        util::prefetch(&link->firstNode);
        util::prefetch(&link->holdersFromFirst);
    }
    // Asks for the head of node's chain (the node itself must have arrived).
    void prefetchChain(const OsmNode* node) const noexcept { util::prefetch(node->firstLink); }

private:
    OsmNodesMap* map_ = nullptr;
};

inline SearchGraph OsmNodesMap::graph() noexcept { return SearchGraph(*this); }

} // namespace ferrow::mapaccess

/*
 * Implements the node map: the position-keyed node table, the lazily made tag unifier, handing
 * released graph objects back to their pools, the memory allowance and the peninsula cut. reclaim
 * first pins nodes that half-released links still point at, then frees unlinked, unregistered
 * nodes with their restrictions, then links released at both ends, marking each so a later pass
 * skips it. minVisitIdInSubtree walks depth-first with an explicit stack of CutFrame values;
 * enterCut gives each node its visit id, and a link down to a child is cut when nothing below it
 * reaches back above the parent.
 */
#include "mapaccess/OsmNodesMap.h"

#include <algorithm>

namespace ferrow::mapaccess {

OsmNodesMap::OsmNodesMap() = default;

OsmNodesMap::~OsmNodesMap() {
    // Reports freed storage only when keepGeometry actually kept some coded points.
    if (!parsedGeometry_.empty()) LinkGeometry::noteStorageFreed();
}

util::ByteArrayUnifier& OsmNodesMap::byteArrayUnifier() {
    // Made on first use with UNIFIER_SLOTS slots, so a search that parses no node on its own never
    // allocates it.
    if (unifier_ == nullptr) unifier_ = std::make_unique<util::ByteArrayUnifier>(UNIFIER_SLOTS);
    return *unifier_;
}

OsmNode* OsmNodesMap::get(std::int32_t ilon, std::int32_t ilat) const {
    return nodeTable_.find(OsmPos::idFromPos(ilon, ilat));
}

OsmNode* OsmNodesMap::put(OsmNode* node) { return nodeTable_.put(node->getIdFromPos(), node); }

void OsmNodesMap::remove(const OsmNode* node) { nodeTable_.erase(node->getIdFromPos()); }

bool OsmNodesMap::isEndNode(const OsmNode* node) const noexcept {
    return (endNode1 != nullptr && endNode1->equals(*node)) || (endNode2 != nullptr && endNode2->equals(*node));
}

void OsmNodesMap::removeUnlessEndNode(const OsmNode* node) {
    if (!isEndNode(node)) {
        remove(node);
    }
}

std::size_t OsmNodesMap::reclaim(std::vector<const void*>& pinned) {
    // A link released at one end only still refers to the node there, which
    // no longer has the link in its chain: that node stays. (Only a node
    // without links could go: pinning the others would only grow the list.)
    const auto pinLoneEnd = [&pinned](const OsmLink& link) {
        // Exactly one end is null: the link was released at one end only.
        if ((link.firstNode == nullptr) != (link.secondNode == nullptr)) {
            const OsmNode* end = link.firstNode != nullptr ? link.firstNode : link.secondNode;
            if (end->firstLink == nullptr) pinned.push_back(end);
        }
    };
    links_.forEachGivenOut([&](const OsmLink* link) { pinLoneEnd(*link); });
    nodes_.forEachGivenOut([&](const OsmNode* node) { pinLoneEnd(*node); });
    // Sorted so that isPinned can use a binary search.
    std::sort(pinned.begin(), pinned.end());
    const auto isPinned = [&pinned](const void* object) {
        return std::binary_search(pinned.begin(), pinned.end(), object);
    };

    std::size_t reclaimed = 0;
    std::size_t live = 0;
    nodes_.forEachGivenOut([&](OsmNode* node) {
        // Already handed back by an earlier reclaim.
        if (node->visitId == RECLAIMED_VISIT_ID) return;
        // The node's own link sits at a different address than the node, so queued paths may pin
        // it under either pointer; both are checked.
        if (node->firstLink != nullptr || !node->isLinkUnused() || isPinned(node) ||
            isPinned(static_cast<const OsmLink*>(node)) || get(node->ilon, node->ilat) == node) {
            ++live;
            return;
        }
        // A freed node's turn restrictions go back to their pool with it.
        for (TurnRestriction* restriction = node->firstRestriction; restriction != nullptr;) {
            TurnRestriction* next = restriction->next;
            restrictions_.release(restriction);
            restriction = next;
        }
        node->visitId = RECLAIMED_VISIT_ID;
        nodes_.release(node);
        ++reclaimed;
    });
    links_.forEachGivenOut([&](OsmLink* link) {
        if (isReclaimed(*link) || !link->isLinkUnused() || isPinned(link)) return;
        // A link pointing at itself marks it as reclaimed; isReclaimed tests exactly this.
        link->nextAtFirst = link;
        links_.release(link);
    });
    createdSinceReclaim_ = 0;
    // For example, 400000 live nodes put the next reclaim 100000 creations away; 100000 live nodes
    // give 25000, so the first threshold (65536 by default) applies.
    reclaimAfter_ = std::max(firstReclaimAfter_, live / RECLAIM_SHARE);
    reclaimedNodes_ += reclaimed;
    return reclaimed;
}

bool OsmNodesMap::growMemoryAllowance(std::int64_t need) noexcept {
    if (need + 2000000 > memoryAllowance) {
        // With need 5000000 and maxMemory 6000000, the allowance becomes 6000000, which covers
        // need + 100000. While maxMemory is still 0, the allowance drops to 0.
        memoryAllowance = std::min(need + 2000000, maxMemory);
    }
    return memoryAllowance >= need + 100000;
}

OsmNodesMap::CutFrame OsmNodesMap::enterCut(OsmNode* source, OsmNode* node) {
    // A node of the current batch (visit id 1) takes baseId; any other node takes the next fresh
    // id, counting up from lastVisitId.
    const std::int32_t result = node->visitId == 1 ? baseId : lastVisitId++;
    node->visitId = result;
    ++nodeCount;
    return CutFrame{source, node, node->firstLink, nullptr, nullptr, 0, result};
}

std::int32_t OsmNodesMap::minVisitIdInSubtree(OsmNode* source, OsmNode* node) {
    // The node being walked is in frame; the ones it was reached from wait on
    // the stack, each with the link down to its child.
    cutStack_.clear();
    CutFrame frame = enterCut(source, node);
    for (;;) {
        bool descended = false;
        while (frame.next != nullptr) {
            OsmLink* link = frame.next;
            frame.next = link->getNext(frame.node);
            OsmNode* target = link->getTarget(frame.node);
            // Skips missing ends, the node this one was reached from, and hollow nodes, whose
            // tiles are not woven yet.
            if (target == nullptr || target == frame.source || target->isHollow()) {
                continue;
            }
            const std::int32_t visitId = target->visitId;
            if (visitId == 0) {
                frame.descendedLink = link;
                frame.child = target;
                // Remembers the count before the child's subtree, so that cutting it restores the
                // count.
                frame.savedNodeCount = nodeCount;
                cutStack_.push_back(frame);
                frame = enterCut(frame.node, target);
                descended = true;
                break;
            }
            if (visitId == 1) {
                frame.result = std::min(frame.result, baseId);
            } else if (visitId >= baseId) {
                // A node visited earlier in this cut closes a cycle. Mode 2 counts it as reaching
                // the batch, so a part with a cycle is kept.
                frame.result = std::min(frame.result, cleanupMode == 2 ? baseId : visitId);
            }
        }
        if (descended) continue;
        const std::int32_t returned = frame.result;
        if (cutStack_.empty()) return returned;
        frame = cutStack_.back();
        cutStack_.pop_back();
        // For example, with the parent at 1003 and the child subtree's minimum at 1004, the link
        // is cut; a minimum of 1001 keeps it.
        if (returned > frame.node->visitId) {
            // Nothing behind this link reaches back: cut it off.
            nodeCount = frame.savedNodeCount;
            if (cutLog != nullptr) cutLog->push_back(frame.descendedLink);
            // Unlinking at both ends leaves the link released at both, so reclaim can free it.
            frame.node->unlinkLink(frame.descendedLink);
            frame.child->unlinkLink(frame.descendedLink);
        }
        frame.result = std::min(frame.result, returned);
        frame.descendedLink = nullptr;
    }
}

} // namespace ferrow::mapaccess

/*
 * Builds and takes apart one node's part of the link graph. parseNodeBody reads a node record from
 * a tile: its turn restrictions, elevation and tags, then one record per link. Each link record
 * goes through addLink, which reuses an existing link to the same coordinates or creates a hollow
 * target node. unlinkBehindHead and vanish take links out of the chains. Each chain is followed
 * through nextAtFirst or nextAtSecond, depending on which end of the link this node is.
 */
#include "mapaccess/OsmNode.h"

#include "codec/MicroCache.h"
#include "codec/MicroCache2.h"
#include "jcompat/Exceptions.h"
#include "mapaccess/OsmNodesMap.h"
#include "mapaccess/TurnRestriction.h"

namespace ferrow::mapaccess {

std::string OsmNode::toString() const {
    return "n_" + std::to_string(ilon - 180000000) + "_" + std::to_string(ilat - 90000000);
}

void OsmNode::throwLinkHeadsChain() { throw jcompat::IllegalArgumentException("UUUUPS"); }

void OsmNode::throwIllegalArgument(const char* message) { throw jcompat::IllegalArgumentException(message); }

void OsmNode::addLink(std::int32_t linkLon, std::int32_t linkLat, util::ByteArrayRef linkTags,
                      LinkGeometry linkGeometry, OsmNodesMap& nodesMap, bool reverse, const LinkShape* linkShape) {
    // A link back to the node's own coordinates is dropped.
    if (linkLon == ilon && linkLat == ilat) {
        return;
    }
    OsmNode* target = nullptr;
    OsmLink* link = nullptr;
    for (OsmLink* l = firstLink; l != nullptr; l = l->getNext(this)) {
        OsmNode* t = l->getTarget(this);
        if (t != nullptr && t->ilon == linkLon && t->ilat == linkLat) {
            target = t;
            // A link that carries way tags already, or that was stored from the
            // other end, is not reused for a forward record.
            if (reverse || (l->wayTags.isNull() && (l->firstNode == this || l->firstNode == nullptr))) {
                link = l;
                break;
            }
        }
    }
    // If the target is in the chain but no link could be reused, link stays null and a new link is
    // made further down.
    if (target == nullptr) {
        target = nodesMap.get(linkLon, linkLat);
        if (target == nullptr) {
            target = nodesMap.createNode(linkLon, linkLat);
            target->setHollow();
            nodesMap.put(target);
            // A node converts to an OsmLink here, so the new hollow node's own link part serves as
            // the link to it.
            link = target;
            addLink(link, reverse, target);
        }
    }
    if (link == nullptr) {
        link = nodesMap.createLink();
        addLink(link, reverse, target);
    }
    // Only forward records set tags, geometry and shape; a reverse record only joins the two
    // chains.
    if (!reverse) {
        link->wayTags = linkTags;
        link->geometry = linkGeometry;
        link->shape = linkShape != nullptr ? *linkShape : LinkShape{};
    }
}

void OsmNode::unlinkBehindHead(const OsmLink* link, OsmLink* next) {
    // Finds the link that comes before link in this node's chain and points it past link to next;
    // if link is not found, nothing changes.
    for (OsmLink* l = firstLink; l != nullptr;) {
        if (l->firstNode == this || l->firstNode == nullptr) {
            if (l->secondNode == nullptr || l->secondNode == this) {
                throwIllegalArgument("unlinkLink: unknown source");
            }
            if (l->nextAtFirst == link) {
                l->nextAtFirst = next;
                return;
            }
            l = l->nextAtFirst;
        } else {
            if (l->nextAtSecond == link) {
                l->nextAtSecond = next;
                return;
            }
            l = l->nextAtSecond;
        }
    }
}

void OsmNode::vanish() {
    if (isHollow()) {
        return;
    }
    OsmLink* l = firstLink;
    while (l != nullptr) {
        OsmNode* target = l->getTarget(this);
        // Read before unlinking, since unlinking rewrites the next fields.
        OsmLink* next = l->getNext(this);
        // Links to hollow nodes are kept, so those nodes stay reachable.
        if (target != nullptr && !target->isHollow()) {
            unlinkLink(l);
            if (!l->isLinkUnused()) {
                target->unlinkLink(l);
            }
        }
        l = next;
    }
}

void OsmNode::addTurnRestriction(TurnRestriction* restriction) noexcept {
    restriction->next = firstRestriction;
    firstRestriction = restriction;
}

void OsmNode::parseNodeBody(codec::MicroCache& tile, OsmNodesMap& nodesMap, util::IByteArrayUnifier& unifier) {
    if (dynamic_cast<codec::MicroCache2*>(&tile) == nullptr) {
        throw jcompat::IllegalArgumentException("unknown cache version: " + tile.describe());
    }
    // An empty node's record is empty: reading on would take the next node's bytes.
    if (!tile.hasMoreData()) {
        selev = NO_ELEVATION;
        nodesMap.removeUnlessEndNode(this);
        return;
    }
    // Each turn restriction follows a true flag; a false flag ends the list.
    while (tile.readBoolean()) {
        TurnRestriction* restriction = nodesMap.createTurnRestriction();
        restriction->exceptions = tile.readShort();
        restriction->isPositive = tile.readBoolean();
        restriction->fromLon = tile.readInt();
        restriction->fromLat = tile.readInt();
        restriction->toLon = tile.readInt();
        restriction->toLat = tile.readInt();
        addTurnRestriction(restriction);
    }
    selev = tile.readShort();
    const std::int32_t tagLength = tile.readVarLengthUnsigned();
    nodeTags = tagLength == 0 ? util::ByteArrayRef() : nodesMap.keepTags(tile.readUnified(tagLength, unifier));

    while (tile.hasMoreData()) {
        const std::int32_t size = tile.readVarLengthUnsigned();
        // The size is widened as unsigned, so a large value cannot make end negative.
        const std::int64_t end = static_cast<std::int64_t>(tile.getPosition()) + static_cast<std::uint32_t>(size);
        const std::int32_t dlon = tile.readSignedVarLength();
        const std::int32_t dlat = tile.readSignedVarLength();
        const auto mode = static_cast<std::uint32_t>(tile.readVarLengthUnsigned());
        const bool reverse = (mode & 1U) != 0;
        // Bit 0 marks a reverse record and the other bits give the tag byte count; for example,
        // mode 7 means reverse with 3 tag bytes.
        const auto tagCount = static_cast<std::int32_t>(mode >> 1);
        const util::ByteArrayRef linkTags =
            tagCount > 0 ? nodesMap.keepTags(tile.readUnified(tagCount, unifier)) : util::ByteArrayRef();
        const LinkGeometry linkGeometry = nodesMap.keepGeometry(tile.readCopy(end - tile.getPosition()));
        // The offsets are added as unsigned numbers, so the sum wraps instead of overflowing a
        // signed int.
        addLink(static_cast<std::int32_t>(static_cast<std::uint32_t>(ilon) + static_cast<std::uint32_t>(dlon)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(ilat) + static_cast<std::uint32_t>(dlat)),
                linkTags, linkGeometry, nodesMap, reverse);
    }
    nodesMap.removeUnlessEndNode(this);
}

} // namespace ferrow::mapaccess

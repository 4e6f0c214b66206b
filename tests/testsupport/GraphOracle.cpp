/*
 * Loads a decoded tile into an OsmNodesMap with a direct loop, and prints the resulting graph as
 * stable text lines. plainWeave first resolves each tile node to an existing or new map node. It
 * then walks the nodes in order, taking each node's turn restrictions and links from running
 * cursors into the tile's flat arrays, and finally either counts linked nodes or runs the map's
 * subtree pass. describe numbers nodes breadth-first, seeding with the given roots and then the
 * map's table sorted by key, and writes one line per node and one per link.
 */
#include "testsupport/GraphOracle.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <sstream>
#include <utility>

#include "mapaccess/OsmNode.h"
#include "mapaccess/TurnRestriction.h"

namespace ferrow::testsupport {

using mapaccess::DecodedTile;
using mapaccess::LinkShape;
using mapaccess::OsmLink;
using mapaccess::OsmNode;
using mapaccess::OsmNodesMap;
using mapaccess::TurnRestriction;

void plainWeave(const DecodedTile& tile, const std::vector<expressions::FilteredTagSet>& wayTags, OsmNodesMap& map) {
    map.keepGraphData(tile.graphData());
    std::vector<OsmNode*> nodes(tile.lons.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        // A node already in the map is marked with visitId 1 and passed to removeUnlessEndNode; a
        // position not yet there gets a new node.
        nodes[n] = map.get(tile.lons[n], tile.lats[n]);
        if (nodes[n] != nullptr) {
            nodes[n]->visitId = 1;
            map.removeUnlessEndNode(nodes[n]);
        } else {
            nodes[n] = map.createNode(tile.lons[n], tile.lats[n]);
        }
    }
    std::size_t restriction = 0;
    std::size_t index = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        OsmNode& node = *nodes[n];
        // restrictionsEnd and linksEnd are cumulative ends: each node takes the entries from where
        // the previous node stopped, which is why the cursors live outside the loop.
        for (; restriction < tile.nodes[n].restrictionsEnd; ++restriction) {
            const DecodedTile::Restriction& r = tile.restrictions[restriction];
            TurnRestriction* made = map.createTurnRestriction();
            *made = TurnRestriction{nullptr, r.fromLon, r.fromLat, r.toLon, r.toLat, r.exceptions, r.positive};
            node.addTurnRestriction(made);
        }
        node.selev = tile.nodeData[n].elevation;
        node.nodeTags = tile.tagsOf(tile.nodeData[n]);
        for (; index < tile.nodes[n].linksEnd; ++index) {
            const DecodedTile::Link& link = tile.links[index];
            const expressions::FilteredTagSet& tags = wayTags[static_cast<std::size_t>(link.wayTagSet)];
            // Links whose tag set has accessType 0 are left out entirely.
            if (tags.accessType == 0) continue;
            // A negative target marks a link to a node outside the tile: it is added by target
            // coordinates from linkEnds, with a shape only if present, and the node gets visitId
            // 1.
            if (link.target < 0) {
                const DecodedTile::LinkEnd& end = tile.linkEnds[index];
                const LinkShape shape = tile.shapeOf(link);
                node.addLink(end.targetLon, end.targetLat, tags.tags, link.geometry, map, end.reverse,
                             shape.present() ? &shape : nullptr);
                node.visitId = 1;
                continue;
            }
            OsmNode& target = *nodes[static_cast<std::size_t>(link.target)];
            // The node's or the target's own link storage is used while isLinkUnused reports it;
            // only otherwise does the map allocate a new link.
            OsmLink* woven = node.isLinkUnused() ? &node : target.isLinkUnused() ? &target : map.createLink();
            woven->wayTags = tags.tags;
            woven->geometry = link.geometry;
            woven->shape = tile.shapeOf(link);
            node.addLink(woven, false, &target);
        }
    }
    if (map.cleanupMode == 0) {
        // In cleanupMode 0, only the nodes that got at least one link are counted, and the
        // function stops.
        for (const OsmNode* node : nodes) map.nodeCount += node->firstLink != nullptr ? 1 : 0;
        return;
    }
    // baseId takes the current lastVisitId, which then advances; the subtree pass starts from each
    // linked node marked 1 above.
    map.baseId = map.lastVisitId++;
    for (OsmNode* node : nodes) {
        if (node->firstLink != nullptr && node->visitId == 1) map.minVisitIdInSubtree(nullptr, node);
    }
}

std::string bytesText(std::span<const util::Byte> bytes) {
    std::string text;
    // Each byte becomes a space followed by its decimal value; an empty span gives an empty
    // string.
    for (const util::Byte byte : bytes) text += ' ' + std::to_string(byte);
    return text;
}

std::vector<std::string> describe(OsmNodesMap& map, const std::vector<OsmNode*>& roots) {
    std::map<const OsmNode*, std::size_t> number;
    std::deque<OsmNode*> open;
    const auto reach = [&](OsmNode* node) {
        // reach numbers a node on first sight, in order of discovery, and queues it; later calls
        // return the same number.
        const auto [at, fresh] = number.emplace(node, number.size());
        if (fresh) open.push_back(node);
        return at->second;
    };
    for (OsmNode* root : roots) reach(root);
    std::vector<std::pair<std::int64_t, OsmNode*>> table;
    for (const auto& entry : map.nodeTable()) table.push_back(entry);
    // Sorting by key makes the numbering independent of the table's iteration order.
    std::sort(table.begin(), table.end());
    for (const auto& entry : table) reach(entry.second);

    std::vector<std::string> lines{"counted " + std::to_string(map.nodeCount)};
    while (!open.empty()) {
        OsmNode* node = open.front();
        open.pop_front();
        std::ostringstream line;
        // "in table" shows whether a lookup by the node's position returns this very node.
        line << '#' << number[node] << ' ' << node->toString() << " elev " << node->selev << " tags"
             << bytesText(node->nodeTags) << (map.get(node->ilon, node->ilat) == node ? " in table" : "");
        for (const TurnRestriction* r = node->firstRestriction; r != nullptr; r = r->next) {
            line << " | " << r->toString() << " except " << r->exceptions;
        }
        lines.push_back(line.str());
        for (OsmLink* link = node->firstLink; link != nullptr; link = link->getNext(node)) {
            std::ostringstream linkLine;
            // Link targets reached for the first time are numbered and queued here, so nodes
            // reachable only through links are described too.
            linkLine << "  -> #" << reach(link->getTarget(node)) << (link->isReverse(node) ? " backwards" : "")
                     << " tags" << bytesText(link->wayTags) << " points" << bytesText(link->geometry.span())
                     << " shape " << link->shape.pointCount << '/' << link->shape.lastDistance;
            lines.push_back(linkLine.str());
        }
    }
    return lines;
}

} // namespace ferrow::testsupport

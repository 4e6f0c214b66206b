#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codec/WaypointMatcher.h"
#include "expressions/TagValueValidator.h"
#include "mapaccess/DecodedTile.h"

namespace ferrow::mapaccess {

class OsmLink;
class OsmNode;
class OsmNodesMap;

// Weaves a decoded tile straight into the graph: nodes, turn restrictions and
// links with their tags and geometry, joined to the hollow nodes that links
// of neighbouring tiles created in the node map. Afterwards the map's
// peninsula cut runs over the tile's nodes (unless its cleanup mode is 0).
//
// A tile node found in the node table is completed in place and leaves the
// table (unless it is an end node of the search); the others are created new,
// outside the table, reachable through their links only.
//
// Where only the tile and the profile's choice of ways decide the cut (the
// known nodes are all ones with links out of the tile, and none is an end
// node), the tile keeps what the cut left, and later weaves under the same
// choice leave out what leads nowhere instead of walking the tile again.
class DirectWeaver {
public:
    // The tile's way tag sets as the search's profile sees them (in the order
    // of tile.wayTagSets) and the plan of every link of a way it keeps.
    struct WayChoice {
        // The graph keeps them: its links point at the tag sets.
        std::shared_ptr<const std::vector<expressions::FilteredTagSet>> wayTags;
        // Null where the tile keeps none for the profile: weaving works it out.
        const DecodedTile::WeavePlan* plan = nullptr;
    };
    // The choice kept by the tile for the validator's filter identity, or
    // worked out anew. The plan is valid while the tile is.
    [[nodiscard]] static WayChoice filterWayTags(const DecodedTile& tile, expressions::TagValueValidator& wayValidator);

    // Links whose way tag set the profile drops (access type 0) are left out.
    // With a waypoint matcher, the matcher is also fed the tile's usable ways,
    // with the validator's start-way check of this very run.
    // The node map keeps the tile's shape points: its links' shapes point
    // into them.
    DirectWeaver(std::shared_ptr<const DecodedTile> tile, OsmNodesMap& hollowNodes, WayChoice ways,
                 expressions::TagValueValidator& wayValidator, codec::WaypointMatcher* waypointMatcher);
    DirectWeaver(const DirectWeaver&) = delete;
    DirectWeaver& operator=(const DirectWeaver&) = delete;

private:
    // Tile node n, which the map knew already, with the node's linkOutTagSet.
    struct KnownNode {
        std::int32_t n;
        std::int32_t linkOutTagSet;
        OsmNode* known;
    };
    void adoptKnownNodes();
    void adoptKnown(const KnownNode& tileNode);
    // Weaves what the plan holds, in the order the tile body gives it; with
    // record, notes the woven link of each link inside the tile.
    void weave(const DecodedTile::WeavePlan& plan, bool record);
    // Writes the slots of the plan's nodes up to word wordsEnd of planNodes.
    void createNodes(std::span<const std::uint64_t> planNodes, std::size_t wordsEnd);
    // Elevation and tags.
    static void fill(OsmNode& tileNode, const DecodedTile& tile, const DecodedTile::NodeData& data);
    void addRestrictions(OsmNode& tileNode, std::size_t n);
    // The plan's links in order, each after the nodes it joins are made.
    void weaveLinks(const DecodedTile::WeavePlan& plan, bool record);
    // A link out of the tile, joined to the node map's node at its far end.
    void weaveLinkOut(std::size_t index);
    bool isWoven(std::int32_t wayTagSet) const noexcept;
    // Whether the known node leaves the cut to the tile alone.
    bool leavesCutToTile(const KnownNode& tileNode) const;
    bool hasWovenLinkOut(const KnownNode& tileNode) const;
    void cut(bool record);
    void startBatchFromMemo();
    void nodesForCut();
    // What the cut just run left, or nothing where a link out of the tile
    // ends at a node position of the tile (a link to it may have been cut).
    std::optional<DecodedTile::CutMemo> memoOfCut(std::int32_t countedNodes);
    std::vector<bool> reachedAfterCut() const;
    void feedMatcher(codec::WaypointMatcher& matcher, expressions::TagValueValidator& wayValidator) const;

    const DecodedTile* tile_;
    OsmNodesMap* nodesMap_;
    std::span<const expressions::FilteredTagSet> wayTags_;
    // Per tile node its graph node, where written (see the constructor).
    std::unique_ptr<OsmNode*[]> nodeSlots_;
    std::span<OsmNode*> nodes_;
    // The tile nodes the map knew already, in tile order.
    std::vector<KnownNode> known_;
    // The plan of every link of a way kept, where the tile keeps none.
    DecodedTile::WeavePlan ownPlan_;
    // Whether the tile and the profile's choice of ways alone decide the cut.
    bool cutDecidedByTile_ = true;
    // With a cut memo: the visit id of this batch, which every tile node
    // takes as it is woven; else 0.
    std::int32_t memoBatch_ = 0;
    // While weaving: the words of plan nodes whose slots are written, and
    // the first known node not yet written.
    std::size_t madeWords_ = 0;
    const KnownNode* nextKnown_ = nullptr;
    std::vector<std::uint64_t> wovenTagSets_;
    // While a memo is made: the link woven for each tile link, and the cut ones.
    std::vector<OsmLink*> wovenLinks_;
    std::vector<OsmLink*> cutLinks_;
};

} // namespace ferrow::mapaccess

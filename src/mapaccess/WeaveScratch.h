#pragma once

#include <cstdint>
#include <vector>

namespace ferrow::mapaccess {

class OsmLink;
class OsmNode;

// The small buffers a tile's weaving works in, sized by the tile's known nodes
// and cut links. The node map keeps them from tile to tile of its search, so
// that they grow to the largest tile woven once instead of anew for every
// tile; each weave sets what it reads before reading it. (The buffers sized by
// the tile's nodes and links go with each tile: kept, they would hold their
// largest size for the whole search, under the memory the search takes later.)
struct WeaveScratch {
    // Tile node n, which the map knew already, with the node's linkOutTagSet.
    struct KnownNode {
        std::int32_t n;
        std::int32_t linkOutTagSet;
        OsmNode* known;
    };
    std::vector<KnownNode> known;
    std::vector<std::uint64_t> wovenTagSets;
    std::vector<OsmLink*> cutLinks;
};

} // namespace ferrow::mapaccess

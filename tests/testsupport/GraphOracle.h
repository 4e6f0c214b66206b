#pragma once

#include <span>
#include <string>
#include <vector>

#include "expressions/TagValueValidator.h"
#include "mapaccess/DecodedTile.h"
#include "mapaccess/OsmNodesMap.h"
#include "util/ByteArray.h"

namespace ferrow::testsupport {

// The weave as the tile body gives it: every tile node known or made new
// first, then node by node its restrictions, its data and its links, then the
// cut over the whole tile (or, without one, the nodes counted). The reference
// the cache's weave must match.
void plainWeave(const mapaccess::DecodedTile& tile, const std::vector<expressions::FilteredTagSet>& wayTags,
                mapaccess::OsmNodesMap& map);

// The bytes as text, each after a blank.
std::string bytesText(std::span<const util::Byte> bytes);

// What a search can see of the graph: every node reached from the roots (and
// from the node table), numbered as reached, with its data, its restrictions
// and its links in chain order; and the map's node count.
std::vector<std::string> describe(mapaccess::OsmNodesMap& map, const std::vector<mapaccess::OsmNode*>& roots);

} // namespace ferrow::testsupport

// Decoding and weaving of a tile of realistic density: a street grid of 400
// crossings with shape points, a few tag sets, node tags, turn restrictions
// and links leaving the tile. Reports nodes per second and bytes per node.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "codec/DataBuffers.h"
#include "codec/MicroCache2.h"
#include "codec/StatCoderContext.h"
#include "mapaccess/DecodedTile.h"
#include "mapaccess/DirectWeaver.h"
#include "mapaccess/OsmNode.h"
#include "mapaccess/OsmNodesMap.h"
#include "testsupport/LookupTagCoder.h"
#include "testsupport/TestTagValidator.h"
#include "testsupport/TileEncoder.h"

namespace {

using namespace ferrow;
using testsupport::TileContent;

// The tile's indices; every node coordinate below is the index times 12500 plus an offset inside
// the tile.
constexpr std::int32_t LON_IDX = 188 * 80;
constexpr std::int32_t LAT_IDX = 140 * 80;
// Crossings per grid row and per column: 20 × 20 = 400 nodes, spaced 12500 / 20 = 625 apart.
constexpr std::int32_t SIDE = 20;

// Encoded bytes of the grid tile together with its node count, which setCounters divides by.
struct GridTile {
    std::vector<util::Byte> bytes;
    std::int32_t nodes = 0;
};

// Builds the grid's content and encodes it; the fixed seed makes every run produce the same bytes,
// so results stay comparable between runs.
GridTile makeGridTile() {
    const testsupport::LookupTagCoder& tags = testsupport::LookupTagCoder::standard();
    const std::vector<testsupport::CodedTagSet> wayTags = {tags.wayTags("highway=residential"),
                                                           tags.wayTags("highway=residential surface=asphalt"),
                                                           tags.wayTags("highway=primary oneway=yes maxspeed=50"),
                                                           tags.wayTags("highway=footway"),
                                                           tags.wayTags("highway=service access=private"),
                                                           tags.wayTags("highway=tertiary cycleway=lane")};
    const testsupport::CodedTagSet signals = tags.nodeTags("highway=traffic_signals");
    // Seed 5 fixes the jitter, the elevations, the signals and the restrictions.
    std::mt19937 random(5);
    TileContent tile;
    tile.lonIdx = LON_IDX;
    tile.latIdx = LAT_IDX;
    const std::int32_t spacing = 12500 / SIDE;
    for (std::int32_t row = 0; row < SIDE; ++row) {
        for (std::int32_t column = 0; column < SIDE; ++column) {
            TileContent::Node node;
            // Each crossing sits on its grid point plus 0 to 39 units of jitter per axis; row 2,
            // column 3 lies 1250 + jitter north and 1875 + jitter east of the tile origin.
            node.ilon = LON_IDX * 12500 + column * spacing + static_cast<std::int32_t>(random() % 40);
            node.ilat = LAT_IDX * 12500 + row * spacing + static_cast<std::int32_t>(random() % 40);
            // Elevation rises 3 per row with up to 7 of noise, so row 10 gets 430 to 437.
            node.elevation = static_cast<std::int16_t>(400 + row * 3 + static_cast<std::int32_t>(random() % 8));
            // About one crossing in ten carries the traffic-signal node tags.
            if (random() % 10 == 0) {
                node.nodeTags = signals;
            }
            tile.nodes.push_back(node);
        }
    }
    // Row-major node index: row 2, column 3 is node 43.
    auto index = [](std::int32_t row, std::int32_t column) { return row * SIDE + column; };
    for (std::int32_t row = 0; row < SIDE; ++row) {
        for (std::int32_t column = 0; column < SIDE; ++column) {
            TileContent::Node& node = tile.nodes[static_cast<std::size_t>(index(row, column))];
            // Tag sets cycle along diagonals: crossings with equal row + column share street tags,
            // so (1,4) and (2,3) both use entry 5.
            const testsupport::CodedTagSet& street = wayTags[static_cast<std::size_t>((row + column) % 6)];
            // Each crossing links east (0,1) and north (1,0), so every inner street segment is
            // stored once, from its south or west end.
            for (const auto& [dr, dc] : {std::pair{0, 1}, std::pair{1, 0}}) {
                TileContent::Link link;
                link.wayTags = street;
                // Inside the grid the link targets the neighbour and gets one shape point near the
                // segment's middle, shifted by 7 and -5; on the last column or row the link leaves
                // the tile instead.
                if (row + dr < SIDE && column + dc < SIDE) {
                    link.target = index(row + dr, column + dc);
                    const TileContent::Node& target = tile.nodes[static_cast<std::size_t>(link.target)];
                    link.points.push_back(
                        TileContent::Point{(target.ilon - node.ilon) / 2 + 7, (target.ilat - node.ilat) / 2 - 5, 1});
                } else {
                    // A link leaving the tile carries the offset to its end: from column 19 the
                    // east link gets dlon 625 and dlat 0.
                    link.dlon = dc * spacing;
                    link.dlat = dr * spacing;
                }
                node.links.push_back(link);
            }
            // Roughly one crossing in eight, away from the first row and column, gets a
            // restriction between its west and south neighbours, given by their coordinates.
            if (row > 0 && column > 0 && random() % 8 == 0) {
                const TileContent::Node& west = tile.nodes[static_cast<std::size_t>(index(row, column - 1))];
                const TileContent::Node& south = tile.nodes[static_cast<std::size_t>(index(row - 1, column))];
                node.restrictions.push_back(
                    TileContent::Restriction{0, false, west.ilon, west.ilat, south.ilon, south.ilat});
            }
        }
    }
    // The grid's west and south edges get the reverse records of links from neighbouring tiles.
    for (std::int32_t i = 0; i < SIDE; ++i) {
        // Reverse record of a street arriving from the tile to the west, ending one spacing west
        // of the node.
        TileContent::Link fromWest;
        fromWest.reverse = true;
        fromWest.dlon = -spacing;
        fromWest.wayTags = wayTags[0];
        tile.nodes[static_cast<std::size_t>(index(i, 0))].links.push_back(fromWest);
        // Copied from the west record and turned to point one spacing south; node (0,0) receives
        // both.
        TileContent::Link fromSouth = fromWest;
        fromSouth.dlon = 0;
        fromSouth.dlat = -spacing;
        tile.nodes[static_cast<std::size_t>(index(0, i))].links.push_back(fromSouth);
    }
    // The node count is the grid size, 400, not a count taken from the encoded bytes.
    return GridTile{testsupport::TileEncoder::encode(tile), SIDE * SIDE};
}

// Built on the first call and kept for the process, so the encoding cost stays out of every
// benchmark's timing.
const GridTile& gridTile() {
    static const GridTile tile = makeGridTile();
    return tile;
}

// Reports items and a nodes-per-second rate from iterations × 400 nodes, and bytes per node as the
// encoded size divided by 400.
void setCounters(benchmark::State& state, const GridTile& tile) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tile.nodes);
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * tile.nodes, benchmark::Counter::kIsRate);
    state.counters["bytes/node"] = static_cast<double>(tile.bytes.size()) / tile.nodes;
}

// Times only the decoding of the tile into a node cache; the buffers and the validator are created
// once and reused by every iteration.
void BM_DecodeTile(benchmark::State& state) {
    const GridTile& tile = gridTile();
    codec::DataBuffers buffers;
    testsupport::TestTagValidator validator;
    for (auto _ : state) {
        codec::StatCoderContext coder(tile.bytes);
        codec::MicroCache2 decoded(coder, buffers, LON_IDX, LAT_IDX, 80, &validator, nullptr,
                                   static_cast<std::int32_t>(tile.bytes.size()));
        // Keeps the decoded cache from being optimized away.
        benchmark::DoNotOptimize(decoded.getSize());
    }
    setCounters(state, tile);
}
BENCHMARK(BM_DecodeTile);

// Decoding plus filling every node from its record, as the area statistics do.
void BM_DecodeTileAndParseNodes(benchmark::State& state) {
    const GridTile& tile = gridTile();
    codec::DataBuffers buffers;
    testsupport::TestTagValidator validator;
    for (auto _ : state) {
        // Creating and later destroying the node map stay outside the timing, so only decoding and
        // node parsing are measured.
        state.PauseTiming();
        auto map = std::make_unique<mapaccess::OsmNodesMap>();
        state.ResumeTiming();
        codec::StatCoderContext coder(tile.bytes);
        codec::MicroCache2 decoded(coder, buffers, LON_IDX, LAT_IDX, 80, &validator, nullptr,
                                   static_cast<std::int32_t>(tile.bytes.size()));
        // The node identifiers are copied into a vector of their own before the loop starts
        // calling getAndClear on the cache.
        const std::vector<std::int32_t> ids(decoded.nodeIds().begin(), decoded.nodeIds().end());
        for (const std::int32_t id : ids) {
            // The expanded position holds the longitude in its upper 32 bits and the latitude in
            // its lower 32, as the split into createNode's arguments shows.
            const std::int64_t position = decoded.expandId(id);
            mapaccess::OsmNode* node = map->createNode(static_cast<std::int32_t>(position >> 32),
                                                       static_cast<std::int32_t>(position & 0xFFFFFFFF));
            // Only a node for which getAndClear returns true gets its body parsed; the others stay
            // bare positions in the map.
            if (decoded.getAndClear(position)) {
                node->parseNodeBody(decoded, *map, map->byteArrayUnifier());
            }
        }
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    setCounters(state, tile);
}
BENCHMARK(BM_DecodeTileAndParseNodes);

// Weaving straight into the graph, with cleanup mode 0 (no peninsula cut) or 1.
void BM_WeaveTile(benchmark::State& state) {
    const GridTile& tile = gridTile();
    codec::DataBuffers buffers;
    testsupport::TestTagValidator validator;
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<mapaccess::OsmNodesMap>();
        // Argument 0 or 1 from the registration below selects the cleanup mode.
        map->cleanupMode = static_cast<std::int32_t>(state.range(0));
        state.ResumeTiming();
        codec::StatCoderContext coder(tile.bytes);
        // Decoding runs inside the timed region here, unlike in BM_WeaveDecodedTile.
        const auto decoded = std::make_shared<mapaccess::DecodedTile>(mapaccess::DecodedTile::decode(
            coder, buffers, LON_IDX, LAT_IDX, 80, static_cast<std::int32_t>(tile.bytes.size())));
        // The weaver is a temporary: the map is filled by the end of this statement, and nodeCount
        // is read afterwards.
        mapaccess::DirectWeaver(decoded, *map, mapaccess::DirectWeaver::filterWayTags(*decoded, validator), validator,
                                nullptr);
        benchmark::DoNotOptimize(map->nodeCount);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    setCounters(state, tile);
}
BENCHMARK(BM_WeaveTile)->Arg(0)->Arg(1);

// Weaving a tile decoded before, as every search after the first does.
void BM_WeaveDecodedTile(benchmark::State& state) {
    const GridTile& tile = gridTile();
    codec::DataBuffers buffers;
    testsupport::TestTagValidator validator;
    // Decoded once before the loop; every iteration weaves the same const tile into a fresh map.
    codec::StatCoderContext coder(tile.bytes);
    const auto decoded = std::make_shared<const mapaccess::DecodedTile>(mapaccess::DecodedTile::decode(
        coder, buffers, LON_IDX, LAT_IDX, 80, static_cast<std::int32_t>(tile.bytes.size())));
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<mapaccess::OsmNodesMap>();
        map->cleanupMode = static_cast<std::int32_t>(state.range(0));
        state.ResumeTiming();
        mapaccess::DirectWeaver(decoded, *map, mapaccess::DirectWeaver::filterWayTags(*decoded, validator), validator,
                                nullptr);
        benchmark::DoNotOptimize(map->nodeCount);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    setCounters(state, tile);
}
BENCHMARK(BM_WeaveDecodedTile)->Arg(0)->Arg(1);

} // namespace

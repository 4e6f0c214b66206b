/*
 * Checks NodeTable, a map from position id to OsmNode pointer built on an open-addressing array.
 * The first test covers the basics. put returns the node it replaces, find returns nullptr for an
 * absent id, and erasing an absent id does nothing. The second test runs 20000 random puts and
 * erases against a std::map that serves as the model. It compares sizes at every step, the
 * contents walked with iteration now and then, and the results of find at the end.
 */
#include "mapaccess/NodeTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "mapaccess/OsmNode.h"

namespace ferrow::mapaccess {
namespace {

TEST(NodeTableTest, PutFindEraseOfSinglePositions) {
    // Starting capacity of 4; the single entry never forces the table to grow.
    NodeTable table(4);
    OsmNode a(10, 20);
    OsmNode b(10, 20);
    const std::int64_t id = a.getIdFromPos();
    EXPECT_EQ(table.find(id), nullptr);
    EXPECT_EQ(table.put(id, &a), nullptr);
    EXPECT_EQ(table.put(id, &b), &a) << "a second node at the position replaces the first";
    EXPECT_EQ(table.size(), 1U);
    EXPECT_EQ(table.find(id), &b);
    table.erase(OsmPos::idFromPos(10, 21)); // not there: nothing happens
    EXPECT_EQ(table.size(), 1U);
    table.erase(id);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(id), nullptr);
    EXPECT_TRUE(table.begin() == table.end());
}

// Against an ordered map as the model: a tiny start forces growth, crowded
// runs wrap around the array's end and erasing moves entries back into gaps.
TEST(NodeTableTest, AgreesWithAMapThroughGrowthAndErasing) {
    std::vector<std::unique_ptr<OsmNode>> owned;
    std::vector<OsmNode*> nodes;
    for (std::int32_t i = 0; i < 600; ++i) {
        // i % 40 and i / 40 give 40 longitudes by 15 latitudes, 600 distinct positions packed
        // close together, so their ids crowd into neighbouring slots.
        owned.push_back(std::make_unique<OsmNode>(180000000 + i % 40, 90000000 + i / 40));
        nodes.push_back(owned.back().get());
    }
    // A capacity of 2 forces the table to grow many times as entries are added.
    NodeTable table(2);
    std::map<std::int64_t, OsmNode*> model;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        OsmNode* node = nodes[random() % nodes.size()];
        const std::int64_t id = node->getIdFromPos();
        // About one step in three erases, so the table fills up while the erases keep reopening
        // gaps inside occupied runs.
        if (random() % 3 == 0) {
            table.erase(id);
            model.erase(id);
        } else {
            const auto known = model.find(id);
            // put must return the node it displaced, as the model has it, or nullptr when the id
            // is new.
            EXPECT_EQ(table.put(id, node), known == model.end() ? nullptr : known->second);
            model[id] = node;
        }
        ASSERT_EQ(table.size(), model.size()) << "step " << step;
        if (step % 97 == 0) {
            // The walk over the taken slots follows every erase's moves.
            std::map<std::int64_t, OsmNode*> walked;
            for (const auto& [walkedId, walkedNode] : table) walked.emplace(walkedId, walkedNode);
            ASSERT_EQ(walked, model) << "step " << step;
        }
    }
    for (const OsmNode* node : nodes) {
        const auto known = model.find(node->getIdFromPos());
        ASSERT_EQ(table.find(node->getIdFromPos()), known == model.end() ? nullptr : known->second);
    }
    std::map<std::int64_t, OsmNode*> walked;
    // Every id is walked exactly once, including entries that an erase moved back into a gap.
    for (const auto& [id, node] : table) EXPECT_TRUE(walked.emplace(id, node).second) << "each entry once";
    EXPECT_EQ(walked, model);
    // forEach gives the same entries in the same order.
    std::vector<NodeTable::Entry> iterated;
    for (const NodeTable::Entry& entry : table) iterated.push_back(entry);
    std::vector<NodeTable::Entry> visited;
    // forEach must visit the same (id, node) pairs as iteration, in the same slot order.
    table.forEach([&visited](std::int64_t id, OsmNode* node) { visited.emplace_back(id, node); });
    EXPECT_EQ(visited, iterated);
}

} // namespace
} // namespace ferrow::mapaccess

#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/FreshProcessState.h"
#include "util/ObjectPool.h"
#include "util/ProcessState.h"
#include "util/RetainedMemory.h"

namespace ferrow::util {
namespace {

// Holds a resource, so that a slot that is not made fresh shows.
struct Holder {
    std::shared_ptr<std::string> resource;
    int value = 0;
};

// Pools that end keep their chunks in stores shared by the process.
class ObjectPoolTest : public ::testing::Test {
    testsupport::FreshProcessState fresh_;
};

TEST_F(ObjectPoolTest, EveryObjectGivenOutIsFresh) {
    ObjectPool<Holder, 4> pool;
    Holder* first = pool.create();
    first->resource = std::make_shared<std::string>("kept");
    first->value = 7;
    pool.release(first);
    Holder* again = pool.create();
    EXPECT_EQ(again, first); // recycled
    EXPECT_EQ(again->resource, nullptr);
    EXPECT_EQ(again->value, 0);

    for (int i = 0; i < 9; ++i) pool.create()->value = i + 1;
    EXPECT_EQ(pool.liveCount(), 10u);
    pool.reset();
    EXPECT_EQ(pool.liveCount(), 0u);
    for (int i = 0; i < 10; ++i) {
        const Holder* fresh = pool.create();
        EXPECT_EQ(fresh->value, 0) << i;
        EXPECT_EQ(fresh->resource, nullptr) << i;
    }
}

// Objects handed back come out again last first, through growths of the
// list that holds them (past 64, 128 and 256), by create and renewOrCreate
// alike; a reset forgets them, and the list takes new ones after it.
TEST_F(ObjectPoolTest, HandedBackObjectsComeOutLastFirst) {
    ObjectPool<Holder, 16> pool;
    std::vector<Holder*> given;
    for (int i = 0; i < 300; ++i) given.push_back(pool.create());
    for (Holder* holder : given) pool.release(holder);
    EXPECT_EQ(pool.liveCount(), 0u);
    for (int i = 299; i >= 0; --i) {
        Holder* again = i % 2 == 0 ? pool.create() : pool.renewOrCreate([](Holder&) noexcept {});
        ASSERT_EQ(again, given[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(pool.liveCount(), 300u);
    pool.release(given[5]);
    pool.release(given[7]);
    pool.reset();
    EXPECT_EQ(pool.liveCount(), 0u);
    EXPECT_EQ(pool.create(), given[0]); // from the chunks again, not the forgotten ones
    pool.release(given[9]);
    EXPECT_EQ(pool.create(), given[9]);
}

TEST_F(ObjectPoolTest, ResourcesAreLetGoAtTheSlotsNextUseAtTheLatest) {
    const auto resource = std::make_shared<std::string>("tile");
    ObjectPool<Holder, 4> pool;
    Holder* holder = pool.create();
    holder->resource = resource;
    pool.reset();
    EXPECT_EQ(resource.use_count(), 2);
    pool.create();
    EXPECT_EQ(resource.use_count(), 1);
}

TEST_F(ObjectPoolTest, ALaterPoolTakesTheChunksOfAnEndedOne) {
    struct Tagged {
        int value = 0;
    };
    std::set<const Tagged*> firstObjects;
    {
        ObjectPool<Tagged, 8> pool;
        for (int i = 0; i < 16; ++i) firstObjects.insert(pool.create());
    }
    ObjectPool<Tagged, 8> later;
    int reused = 0;
    for (int i = 0; i < 16; ++i) {
        const Tagged* object = later.create();
        EXPECT_EQ(object->value, 0);
        reused += firstObjects.count(object) != 0 ? 1 : 0;
    }
    EXPECT_EQ(reused, 16);
}

TEST_F(ObjectPoolTest, APoolThatEndsLetsGoOfWhatItsSlotsHeld) {
    const auto resource = std::make_shared<std::string>("message");
    {
        ObjectPool<Holder, 4> pool;
        for (int i = 0; i < 6; ++i) pool.create()->resource = resource;
        pool.reset(); // the slots still hold it until they are used again or the pool ends
        pool.create();
        EXPECT_EQ(resource.use_count(), 6);
    }
    EXPECT_EQ(resource.use_count(), 1);
}

// Counts the objects made and destroyed.
struct Counted {
    static inline int made = 0;
    static inline int destroyed = 0;
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int value = 0;
};

TEST_F(ObjectPoolTest, AnObjectIsMadeWhenItsSlotIsGivenOutAndDestroyedOnce) {
    Counted::made = 0;
    Counted::destroyed = 0;
    {
        ObjectPool<Counted, 4> pool;
        std::vector<Counted*> given;
        for (int i = 0; i < 6; ++i) given.push_back(pool.create());
        EXPECT_EQ(Counted::made, 6); // not the whole second chunk
        pool.release(given[2]);
        EXPECT_EQ(pool.create(), given[2]);
        EXPECT_EQ(Counted::made, 7);
        EXPECT_EQ(Counted::destroyed, 1);
        pool.reset();
        pool.create();
        pool.create();
        EXPECT_EQ(Counted::made, 9);
        EXPECT_EQ(Counted::destroyed, 3);
    }
    EXPECT_EQ(Counted::destroyed, Counted::made);
}

TEST_F(ObjectPoolTest, RenewingMakesOverOnlyObjectsThatSlotsHoldAlready) {
    Counted::made = 0;
    Counted::destroyed = 0;
    {
        ObjectPool<Counted, 4> pool;
        int renewed = 0;
        const auto renew = [&renewed](Counted& object) {
            ++renewed;
            object.value += 100;
        };
        std::vector<Counted*> given;
        for (int i = 0; i < 5; ++i) {
            given.push_back(pool.renewOrCreate(renew)); // fresh, across two chunks
            given.back()->value = i + 1;
        }
        EXPECT_EQ(renewed, 0);
        EXPECT_EQ(Counted::made, 5);

        // A handed-back object is renewed as it was left, not made anew.
        pool.release(given[3]);
        EXPECT_EQ(pool.renewOrCreate(renew), given[3]);
        EXPECT_EQ(given[3]->value, 104);
        EXPECT_EQ(renewed, 1);

        // After a reset the slots' objects are renewed, up to the last slot
        // written; beyond it objects are made.
        pool.reset();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.renewOrCreate(renew), given[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(given[0]->value, 101);
        EXPECT_EQ(given[4]->value, 105);
        EXPECT_EQ(renewed, 6);
        EXPECT_EQ(pool.renewOrCreate(renew)->value, 0);
        EXPECT_EQ(renewed, 6);
        EXPECT_EQ(Counted::made, 6);
        EXPECT_EQ(Counted::destroyed, 0);
        EXPECT_EQ(pool.liveCount(), 6u);
    }
    EXPECT_EQ(Counted::destroyed, Counted::made);
}

TEST_F(ObjectPoolTest, VisitsEveryObjectGivenOutSinceTheResetInOrder) {
    ObjectPool<Holder, 4> pool;
    for (int i = 0; i < 3; ++i) pool.create()->value = 9;
    pool.reset();
    std::vector<Holder*> given;
    for (int i = 0; i < 6; ++i) {
        given.push_back(pool.create());
        given.back()->value = i + 1;
    }
    pool.release(given[1]); // still visited: the pool does not tell
    std::vector<int> visited;
    pool.forEachGivenOut([&](Holder* holder) { visited.push_back(holder->value); });
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Making objects a run at a time takes the very slots that as many creates
// would, in their order: handed-back ones first, last first, then the chunk
// being filled and the next ones.
TEST_F(ObjectPoolTest, MakingEachOfARunTakesTheSlotsCreateWould) {
    struct Plain {
        int value;
    };
    const auto given = [](ObjectPool<Plain, 4>& pool) {
        std::vector<int> values;
        pool.forEachGivenOut([&values](const Plain* plain) { values.push_back(plain->value); });
        return values;
    };
    ObjectPool<Plain, 4> byRun;
    ObjectPool<Plain, 4> byCreate;
    std::vector<Plain*> first;
    for (int i = 1; i <= 6; ++i) {
        first.push_back(byRun.create(Plain{i}));
        byCreate.create(Plain{i});
    }
    byRun.release(first[1]);
    byRun.release(first[4]);
    std::vector<Plain*> made;
    int next = 10;
    byRun.createEach(5, [&](void* place) { made.push_back(::new (place) Plain{next++}); });
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[0], first[4]);
    EXPECT_EQ(made[1], first[1]);
    EXPECT_EQ(made[2], first[5] + 1) << "the chunk being filled goes on";
    EXPECT_EQ(given(byRun), (std::vector<int>{1, 11, 3, 4, 10, 6, 12, 13, 14}));
    EXPECT_EQ(byRun.liveCount(), 9u);

    for (int i = 12; i <= 14; ++i) byCreate.create(Plain{i});
    byRun.createEach(0, [](void*) { FAIL() << "nothing to make"; });
    byRun.createEach(6, [&](void* place) { ::new (place) Plain{next++}; });
    for (int i = 15; i <= 20; ++i) byCreate.create(Plain{i});
    EXPECT_EQ(given(byRun).size(), 15u) << "two more chunks";
    const std::vector<int> runValues = given(byRun);
    const std::vector<int> createValues = given(byCreate);
    EXPECT_EQ(std::vector<int>(runValues.begin() + 6, runValues.end()),
              std::vector<int>(createValues.begin() + 6, createValues.end()));
    EXPECT_EQ(byRun.liveCount(), byCreate.liveCount());
}

TEST_F(ObjectPoolTest, SpareChunksAreKeptWithinTheRetainedMemoryBound) {
    struct Small {
        int value = 0;
    };
    constexpr std::size_t kChunk = 4 * sizeof(Small);
    RetainedMemory& memory = RetainedMemory::instance();
    ASSERT_EQ(memory.used(), 0u);
    memory.setBound(2 * kChunk);
    std::set<const Small*> firstObjects;
    {
        ObjectPool<Small, 4> pool;
        for (int i = 0; i < 12; ++i) firstObjects.insert(pool.create()); // three chunks
    }
    EXPECT_EQ(memory.used(), 2 * kChunk); // the third chunk was freed
    {
        ObjectPool<Small, 4> later;
        int reused = 0;
        for (int i = 0; i < 8; ++i) reused += firstObjects.count(later.create()) != 0 ? 1 : 0;
        EXPECT_EQ(reused, 8);
        EXPECT_EQ(memory.used(), 0u); // in use by a pool: not counted as kept
    }
    EXPECT_EQ(memory.used(), 2 * kChunk);
    memory.shedChunks();
    EXPECT_EQ(memory.used(), 0u);
}

TEST_F(ObjectPoolTest, AFreshProcessKeepsNothingWithinTheDefaultBound) {
    struct Small {
        int value = 0;
    };
    static int letGoCount = 0;
    static const bool enrolled = [] {
        ProcessState::enrol([] { ++letGoCount; });
        return true;
    }();
    ASSERT_TRUE(enrolled);
    RetainedMemory& memory = RetainedMemory::instance();
    memory.setBound(3 * 4 * sizeof(Small));
    {
        ObjectPool<Small, 4> pool;
        for (int i = 0; i < 8; ++i) pool.create();
    }
    EXPECT_EQ(memory.used(), 2 * 4 * sizeof(Small));
    const int before = letGoCount;
    ProcessState::resetToFresh();
    EXPECT_EQ(memory.used(), 0u);
    EXPECT_EQ(memory.bound(), RetainedMemory::DEFAULT_BOUND);
    EXPECT_EQ(letGoCount, before + 1);
}

TEST(RetainedMemoryTest, KeepsWhatFitsUnderTheBound) {
    RetainedMemory memory(100);
    EXPECT_TRUE(memory.tryKeep(60));
    EXPECT_FALSE(memory.tryKeep(41));
    EXPECT_TRUE(memory.tryKeep(40));
    EXPECT_FALSE(memory.tryKeep(1));
    memory.let(50);
    EXPECT_EQ(memory.used(), 50u);
    EXPECT_FALSE(memory.tryKeep(static_cast<std::size_t>(-1))); // no wrap-around
    memory.setBound(40);
    EXPECT_FALSE(memory.tryKeep(0)); // above a lowered bound nothing more is kept
    memory.let(50);
    EXPECT_TRUE(memory.tryKeep(40));
}

} // namespace
} // namespace ferrow::util

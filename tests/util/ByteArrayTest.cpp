/*
 * Tests ByteArray, its view ByteArrayRef and ByteArrayUnifier. The tests cover null versus empty
 * arrays, sharing as counted by useCount, bounds-checked indexing, and how the unifier returns one
 * array for equal slices while its slot still holds that array.
 */
#include "util/ByteArray.h"
#include "util/ByteArrayUnifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "jcompat/Exceptions.h"

namespace ferrow::util {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

using Bytes = std::vector<Byte>;

TEST(ByteArrayTest, AbsentEmptyAndSharedArrays) {
    const ByteArray absent;
    EXPECT_TRUE(absent.isNull());
    EXPECT_EQ(absent.size(), 0);
    EXPECT_TRUE(absent.span().empty());

    // An empty array is not null: the two are neither the same array nor equal in content.
    const ByteArray empty = ByteArray::copyOf({});
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.isSameAs(absent));
    EXPECT_FALSE(empty.contentEquals(absent));

    const Bytes source{1, 2, 0xFE};
    ByteArray a = ByteArray::copyOf(source);
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a[2], 0xFE);
    EXPECT_TRUE(a.contentEquals(source));
    {
        // Copying a ByteArray shares its storage and raises the use count, which falls back when
        // the copy ends; copyOf instead makes separate storage with equal bytes.
        const ByteArray shared = a;
        EXPECT_TRUE(shared.isSameAs(a));
        EXPECT_EQ(a.useCount(), 2);
    }
    EXPECT_EQ(a.useCount(), 1);
    const ByteArray copy = ByteArray::copyOf(a);
    EXPECT_FALSE(copy.isSameAs(a));
    EXPECT_TRUE(copy.contentEquals(a));

    // Moving passes the array to a new holder without adding a holder.
    ByteArray moved = std::move(a);
    EXPECT_EQ(moved.useCount(), 1);
    EXPECT_EQ(moved.size(), 3);
}

// A view is the very array it was taken from, and counts for nothing: only
// share() makes another holder.
TEST(ByteArrayTest, AViewSeesTheArrayWithoutHoldingIt) {
    static_assert(!std::is_constructible_v<ByteArrayRef, ByteArray&&>, "a view of a temporary would dangle");
    const ByteArray absent;
    EXPECT_TRUE(ByteArrayRef().isNull());
    // Two null holders count as the same array.
    EXPECT_TRUE(ByteArrayRef().isSameAs(absent));

    const ByteArray a = ByteArray::copyOf(Bytes{4, 5, 6});
    const ByteArrayRef view = a;
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_TRUE(view.isSameAs(a));
    const ByteArray equal = ByteArray::copyOf(Bytes{4, 5, 6});
    EXPECT_FALSE(view.isSameAs(equal));
    EXPECT_EQ(view.size(), 3);
    EXPECT_EQ(view.data(), a.data());
    EXPECT_TRUE(view.contentEquals(Bytes{4, 5, 6}));
    EXPECT_FALSE(view.contentEquals(Bytes{4, 5}));
    // A null view is not equal to empty content, just as a null array is not.
    EXPECT_FALSE(ByteArrayRef().contentEquals(Bytes{}));

    ByteArray kept = view.share();
    EXPECT_TRUE(kept.isSameAs(a));
    EXPECT_EQ(a.useCount(), 2);
    // Dropping the shared holder brings the count back to one.
    kept = ByteArray();
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_TRUE(ByteArrayRef().share().isNull());
}

TEST(ByteArrayTest, IndexOutsideTheArrayFails) {
    const ByteArray a = ByteArray::copyOf(Bytes{7, 8});
    // Indexing is checked: past the end, below zero and on a null array all throw, and the message
    // names both the index and the length.
    EXPECT_THAT([&] { (void)a[2]; },
                ThrowsMessage<jcompat::IndexOutOfBoundsException>(StrEq("Index 2 out of bounds for length 2")));
    EXPECT_THROW((void)a[-1], jcompat::IndexOutOfBoundsException);
    EXPECT_THROW((void)ByteArray()[0], jcompat::IndexOutOfBoundsException);
}

TEST(ByteArrayUnifierTest, EqualSlicesShareOneArrayWhileTheirSlotHoldsIt) {
    // Equal bytes cut from different offsets of one tile come back as one array.
    ByteArrayUnifier unifier(16384);
    const Bytes tile{9, 1, 2, 3, 9, 1, 2, 3};
    const ByteArray first = unifier.unify(std::span(tile).subspan(1, 3));
    const ByteArray second = unifier.unify(std::span(tile).subspan(5, 3));
    EXPECT_TRUE(first.isSameAs(second));
    EXPECT_TRUE(first.contentEquals(Bytes{1, 2, 3}));

    // An empty slice also gives a non-null array, and the same one each time.
    const ByteArray empty = unifier.unify({});
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(unifier.unify({}).isSameAs(empty));
}

TEST(ByteArrayUnifierTest, ASlotCollisionGivesAFreshEqualCopy) {
    ByteArrayUnifier unifier(1); // every slice falls into the one slot
    const Bytes a{1, 2};
    const Bytes b{3};
    // b takes the only slot from a, so the second a is a new copy, which then holds the slot
    // itself.
    const ByteArray firstA = unifier.unify(a);
    const ByteArray onlyB = unifier.unify(b);
    const ByteArray secondA = unifier.unify(a);
    EXPECT_FALSE(secondA.isSameAs(firstA));
    EXPECT_TRUE(secondA.contentEquals(firstA));
    EXPECT_TRUE(onlyB.contentEquals(b));
    EXPECT_TRUE(unifier.unify(a).isSameAs(secondA));
    // A slice that is a prefix of the cached array is not equal to it.
    EXPECT_EQ(unifier.unify(std::span(a).first(1)).size(), 1);
}

// A unifier with no slot is refused.
TEST(ByteArrayUnifierTest, NeedsASlot) { EXPECT_THROW(ByteArrayUnifier(0), jcompat::IllegalArgumentException); }

} // namespace
} // namespace ferrow::util

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "jcompat/Exceptions.h"
#include "util/Select.h"

namespace ferrow::util {

// The open set of the path search: a priority queue of values keyed by signed
// 32-bit integers, built from sorted bins whose sizes double (4, 4, 8, 16, ...).
// New entries go into the two 4-slot bins by insertion sort; when both are full,
// they and the occupied bins up to the first large enough one are merged into
// that bin in one pass. Popping compares only the lowest keys of occupied bins.
//
// The tie order is part of the contract (it decides which of equal-cost routes
// is found): within a bin an entry added earlier comes first, and among bins
// with equal lowest keys the smaller one (holding newer entries) wins, the
// first small bin before the second. The bins' ranks, their lowest key with
// the bin's index below it, sit side by side, so that finding the lowest is
// a plain minimum over them without following the bins; the lowest rank of
// the large bins is kept, as only a merge or a pop from one of them changes it.
//
// Keys are held widened to 64 bits, and every run ends in an entry keyed
// END_KEY, above all 32-bit keys: a merge runs until its output is full and
// takes the next entry from whichever run has the lower key, never checking
// for the end of a run, and an empty bin's rank is EMPTY or above.
//
// Values are not owned: V is a pointer or another small value, V{} meaning none.
template <typename V>
class SortedHeap {
    static_assert(std::is_trivially_copyable_v<V>, "the heap copies its values around and never lets go of them");

public:
    SortedHeap() {
        bins_[0] = std::make_unique<SortedBin>(4);
        bins_[1] = std::make_unique<SortedBin>(4);
        ranks_.fill(EMPTY);
        findLowestLarge();
    }

    SortedHeap(const SortedHeap&) = delete;
    SortedHeap& operator=(const SortedHeap&) = delete;

    // Empties the heap. The bins stay for the next search, so that it does
    // not allocate them again.
    void clear() {
        size_ = 0;
        for (std::int32_t index = 0; index < top_; ++index) {
            if (ranks_[index] < EMPTY) bin(index).empty();
            ranks_[index] = EMPTY;
        }
        top_ = 0;
        findLowestLarge();
    }

    void add(std::int32_t key, V value) {
        ++size_;
        if (bin(0).lowPointer == 0 && bin(1).lowPointer == 0) {
            mergeUpwards();
        }
        const std::int32_t index = bin(0).lowPointer > 0 ? 0 : 1;
        SortedBin& small = bin(index);
        small.add4(key, std::move(value));
        ranks_[index] = rankOf(small.lowestKey(), index);
        if (top_ <= index) top_ = index + 1;
    }

    // Removes and returns a value with the lowest key; V{} when the heap is empty.
    V popLowest() {
        if (top_ == 0) {
            return V{};
        }
        --size_;
        const std::int32_t index = lowestIndex();
        const std::int64_t rank = ranks_[static_cast<std::size_t>(index)];
        V value = dropLowest(index);
        // The next entry of a large bin with the same key keeps its rank,
        // still the lowest of the large bins.
        if (index >= 2 && ranks_[static_cast<std::size_t>(index)] != rank) findLowestLarge();
        return value;
    }

    // The value popLowest would return now, left in place; V{} when the heap is empty.
    V peekLowest() const noexcept {
        if (top_ == 0) {
            return V{};
        }
        const SortedBin& held = *bins_[static_cast<std::size_t>(lowestIndex())];
        return held.entries[static_cast<std::size_t>(held.lowPointer)].value;
    }

    std::int32_t size() const noexcept { return size_; }

    // Calls visit with every value held, in no particular order.
    template <typename Visit>
    void forEachValue(Visit&& visit) const {
        for (std::int32_t index = 0; index < top_; ++index) {
            const SortedBin& held = *bins_[static_cast<std::size_t>(index)];
            for (std::int32_t slot = held.lowPointer; slot < held.binSize; ++slot) {
                visit(held.entries[static_cast<std::size_t>(slot)].value);
            }
        }
    }

private:
    // Key and value side by side: taking the lowest entry reads one place.
    struct Entry {
        std::int64_t key;
        V value;
    };

    // The chain of bins by size: two of 4 slots, then 8, 16, ... up to 2^30.
    static constexpr std::size_t MAX_BINS = 32;
    // The key of the entry that ends every run: above every key, and its
    // rank, the rank of the bins without entries, above every other.
    static constexpr std::int64_t END_KEY =
        std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(MAX_BINS);
    static constexpr std::int64_t rankOf(std::int64_t key, std::int32_t index) noexcept {
        return key * static_cast<std::int64_t>(MAX_BINS) + index;
    }
    static constexpr std::int64_t EMPTY = rankOf(END_KEY, 0);

    // A bin's slots, and after them the entry that ends its run.
    struct SortedBin {
        explicit SortedBin(std::int32_t size)
            : entries(std::make_unique<Entry[]>(static_cast<std::size_t>(size) + 1)), binSize(size), lowPointer(size) {
            at(size) = Entry{END_KEY, V{}};
        }

        std::int32_t count() const noexcept { return binSize - lowPointer; }
        Entry& at(std::int32_t slot) noexcept { return entries[static_cast<std::size_t>(slot)]; }
        std::int64_t lowestKey() noexcept { return at(lowPointer).key; }

        // Drops the entries. Values are plain data: the slots left behind
        // hold nothing that needs letting go.
        void empty() noexcept { lowPointer = binSize; }

        // Insertion into a 4-slot bin with a free slot: the entries with keys up
        // to the new one move down a slot, so equal keys keep their order.
        // Counted and moved without branches: where a new key falls is as
        // good as random. Only the occupied slots are visited: a bin fills
        // from its top down, so the branch on their number follows a fixed
        // cycle.
        void add4(std::int32_t key, V value) {
            switch (--lowPointer) {
            case 3:
                at(3) = Entry{key, value};
                break;
            case 2:
                insertBelow<2>(key, value);
                break;
            case 1:
                insertBelow<1>(key, value);
                break;
            default: // 0, the last free slot
                insertBelow<0>(key, value);
                break;
            }
        }
        // add4 with slot Low the free one next to the occupied slots above it.
        template <std::int32_t Low>
        void insertBelow(std::int32_t key, V value) {
            std::int32_t slot = Low;
            for (std::int32_t s = Low + 1; s < 4; ++s) slot += static_cast<std::int32_t>(at(s).key <= key);
            for (std::int32_t s = Low; s < 3; ++s) at(s) = *selectPointer(s < slot, &at(s + 1), &at(s));
            at(slot) = Entry{key, value};
        }

        std::unique_ptr<Entry[]> entries;
        std::int32_t binSize;
        std::int32_t lowPointer; // lowest occupied slot; binSize when empty
    };

    SortedBin& bin(std::int32_t index) noexcept { return *bins_[static_cast<std::size_t>(index)]; }

    // The bin holding the lowest key; of equal keys the smaller bin (the
    // smaller bins hold the newer entries), the first of the two small ones
    // before the second: the one of lowest rank. The heap holds entries.
    std::int32_t lowestIndex() const noexcept {
        const std::int64_t rank = std::min(std::min(ranks_[0], ranks_[1]), lowestLargeRank_);
        return static_cast<std::int32_t>(static_cast<std::uint64_t>(rank) % MAX_BINS);
    }

    // Finds the lowest rank of the large bins (from the third on); EMPTY or
    // above when none holds entries.
    void findLowestLarge() noexcept {
        std::int64_t lowest = ranks_[2];
        for (std::int32_t index = 3; index < top_; ++index) {
            lowest = std::min(lowest, ranks_[static_cast<std::size_t>(index)]);
        }
        lowestLargeRank_ = lowest;
    }

    // Takes the lowest entry of an occupied bin, clearing its slot.
    V dropLowest(std::int32_t index) {
        SortedBin& held = bin(index);
        Entry& lowest = held.at(held.lowPointer);
        V value = lowest.value;
        // An emptied bin's lowest key reads as END_KEY, its rank as EMPTY or above.
        ranks_[static_cast<std::size_t>(index)] = rankOf(held.at(++held.lowPointer).key, index);
        if (held.lowPointer == held.binSize) {
            while (top_ > 0 && ranks_[static_cast<std::size_t>(top_ - 1)] >= EMPTY) --top_;
        }
        return value;
    }

    // Both small bins are full: merge them and the occupied bins up to the first
    // bin large enough for all of them into that bin.
    void mergeUpwards() {
        std::int32_t count = 8;
        std::int32_t lastOccupied = 1;
        std::int32_t target = 1;
        do {
            ++target;
            if (!bins_[static_cast<std::size_t>(target)]) {
                const std::int32_t size = bin(target - 1).binSize;
                if (size > (1 << 29)) {
                    throw jcompat::IllegalStateException("open set cannot grow beyond 2^30 entries");
                }
                bins_[static_cast<std::size_t>(target)] = std::make_unique<SortedBin>(size * 2);
            }
            if (bin(target).count() > 0) {
                count += bin(target).count();
                lastOccupied = target;
            }
        } while (bin(target).binSize < count);

        // The entries in the order in which popping would give them: by key,
        // equal keys from the smaller bin first, then in bin order. A stable
        // merge of each bin after those before it gives just that; the last
        // (and largest) bin is merged straight into the target. The first
        // bin is full, and merged so far: it is read where it lies.
        SortedBin& first = bin(0);
        Run merged{&first.at(0), 4};
        first.empty();
        ranks_[0] = EMPTY;
        for (std::int32_t index = 1; index < lastOccupied; ++index) {
            SortedBin& from = bin(index);
            if (from.count() == 0) continue;
            const std::size_t size = merged.size + static_cast<std::size_t>(from.count());
            // The two buffers take turns: the one written is not the one read.
            Buffer& buffer = merged.entries == mergeBuffers_[0].entries.get() ? mergeBuffers_[1] : mergeBuffers_[0];
            Entry* out = buffer.room(size + 1);
            mergeEntries(merged.entries, &from.at(from.lowPointer), out, size);
            out[size] = Entry{END_KEY, V{}};
            merged = Run{out, size};
            from.empty();
            ranks_[static_cast<std::size_t>(index)] = EMPTY;
        }
        mergeInto(bin(target), bin(lastOccupied), count, merged);
        ranks_[static_cast<std::size_t>(lastOccupied)] = EMPTY;
        ranks_[static_cast<std::size_t>(target)] = rankOf(bin(target).lowestKey(), target);
        if (top_ <= target) top_ = target + 1;
        findLowestLarge();
    }

    // A sorted run of entries, followed by an entry keyed END_KEY.
    struct Run {
        const Entry* entries;
        std::size_t size;
    };

    // Moves a merge on past the entry it took: from a when taken holds, else
    // from b. By one offset that is 0 or an entry's size, added to one and
    // taken from the other's next.
    static void advance(bool taken, const Entry*& a, const Entry*& b) noexcept {
        const std::uintptr_t step = static_cast<std::uintptr_t>(taken) * sizeof(Entry);
        a = reinterpret_cast<const Entry*>(reinterpret_cast<std::uintptr_t>(a) + step);
        b = reinterpret_cast<const Entry*>(reinterpret_cast<std::uintptr_t>(b + 1) - step);
    }

    // Merges two runs sorted by key, each followed by an entry keyed END_KEY,
    // into the count entries at out, the first run's entries first among
    // equal keys. A run that is out reads as END_KEY, above every entry of the
    // other.
    static void mergeEntries(const Entry* first, const Entry* second, Entry* out, std::size_t count) {
        for (Entry* const end = out + count; out != end; ++out) {
            // Which run goes on is as good as random: a select, not a branch.
            const bool fromSecond = second->key < first->key;
            *out = *selectPointer(fromSecond, second, first);
            advance(fromSecond, second, first);
        }
    }

    // Merges the entries merged so far, then those of last, into the lowest
    // count slots of target. Last may be the target itself: the write
    // position never passes the one it reads from.
    void mergeInto(SortedBin& target, SortedBin& last, std::int32_t count, Run merged) {
        Entry* out = &target.at(target.binSize - count);
        const Entry* read = &last.at(last.lowPointer);
        if (&last == &target) {
            // Once the merged entries are out, the rest of last is in place
            // already: merged as above, but until the merged entries are out.
            const Entry* from = merged.entries;
            const Entry* const fromEnd = from + merged.size;
            while (from != fromEnd) {
                const bool fromLast = read->key < from->key;
                *out++ = *selectPointer(fromLast, read, from);
                advance(fromLast, read, from);
            }
        } else {
            mergeEntries(merged.entries, read, out, static_cast<std::size_t>(count));
            last.empty();
        }
        target.lowPointer = target.binSize - count;
    }

    std::int32_t size_ = 0;
    // Scratch space of the merges, kept between them. Every entry is written
    // before it is read: growing it need not clear it.
    struct Buffer {
        std::unique_ptr<Entry[]> entries;
        std::size_t capacity = 0;

        Entry* room(std::size_t wanted) {
            if (capacity < wanted) {
                capacity = std::max(wanted, 2 * capacity);
                entries.reset(new Entry[capacity]);
            }
            return entries.get();
        }
    };
    std::array<Buffer, 2> mergeBuffers_;
    std::array<std::unique_ptr<SortedBin>, MAX_BINS> bins_;
    // Each bin's rank, rankOf(lowest key, index), EMPTY or above for a bin
    // without entries; the bins from top_ on have none.
    std::array<std::int64_t, MAX_BINS> ranks_{};
    std::int32_t top_ = 0;
    // The lowest rank of the large bins (findLowestLarge).
    std::int64_t lowestLargeRank_ = EMPTY;
};

} // namespace ferrow::util

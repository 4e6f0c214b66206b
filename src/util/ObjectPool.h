#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/RetainedMemory.h"

namespace ferrow::util {

// Whether destroying a T does nothing, so that a pool may simply write over
// its objects and end without walking them: true for trivially destructible
// types, and declared so for types whose destructor is only virtual.
template <typename T>
inline constexpr bool destructionDoesNothing = std::is_trivially_destructible_v<T>;

// Objects of one search (graph nodes and links, paths, track points),
// allocated in chunks that are kept from search to search. Objects point at
// each other freely (links at nodes, paths at their origin's track point,
// track points at the point before them), so none owns another: they all live
// until `reset` or the pool's end, however long the chains between them.
//
// An object known to be unreferenced (a candidate path that lost against a
// better one) may be handed back with `release` and is recycled.
//
// Chunks are raw storage: an object is made when its slot is first given
// out, and made fresh when the slot is given out again, not when it is given
// back: `create` writes the object anyway, so renewing it there costs no
// second walk over memory, and `reset` costs nothing. What a slot held
// (shared arrays, messages) is let go at its next use or when the pool ends,
// which destroys the objects it made, once each. Objects that need no
// destroying (the graph's) are simply written over, and a pool of them ends
// without walking them.
//
// A pool that ends hands its chunks, emptied, to a store shared by all pools
// of its type, and new pools take their chunks from there first: every search
// of every request builds its graph and paths in memory that is in use
// already, instead of fresh pages that the system must map each time. The
// stores keep spare chunks only within the process's RetainedMemory bound.
template <typename T, std::size_t ChunkSize = 1024>
class ObjectPool {
public:
    ObjectPool() = default;
    ~ObjectPool() {
        letGoOfContents();
        ChunkStore::give(chunks_);
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // An object made from args (value-initialized without any) that lives
    // until reset.
    template <typename... Args>
    T* create(Args&&... args) {
        void* place;
        if (!recycled_.empty()) {
            T* old = recycled_.pop();
            if constexpr (!destructionDoesNothing<T>) std::destroy_at(old);
            place = old;
        } else {
            if (chunkInUse_ == chunks_.size() || used_ == ChunkSize) toNextChunk();
            place = nextSlot();
        }
        return ::new (place) T(std::forward<Args>(args)...);
    }

    // An object for the caller to make over: the object a slot holds already
    // (one handed back, or one of an earlier search) after renew(object),
    // which leaves it as the caller needs it; else one made as create()
    // makes it. A caller that writes most fields anyway spares the pool
    // writing them first.
    template <typename Renew>
    T* renewOrCreate(Renew&& renew) {
        if (!recycled_.empty()) {
            T* old = recycled_.pop();
            renew(*old);
            return old;
        }
        if (chunkInUse_ == chunks_.size() || used_ == ChunkSize) toNextChunk();
        const bool holdsObject = chunkInUse_ * ChunkSize + used_ < written_;
        Slot* slot = takeSlot();
        if (!holdsObject) return ::new (slot) T();
        T* old = objectIn(slot);
        renew(*old);
        return old;
    }

    // Makes count objects where count calls of create would, in the same
    // order: make(place) makes each at its place (and creates nothing in this
    // pool). The slots of the chunk being filled are taken a run at a time,
    // counted once made. Only for objects that need no destroying (a slot is
    // written over as it is).
    template <typename Make>
    void createEach(std::size_t count, Make make) {
        static_assert(destructionDoesNothing<T>, "what a slot held is not destroyed");
        for (; count > 0 && !recycled_.empty(); --count) make(static_cast<void*>(recycled_.pop()));
        while (count > 0) {
            if (chunkInUse_ == chunks_.size() || used_ == ChunkSize) toNextChunk();
            const std::size_t run = std::min(count, ChunkSize - used_);
            Slot* const first = &chunks_[chunkInUse_][used_];
            for (Slot* slot = first; slot != first + run; ++slot) make(static_cast<void*>(slot));
            used_ += run;
            live_ += run;
            count -= run;
        }
    }

    // Hands back an object that nothing refers to any more; create gives it out again.
    void release(T* object) { recycled_.push(object); }

    // Calls visit with every object given out since the last reset, in the
    // order given out, the ones handed back included (the pool does not tell
    // them apart: the caller marks them).
    template <typename Visit>
    void forEachGivenOut(Visit&& visit) {
        for (std::size_t chunk = 0; chunk < chunks_.size() && chunk <= chunkInUse_; ++chunk) {
            const std::size_t count = chunk < chunkInUse_ ? ChunkSize : used_;
            for (std::size_t slot = 0; slot < count; ++slot) visit(objectIn(&chunks_[chunk][slot]));
        }
    }

    // Makes the whole storage free for the next search. The chunks are kept.
    void reset() {
        noteWritten();
        recycled_.clear();
        chunkInUse_ = 0;
        used_ = 0;
        live_ = 0;
    }

    // Objects handed out since the last reset and not released.
    std::size_t liveCount() const noexcept { return live_ - recycled_.size(); }
    // Bytes held by the chunks.
    std::size_t capacityBytes() const noexcept { return chunks_.size() * ChunkSize * sizeof(T); }

private:
    // Room for one object, made there by create.
    struct alignas(T) Slot {
        unsigned char bytes[sizeof(T)];
    };
    using Chunk = std::unique_ptr<Slot[]>;

    static constexpr std::size_t CHUNK_BYTES = ChunkSize * sizeof(T);

    static T* objectIn(Slot* slot) noexcept { return std::launder(reinterpret_cast<T*>(slot)); }

    // The next slot of the chunk being filled, which has one free; what it
    // held is left as it is.
    Slot* takeSlot() noexcept {
        ++live_;
        return &chunks_[chunkInUse_][used_++];
    }
    // The same, emptied for an object to be made there.
    Slot* nextSlot() noexcept {
        if constexpr (!destructionDoesNothing<T>) {
            if (chunkInUse_ * ChunkSize + used_ < written_) std::destroy_at(objectIn(&chunks_[chunkInUse_][used_]));
        }
        return takeSlot();
    }
    // Moves on to the next chunk, taken from the store when the pool has
    // none: kept out of create, which mostly finds a slot at hand.
    [[gnu::noinline]] void toNextChunk() {
        if (chunkInUse_ == chunks_.size()) {
            chunks_.push_back(ChunkStore::take());
            used_ = 0;
        } else if (used_ == ChunkSize) {
            ++chunkInUse_;
            used_ = 0;
            if (chunkInUse_ == chunks_.size()) {
                chunks_.push_back(ChunkStore::take());
            }
        }
    }

    // Spare chunks that ended pools left, as many as the retained-memory
    // bound allows. Locked: pools of tests may end on other threads.
    class ChunkStore {
    public:
        static Chunk take() {
            Store& store = instance();
            const std::lock_guard<std::mutex> lock(store.mutex);
            if (store.chunks.empty()) return Chunk(new Slot[ChunkSize]);
            Chunk chunk = std::move(store.chunks.back());
            store.chunks.pop_back();
            RetainedMemory::instance().let(CHUNK_BYTES);
            return chunk;
        }
        // A pool's destructor gives its chunks: nothing here may fail. A chunk
        // the spare list cannot grow for is freed and its count given back.
        static void give(std::vector<Chunk>& chunks) noexcept {
            if (chunks.empty()) return; // else take made the store, and only its list may grow
            Store& store = instance();
            const std::lock_guard<std::mutex> lock(store.mutex);
            for (Chunk& chunk : chunks) {
                if (!RetainedMemory::instance().tryKeep(CHUNK_BYTES)) break;
                try {
                    store.chunks.push_back(std::move(chunk)); // moves nothing when it fails
                } catch (const std::bad_alloc&) {
                    RetainedMemory::instance().let(CHUNK_BYTES);
                    break;
                }
            }
            chunks.clear();
        }

    private:
        struct Store {
            std::mutex mutex;
            std::vector<Chunk> chunks;
        };
        static Store& instance() {
            static Store& store = enrol();
            return store;
        }
        static Store& enrol() {
            static Store store;
            RetainedMemory::instance().enrolChunkStore([] {
                const std::lock_guard<std::mutex> lock(store.mutex);
                RetainedMemory::instance().let(store.chunks.size() * CHUNK_BYTES);
                store.chunks.clear();
            });
            return store;
        }
    };

    // Slots holding an object, from the first on (the later ones are raw).
    void noteWritten() noexcept { written_ = std::max(written_, chunkInUse_ * ChunkSize + used_); }

    // Destroys every object made, so that spare chunks hold nothing of a request.
    void letGoOfContents() noexcept {
        if constexpr (!destructionDoesNothing<T>) {
            noteWritten();
            for (std::size_t slot = 0; slot < written_; ++slot) {
                std::destroy_at(objectIn(&chunks_[slot / ChunkSize][slot % ChunkSize]));
            }
        }
    }

    std::vector<Chunk> chunks_;
    // Objects handed back, the last one on top. It grows out of line, so that
    // handing back, which a search does for about every path it takes, is a
    // store and a count, small enough to be inline wherever it is called.
    class RecycleStack {
    public:
        bool empty() const noexcept { return count_ == 0; }
        std::size_t size() const noexcept { return count_; }
        void clear() noexcept { count_ = 0; }
        T* pop() noexcept { return slots_[--count_]; }
        void push(T* object) {
            if (count_ == capacity_) [[unlikely]] {
                grow();
            }
            slots_[count_++] = object;
        }

    private:
        [[gnu::noinline]] void grow() {
            const std::size_t larger = std::max<std::size_t>(64, 2 * capacity_);
            auto slots = std::make_unique<T*[]>(larger);
            std::copy_n(slots_.get(), count_, slots.get());
            slots_ = std::move(slots);
            capacity_ = larger;
        }

        std::unique_ptr<T*[]> slots_;
        std::size_t count_ = 0;
        std::size_t capacity_ = 0;
    };
    RecycleStack recycled_;
    std::size_t chunkInUse_ = 0; // index of the chunk being filled
    std::size_t used_ = 0;       // slots given out from that chunk
    std::size_t live_ = 0;       // slots given out from the chunks since reset
    std::size_t written_ = 0;    // slots holding an object, at the last count
};

} // namespace ferrow::util

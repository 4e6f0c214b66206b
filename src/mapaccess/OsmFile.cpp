/*
 * Maps one degree square of a segment file to its tiles, checks the tile index and the tile
 * footers, and turns a tile's bytes either into a decoded tile or into nodes woven into a node
 * map. The constructor checks the sub-square's bounds and takes the file's tile index.
 * createMicroCache goes from tileIndex to tileExtent, then readTile, then decodeChecked. When
 * weaving, it also goes through the process-wide DecodedTileCache, which can skip reading a tile
 * from a settled file. The filled_ and filledAt_ vectors must change together: fillSlot and
 * emptySlots keep each filled slot's position in filledAt_ correct.
 */
#include "mapaccess/OsmFile.h"

#include "codec/MicroCache2.h"
#include "codec/StatCoderContext.h"
#include "expressions/TagValueValidator.h"
#include "jcompat/Exceptions.h"
#include "mapaccess/DecodedTileCache.h"
#include "mapaccess/DirectWeaver.h"
#include "mapaccess/PhysicalFile.h"
#include "util/ByteDataReader.h"
#include "util/Crc32.h"

namespace ferrow::mapaccess {

namespace {

// Fails when the footer is not the tile's checksum as this format writes it.
void checkFooter(std::span<const util::Byte> tile) {
    // A tile ends in a 4-byte footer; the CRC covers every byte before it, so a 100-byte tile is
    // checked over bytes 0 to 95.
    const auto size = static_cast<std::int32_t>(tile.size());
    const std::int32_t crc = util::Crc32::crc(tile, 0, size - 4);
    util::ByteDataReader footerReader(tile, size - 4);
    const std::int32_t footer = footerReader.readInt();
    // The footer holds the CRC XORed with 2; a footer equal to the plain CRC is reported as the
    // older format rather than as damage.
    if (footer != (crc ^ 2)) {
        throw jcompat::IOException(footer == crc ? "old, unsupported data-format" : "checkum error");
    }
}

// Decodes the tile (a coder that sees exactly its bytes: reading past it must
// not reach into stale bytes of an earlier tile that the shared buffer still
// holds); the footer is checked, also after a failure, unless decoding ended
// right at it.
template <typename Decode>
auto decodeChecked(std::span<const util::Byte> tile, Decode decode) {
    codec::StatCoderContext coder(tile);
    const auto checkUnlessConsumed = [&] {
        // Bits read are rounded up to whole bytes. With a 100-byte tile, decoding that stops at
        // bit 768 gives (768 + 7) / 8 = 96 = 100 - 4, so the CRC is skipped; any other end runs
        // the full check.
        if ((coder.getReadingBitPosition() + 7) / 8 != static_cast<std::int64_t>(tile.size()) - 4) checkFooter(tile);
    };
    // Default-constructed so the try block can assign to it and the value can be returned after
    // the check.
    decltype(decode(coder)) decoded;
    try {
        decoded = decode(coder);
    } catch (...) {
        // A bad footer replaces the decoding error with its own IOException; a good footer lets
        // the original error go on.
        checkUnlessConsumed();
        throw;
    }
    checkUnlessConsumed();
    return decoded;
}

} // namespace

OsmFile::OsmFile(PhysicalFile* physicalFile, std::int32_t lonDegree, std::int32_t latDegree,
                 codec::DataBuffers& buffers)
    : lonDegree_(lonDegree), latDegree_(latDegree) {
    // With no file, physicalFile_ stays null, so hasData() is false and the reads below return
    // empty tiles.
    if (physicalFile == nullptr) {
        return;
    }
    tilesPerDegree_ = physicalFile->tilesPerDegree();
    elevationType_ = physicalFile->elevationType();
    fileName_ = physicalFile->fileName();
    // For example, 80 tiles per degree give 1000000 / 80 = 12500 per tile and 6400 tiles, so the
    // index takes 4 * 6400 = 25600 bytes.
    cellSize_ = 1000000 / tilesPerDegree_;
    const std::int32_t tileCount = tilesPerDegree_ * tilesPerDegree_;
    indexSize_ = 4 * tileCount;
    // The square's place among the file's 5 x 5 sub-squares; lonDegree 7 and latDegree 3 give 2 *
    // 5 + 3 = 13.
    const std::int32_t square = (lonDegree % 5) * 5 + latDegree % 5;
    subSquareStart_ = physicalFile->subSquareStart(square);
    const std::int64_t end = physicalFile->subSquareEnd(square);
    // An empty sub-square also leaves physicalFile_ null, so it reads like a missing file.
    if (subSquareStart_ == end) {
        return;
    }
    // The index must lie between the top index and the last sub-square's end
    // (which opening checked against the file's length).
    if (subSquareStart_ < PhysicalFile::TOP_INDEX_BYTES || end < subSquareStart_ + indexSize_ ||
        end > physicalFile->subSquareEnd(PhysicalFile::SUB_SQUARES - 1)) {
        throw jcompat::IOException("sub-square " + std::to_string(square) + " of " + fileName_ +
                                   " lies outside the file: " + std::to_string(subSquareStart_) + " to " +
                                   std::to_string(end));
    }
    subSquareLength_ = end - subSquareStart_;

    // Tile ends are offsets from subSquareStart_, one per tile in slot order.
    tileEnds_ = &physicalFile->tileIndex(square, tileCount, buffers);
    // All zeros, so every slot starts empty.
    filledAt_.resize(static_cast<std::size_t>(tileCount));
    // Set last, so only a square that passed every check counts as having data.
    physicalFile_ = physicalFile;
}

codec::MicroCache* OsmFile::fillSlot(std::size_t k, std::shared_ptr<codec::MicroCache> tile) {
    if (tile == nullptr) return nullptr;
    filled_.push_back(FilledSlot{k, std::move(tile)});
    // Stored as position + 1, so 0 can mean empty.
    filledAt_[k] = static_cast<std::uint32_t>(filled_.size());
    return filled_.back().tile.get();
}

void OsmFile::emptySlots(bool all) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < filled_.size(); ++i) {
        FilledSlot& slot = filled_[i];
        // Dropped slots are cleared in filledAt_; the rest are packed toward the front in their
        // old order.
        if (all || !slot.tile->isPristine()) {
            filledAt_[slot.k] = 0;
            slot.tile.reset();
            continue;
        }
        if (kept != i) filled_[kept] = std::move(slot);
        // Runs even when the slot did not move, since earlier removals shift the positions that
        // follow.
        filledAt_[filled_[kept].k] = static_cast<std::uint32_t>(kept + 1);
        ++kept;
    }
    filled_.resize(kept);
}

std::int32_t OsmFile::tileIndex(std::int32_t lonIdx, std::int32_t latIdx) const {
    // The arithmetic is 64-bit, so a large index cannot overflow before the range check.
    const std::int64_t column =
        static_cast<std::int64_t>(lonIdx) - static_cast<std::int64_t>(tilesPerDegree_) * lonDegree_;
    const std::int64_t row =
        static_cast<std::int64_t>(latIdx) - static_cast<std::int64_t>(tilesPerDegree_) * latDegree_;
    if (column < 0 || column >= tilesPerDegree_ || row < 0 || row >= tilesPerDegree_) {
        throw jcompat::IllegalArgumentException("tile " + std::to_string(lonIdx) + "/" + std::to_string(latIdx) +
                                                " outside the square " + std::to_string(lonDegree_) + "/" +
                                                std::to_string(latDegree_));
    }
    // Row-major: with 80 per degree, lonIdx 565 and latIdx 243 in square 7/3 give column 5, row 3,
    // k = 5 + 3 * 80 = 245.
    return static_cast<std::int32_t>(column + row * tilesPerDegree_);
}

OsmFile::TileExtent OsmFile::tileExtent(std::int32_t k) const {
    // A tile starts where the previous one ends, and tile 0 starts right after the index: ends of
    // 25700 for tile 0 and 25600 bytes of index give a 100-byte tile.
    const std::int32_t start = k == 0 ? indexSize_ : tileEnds_->at(static_cast<std::size_t>(k) - 1);
    const std::int32_t end = tileEnds_->at(static_cast<std::size_t>(k));
    const std::int64_t size = static_cast<std::int64_t>(end) - start;
    // An empty tile is returned before the range checks, so its bounds are not checked.
    if (size == 0) {
        return {subSquareStart_ + start, 0};
    }
    // A tile lies inside its sub-square, after the index, and holds at least
    // its 4-byte footer.
    if (start < indexSize_ || end > subSquareLength_ || size < 4 || size > MAX_TILE_SIZE) {
        throw jcompat::IOException("tile index of " + fileName_ + " out of range: tile " + std::to_string(k) +
                                   " from " + std::to_string(start) + " to " + std::to_string(end));
    }
    return {subSquareStart_ + start, static_cast<std::int32_t>(size)};
}

std::int32_t OsmFile::getDataInputForSubIdx(std::int32_t k, std::span<util::Byte> buffer) {
    if (physicalFile_ == nullptr) {
        return 0;
    }
    const TileExtent extent = tileExtent(k);
    if (extent.size == 0) {
        return 0;
    }
    jcompat::RandomAccessFile& file = physicalFile_->randomAccessFile();
    file.seek(extent.offset);
    // A tile too large for the buffer is not read here, but the file is left at its start for the
    // caller.
    if (static_cast<std::size_t>(extent.size) <= buffer.size()) {
        file.readFully(buffer.first(static_cast<std::size_t>(extent.size)));
    }
    return extent.size;
}

std::optional<DecodedTileCache::Source> OsmFile::settledSource(std::int32_t k) const {
    if (physicalFile_ == nullptr || !physicalFile_->settledVersion()) return std::nullopt;
    const TileExtent extent = tileExtent(k);
    return DecodedTileCache::Source{*physicalFile_->settledVersion(), extent.offset, extent.size};
}

std::span<const util::Byte> OsmFile::readTile(std::int32_t k, codec::DataBuffers& buffers,
                                              std::vector<util::Byte>& own) {
    const auto size = static_cast<std::size_t>(getDataInputForSubIdx(k, buffers.inputBuffer));
    // The empty tile also takes this path, as a zero-length span.
    if (size <= buffers.inputBuffer.size()) return std::span<const util::Byte>(buffers.inputBuffer).first(size);
    own.resize(size);
    // Relies on the seek above: the file is already at the tile, so only the read is left.
    physicalFile_->randomAccessFile().readFully(own);
    return own;
}

std::shared_ptr<codec::MicroCache> OsmFile::createMicroCache(std::int32_t lonIdx, std::int32_t latIdx,
                                                             codec::DataBuffers& buffers,
                                                             expressions::TagValueValidator* wayValidator,
                                                             codec::WaypointMatcher* waypointMatcher,
                                                             bool /*reallyDecode*/, OsmNodesMap* hollowNodes) {
    const std::int32_t k = tileIndex(lonIdx, latIdx);
    const DecodedTileCache::Key key{lonIdx, latIdx, tilesPerDegree_};
    // A tile woven before from a file that has not changed since is woven
    // again without reading its bytes.
    const std::optional<DecodedTileCache::Source> source =
        hollowNodes != nullptr && wayValidator != nullptr ? settledSource(k) : std::nullopt;
    std::shared_ptr<const DecodedTile> decoded =
        source && source->size > 0 ? DecodedTileCache::instance().find(key, *source) : nullptr;

    std::vector<util::Byte> own;
    std::span<const util::Byte> tile;
    if (decoded == nullptr) {
        tile = readTile(k, buffers, own);
        if (tile.empty()) {
            return codec::MicroCache::emptyCache();
        }
        const auto size = static_cast<std::int32_t>(tile.size());
        // Without a node map, the result is a MicroCache2 decoded straight from the bytes, and the
        // process cache is not used.
        if (hollowNodes == nullptr) {
            return decodeChecked(tile, [&](codec::StatCoderContext& coder) {
                return std::make_shared<codec::MicroCache2>(coder, buffers, lonIdx, latIdx, tilesPerDegree_,
                                                            wayValidator, waypointMatcher, size);
            });
        }
        if (wayValidator == nullptr) {
            throw jcompat::IllegalArgumentException("weaving a tile needs a tag validator");
        }
        // The bytes are now in hand, so this lookup is by content; readFrom, when present, lets
        // the cache also record where the tile lies.
        const DecodedTileCache::Source* readFrom = source ? &*source : nullptr;
        decoded = DecodedTileCache::instance().find(key, tile, readFrom);
        if (decoded == nullptr) {
            decoded = decodeChecked(tile, [&](codec::StatCoderContext& coder) {
                return std::make_shared<const DecodedTile>(
                    DecodedTile::decode(coder, buffers, lonIdx, latIdx, tilesPerDegree_, size));
            });
            DecodedTileCache::instance().insert(key, tile, decoded, readFrom);
        }
    }
    DirectWeaver::WayChoice ways;
    try {
        ways = DirectWeaver::filterWayTags(*decoded, *wayValidator);
    } catch (...) {
        // Where the tag filter fails, decoding with the filter would have
        // stopped early: the footer then tells damaged data from a tag set
        // too long for the profile (a tile found by its place is read for it).
        if (tile.empty()) tile = readTile(k, buffers, own);
        checkFooter(tile);
        throw;
    }
    // Weaving happens while this temporary is constructed; the nodes end up in hollowNodes, and
    // the returned cache carries no tile data.
    DirectWeaver(std::move(decoded), *hollowNodes, std::move(ways), *wayValidator, waypointMatcher);
    return codec::MicroCache::emptyNonPristineCache();
}

} // namespace ferrow::mapaccess

/*
 * Builds the one-line GeoJSON answer for a found track: a single Feature whose properties hold the
 * track totals and a message table, and whose LineString lists every point. messageRows walks the
 * points once. It holds back the latest point that has a message and folds the following points on
 * the same way into it. Row and coordinate text comes from RouteService's appendRow and appendPos.
 */
#include "service/RouteGeoJson.h"

#include <charconv>
#include <optional>

#include "jcompat/NumberText.h"
#include "service/RouteService.h"

namespace ferrow::service {

namespace {

float timeOf(const router::OsmPathElement& point) { return point.message ? point.message->time : 0.0f; }

// Each total is a quoted string followed by a comma, so format can put the messages key straight
// after the last one.
void appendTotal(std::string& json, const char* name, std::int32_t value) {
    json += '"';
    json += name;
    json += "\":\"";
    json += std::to_string(value);
    json += "\",";
}

} // namespace

std::int32_t RouteGeoJson::totalTime(const router::OsmTrack& track) {
    // Fewer than two points give no time span, so zero.
    if (track.points.size() < 2) return 0;
    const float difference = timeOf(*track.points.back()) - timeOf(*track.points.front());
    // The 0.5 is added before the conversion to whole seconds, so a span of 123.6 becomes 124.1,
    // which gives 124.
    return jcompat::toInt(static_cast<double>(difference) + 0.5);
}

namespace {

// The shares a merged row sums over its points.
struct RowShares {
    std::int32_t distance = 0;
    std::int32_t elevationCost = 0;
    std::int32_t turnCost = 0;
    std::int32_t nodeCost = 0;
    std::int32_t initialCost = 0;

    static RowShares of(const router::MessageData& message) {
        return {message.distance, message.elevationCost, message.turnCost, message.nodeCost, message.initialCost};
    }
    // These shares with the row's earlier ones (summed) added to them.
    RowShares after(const RowShares& earlier) const {
        return {jcompat::wrapAdd(distance, earlier.distance), jcompat::wrapAdd(elevationCost, earlier.elevationCost),
                jcompat::wrapAdd(turnCost, earlier.turnCost), jcompat::wrapAdd(nodeCost, earlier.nodeCost),
                jcompat::wrapAdd(initialCost, earlier.initialCost)};
    }
};

// The row of a run's last point, with the run's summed shares: only a row's
// message is copied, not every point's.
std::optional<std::string> rowOf(const router::MessageData& last, const RowShares& shares) {
    // Only the five shares are replaced; every other field comes from the run's last point.
    router::MessageData row = last.copy();
    row.distance = shares.distance;
    row.elevationCost = shares.elevationCost;
    row.turnCost = shares.turnCost;
    row.nodeCost = shares.nodeCost;
    row.initialCost = shares.initialCost;
    return row.toMessage();
}

} // namespace

std::vector<std::string> RouteGeoJson::messageRows(const router::OsmTrack& track) {
    std::vector<std::string> rows;
    const router::MessageData* pending = nullptr;
    RowShares pendingShares;
    // pending is the last usable point not yet written, and pendingShares its run's sums so far.
    // Example: points A, B and C lie on one way with no node tags and have distances 10, 20 and
    // 30. B's shares become 30 and C's 60, and the end writes one row from C with distance 60.
    for (const auto& point : track.points) {
        // Points without a message or way tags neither end a run nor join one.
        if (!point->message || !point->message->wayTags) continue;
        const router::MessageData& current = *point->message;
        RowShares shares = RowShares::of(current);
        if (pending != nullptr) {
            // Node tags on the earlier point end its run even when the way tags match.
            if (!pending->nodeTags && pending->wayTags == current.wayTags) {
                shares = shares.after(pendingShares);
            } else {
                rows.push_back(*rowOf(*pending, pendingShares));
            }
        }
        pending = &current;
        pendingShares = shares;
    }
    // The last run has no later point to close it, so it is written here.
    if (pending != nullptr) {
        if (auto last = rowOf(*pending, pendingShares)) rows.push_back(std::move(*last));
    }
    return rows;
}

void RouteGeoJson::appendElevation(std::string& json, std::int16_t selev) {
    // selev / 4.0 is a whole number plus a quarter step, below 10^7: its
    // shortest text is the whole part and one of four fixed fractions.
    static constexpr const char* kQuarters[] = {".0", ".25", ".5", ".75"};
    // The shift and mask work on the magnitude, so negatives split the same way. -1 gives 0 and
    // ".25", written "-0.25"; 1926 gives 481 and ".5".
    const std::int32_t magnitude = selev < 0 ? -std::int32_t{selev} : selev;
    char whole[8];
    char* const end = std::to_chars(whole, whole + sizeof whole, magnitude >> 2).ptr;
    if (selev < 0) json += '-';
    json.append(whole, static_cast<std::size_t>(end - whole));
    json += kQuarters[magnitude & 3];
}

std::string RouteGeoJson::format(const router::OsmTrack& track) {
    std::string json;
    // A point takes about 30 characters; the message rows grow it further.
    json.reserve(1024 + 32 * track.points.size());
    json += R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{)";
    appendTotal(json, "track-length", track.distance);
    appendTotal(json, "filtered ascend", track.filteredAscend);
    appendTotal(json, "plain-ascend", track.plainAscend);
    appendTotal(json, "total-time", totalTime(track));
    appendTotal(json, "total-energy", track.energy);
    appendTotal(json, "cost", track.cost);
    json += R"("messages":[)";
    RouteService::appendRow(json, router::OsmTrack::MESSAGES_HEADER);
    for (const std::string& messageRow : messageRows(track)) {
        json += ',';
        RouteService::appendRow(json, messageRow);
    }
    json += R"(]},"geometry":{"type":"LineString","coordinates":[)";
    bool first = true;
    for (const auto& point : track.points) {
        if (!first) json += ',';
        first = false;
        json += '[';
        // Subtracting the offsets gives signed millionths of a degree. For example, an ilon of
        // 193400000 becomes 13400000, written 13.400000.
        RouteService::appendPos(json, jcompat::wrapSub(point->ilon, 180000000));
        json += ',';
        RouteService::appendPos(json, jcompat::wrapSub(point->ilat, 90000000));
        // A point whose selev is -32768 gets only two coordinates.
        if (point->selev != -32768) {
            json += ',';
            appendElevation(json, point->selev);
        }
        json += ']';
    }
    json += "]}}]}";
    return json;
}

} // namespace ferrow::service

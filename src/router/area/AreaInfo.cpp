/*
 * Counts the ways of one direction sector and derives whole-percent shares from the counts. Each
 * call to checkAreaInfo counts one way. The way always goes into ways, into elev50 when it lies
 * within 50 m of startElevation, and into greenWays or riverWays when its decoded description
 * gives a listed value for that key. The getters and toString only read these counters.
 */
#include "router/area/AreaInfo.h"

#include <cmath>
#include <vector>

#include "expressions/BExpressionContext.h"
#include "jcompat/NumberText.h"

namespace ferrow::router {

namespace {

// The lowest value index of a value listed in the lookup table (0 is an
// absent tag, 1 an unknown value).
constexpr int kFirstListedValue = 2;

// Returns false for an unset key (-1) or for a key index past the decoded values.
bool hasListedValue(const std::vector<int>& values, std::int32_t keyIndex) {
    return keyIndex != -1 && static_cast<std::size_t>(keyIndex) < values.size() &&
           values[static_cast<std::size_t>(keyIndex)] >= kFirstListedValue;
}

} // namespace

AreaInfo::AreaInfo(std::int32_t degrees) : polygon(std::make_unique<OsmNogoPolygon>(true)), direction(degrees) {}

void AreaInfo::checkAreaInfo(const expressions::BExpressionContext& wayContext, double elevation,
                             util::ByteArrayRef wayDescription) {
    ++ways;
    // The difference must be strictly less than 50 m, above or below the start's elevation.
    if (std::abs(startElevation - elevation) < 50.0) ++elev50;
    // Holds one value index per lookup tag, each 0 (absent) before decoding fills them.
    std::vector<int> values(static_cast<std::size_t>(wayContext.lookupTagCount()), 0);
    wayContext.decode(values, false, wayDescription.span());
    if (hasListedValue(values, greenKeyIndex)) ++greenWays;
    if (hasListedValue(values, riverKeyIndex)) ++riverWays;
}

std::int32_t AreaInfo::percentOfWays(std::int32_t counter) const {
    if (ways == 0) return 0;
    // The share is truncated: 3 of 7 ways gives 42.857, reported as 42.
    return jcompat::toInt(counter * 100.0 / ways);
}

std::string AreaInfo::toString() const {
    return "Area " + std::to_string(direction) + " " + jcompat::doubleToString(startElevation) + "m ways " +
           std::to_string(ways) + "\nArea ways <50m  " + std::to_string(elev50) + " " +
           std::to_string(getElev50Weight()) + "%" + "\nArea ways green " + std::to_string(greenWays) + " " +
           std::to_string(getGreen()) + "%" + "\nArea ways river " + std::to_string(riverWays) + " " +
           std::to_string(getRiver()) + "%";
}

} // namespace ferrow::router

/*
 * Checks how a routed track becomes GeoJSON: RouteService::row turns a tab-separated line into an
 * escaped JSON string array, formatPos writes coordinates in millionths, and RouteGeoJson merges
 * consecutive point messages into rows, sums totals and writes elevations. The helpers build
 * tracks point by point, each point's origin set to the one before and its message mirroring its
 * position. Several cases trace the merge arithmetic, including 32-bit wraparound and saturation.
 * Two sweeps check every byte value and every elevation value.
 */
#include "service/RouteGeoJson.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "jcompat/NumberText.h"
#include "service/RouteService.h"

using ferrow::router::MessageData;
using ferrow::router::OsmPathElement;
using ferrow::router::OsmTrack;
using ferrow::service::RouteGeoJson;
using ferrow::service::RouteService;

namespace {

// The JSON form of OsmTrack::MESSAGES_HEADER, the first array of every messages list.
const std::string kHeaderRow =
    R"(["Longitude","Latitude","Elevation","Distance","CostPerKm","ElevCost","TurnCost","NodeCost","InitialCost","WayTags","NodeTags","Time","Energy"])";

OsmPathElement& addPoint(OsmTrack& track, std::int32_t ilon, std::int32_t ilat, std::int16_t selev) {
    auto point = std::make_unique<OsmPathElement>();
    point->ilon = ilon;
    point->ilat = ilat;
    point->selev = selev;
    // Links each new point to the one before it, so only the first point has no origin.
    if (!track.points.empty()) point->origin = track.points.back().get();
    track.points.push_back(std::move(point));
    return *track.points.back();
}

MessageData& addMessage(OsmPathElement& point, const char* wayTags) {
    point.message = std::make_unique<MessageData>();
    if (wayTags != nullptr) point.message->wayTags = wayTags;
    // The message mirrors the point's position and raw elevation, which the rows below report.
    point.message->ilon = point.ilon;
    point.message->ilat = point.ilat;
    point.message->elevation = point.selev;
    return *point.message;
}

} // namespace

TEST(RouteServiceRow, QuotesBackslashQuoteAndControlCharacters) {
    EXPECT_EQ(RouteService::row("a\\b\"c\x01"), R"(["a\\b\"c\u0001"])");
    // 0x7F lies above the control range and stays a raw byte.
    EXPECT_EQ(RouteService::row("\x1F\x7F"), "[\"\\u001f\x7F\"]");
    EXPECT_EQ(RouteService::row("\n\r"), R"(["\u000a\u000d"])");
    EXPECT_EQ(RouteService::row(""), R"([""])");
    // A tab separates columns, so a lone tab yields two empty strings.
    EXPECT_EQ(RouteService::row("\t"), R"(["",""])");
    EXPECT_EQ(RouteService::row("x\t\ty\t"), R"(["x","","y",""])");
    // UTF-8 bytes of 0x80 and above pass through unchanged.
    EXPECT_EQ(RouteService::row("name=Straße €"), R"(["name=Straße €"])");
    EXPECT_EQ(RouteService::row(OsmTrack::MESSAGES_HEADER), kHeaderRow);
}

// Every byte between runs of plain text, and appended after what is there.
TEST(RouteServiceRow, EveryByteBetweenPlainRuns) {
    // Each byte appears twice, inside the text and last, so escaping is checked both mid-run and
    // at the end of the input.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        std::string expected;
        if (c == '\t') {
            expected = "\",\"";
        } else if (c == '\\' || c == '"') {
            expected = std::string("\\") + c;
        } else if (b < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            expected = std::string("\\u00") + kHex[b >> 4] + kHex[b & 15];
        } else {
            expected = std::string(1, c);
        }
        const std::string text = std::string("ab") + c + "cde" + c;
        EXPECT_EQ(RouteService::row(text), "[\"ab" + expected + "cde" + expected + "\"]") << b;
    }
    std::string json = "x";
    // appendRow adds each array straight after the existing text, with no separator between
    // arrays.
    RouteService::appendRow(json, "p\tq");
    RouteService::appendRow(json, "");
    EXPECT_EQ(json, R"(x["p","q"][""])");
}

TEST(RouteServiceFormatPos, SixFractionDigits) {
    EXPECT_EQ(RouteService::formatPos(8123456), "8.123456");
    EXPECT_EQ(RouteService::formatPos(-500000), "-0.500000");
    EXPECT_EQ(RouteService::formatPos(0), "0.000000");
    EXPECT_EQ(RouteService::formatPos(180000000), "180.000000");
    EXPECT_EQ(RouteService::formatPos(-90000000), "-90.000000");
    // The sign is kept even when the whole part is zero: -1 prints as -0.000001.
    EXPECT_EQ(RouteService::formatPos(-1), "-0.000001");
    EXPECT_EQ(RouteService::formatPos(2147483647), "2147.483647");
    // The int minimum formats without overflow: -2147483648 prints as -2147.483648.
    EXPECT_EQ(RouteService::formatPos(-2147483647 - 1), "-2147.483648");
}

TEST(RouteGeoJson, EmptyTrack) {
    const OsmTrack track;
    // With no points, every total prints as "0", messages holds only the header, and coordinates
    // is empty.
    EXPECT_EQ(RouteGeoJson::format(track),
              R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"track-length":"0",)"
              R"("filtered ascend":"0","plain-ascend":"0","total-time":"0","total-energy":"0","cost":"0",)"
              R"("messages":[)" +
                  kHeaderRow + R"(]},"geometry":{"type":"LineString","coordinates":[]}}]})");
}

TEST(RouteGeoJson, TwoPointsOnOneWayMergeIntoOneRow) {
    OsmTrack track;
    MessageData& first = addMessage(addPoint(track, 188123456, 140000000, 481), "highway=residential surface=asphalt");
    first.distance = 10;
    first.elevationCost = 1;
    first.turnCost = 2;
    first.nodeCost = 3;
    first.initialCost = 4;
    first.costFactor = 1.2f;
    first.time = 1.5f;
    first.energy = 100.7f;
    // Same way tags as the first point, so both merge into one row with the second point's
    // columns. Traced: 188124000 - 180000000 = 8124000 and elevation 480 / 4 = 120. Distance is 10
    // + 20 = 30, cost factor 1.5 * 1000 = 1500, and elevation cost 1 + 10 = 11. Time 12.4 and
    // energy 900.2 truncate to 12 and 900.
    MessageData& second = addMessage(addPoint(track, 188124000, 140000500, 480), "highway=residential surface=asphalt");
    second.distance = 20;
    second.elevationCost = 10;
    second.turnCost = 20;
    second.nodeCost = 30;
    second.initialCost = 40;
    second.costFactor = 1.5f;
    second.time = 12.4f;
    second.energy = 900.2f;
    // The track totals are printed as set here, not derived from the messages.
    track.distance = 30;
    track.filteredAscend = 2;
    track.plainAscend = 3;
    track.cost = 144;
    track.energy = 900;

    // total time: 12.4f - 1.5f = 10.9, + 0.5 truncates to 11; the row takes
    // the second point's columns with distance and cost shares summed.
    EXPECT_EQ(
        RouteGeoJson::format(track),
        R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"track-length":"30",)"
        R"("filtered ascend":"2","plain-ascend":"3","total-time":"11","total-energy":"900","cost":"144",)"
        R"("messages":[)" +
            kHeaderRow +
            R"(,["8124000","50000500","120","30","1500","11","22","33","44",)"
            R"("highway=residential surface=asphalt","","12","900"]]},)"
            R"("geometry":{"type":"LineString","coordinates":[[8.123456,50.000000,120.25],[8.124000,50.000500,120.0]]}}]})");
}

TEST(RouteGeoJson, NodeTagsEndARunAndPointsWithoutTagsAreSkipped) {
    OsmTrack track;
    addPoint(track, 179500000, 89500000, -32768);                 // start, no message
    // A message without way tags gives no row.
    addMessage(addPoint(track, 179600000, 89600000, 0), nullptr); // message without way tags
    MessageData& gate = addMessage(addPoint(track, 179700000, 89700000, 4), "highway=track");
    // Node tags end the run at this point, so the next point on the same way starts a new row.
    gate.nodeTags = "barrier=gate";
    gate.distance = 5;
    gate.time = 2.0f;
    MessageData& after = addMessage(addPoint(track, 179800000, 89800000, 8), "highway=track");
    after.distance = 7;
    after.time = 3.0f;
    MessageData& other = addMessage(addPoint(track, 179900000, 89900000, 12), "highway=path");
    other.distance = 11;
    other.time = 4.0f;

    const auto rows = RouteGeoJson::messageRows(track);
    ASSERT_EQ(rows.size(), 3u);
    // Positions are offset as before (179700000 - 180000000 = -300000), and elevation is selev /
    // 4, so 4 gives 1.
    EXPECT_EQ(rows[0], "-300000\t-300000\t1\t5\t0\t0\t0\t0\t0\thighway=track\tbarrier=gate\t2\t0");
    EXPECT_EQ(rows[1], "-200000\t-200000\t2\t7\t0\t0\t0\t0\t0\thighway=track\t\t3\t0");
    EXPECT_EQ(rows[2], "-100000\t-100000\t3\t11\t0\t0\t0\t0\t0\thighway=path\t\t4\t0");
    // The first point has no message: its time counts as 0.
    EXPECT_EQ(RouteGeoJson::totalTime(track), 4);

    const std::string json = RouteGeoJson::format(track);
    // The start point's selev -32768 yields a coordinate with only longitude and latitude, while 0
    // prints as 0.0.
    EXPECT_NE(json.find(R"("coordinates":[[-0.500000,-0.500000],[-0.400000,-0.400000,0.0],[-0.300000,-0.300000,1.0],)"),
              std::string::npos)
        << json;
}

// Points may share one message: each counts its shares once more, the sums
// wrap like 32-bit ints, and the points' messages stay as they were.
TEST(RouteGeoJson, ASharedMessageCountsAtEveryPointAndSumsWrap) {
    OsmTrack track;
    MessageData& shared = addMessage(addPoint(track, 180000001, 90000002, 40), "highway=x");
    shared.distance = 1000000000;
    shared.turnCost = -7;
    // Points 1 and 2 hold the first point's message object itself, so the run over points 0 to 3
    // adds its shares three times.
    addPoint(track, 180000003, 90000004, 44).message = track.points.front()->message;
    addPoint(track, 180000005, 90000006, 48).message = track.points.front()->message;
    addMessage(addPoint(track, 180000007, 90000008, 52), "highway=x").distance = 5;
    addMessage(addPoint(track, 180000009, 90000010, 56), "highway=y").initialCost = 9;

    // The highway=x run ends in one row carrying the last point's columns: 7, 8 and 52 / 4 = 13,
    // with turn cost -7 * 3 = -21.
    const auto rows = RouteGeoJson::messageRows(track);
    ASSERT_EQ(rows.size(), 2u);
    // 3 * 10^9 + 5 - 2^32
    EXPECT_EQ(rows[0], "7\t8\t13\t-1294967291\t0\t0\t-21\t0\t0\thighway=x\t\t0\t0");
    // The next run starts and ends at the last point: 180000009 - 180000000 = 9 and 56 / 4 = 14.
    EXPECT_EQ(rows[1], "9\t10\t14\t0\t0\t0\t0\t0\t9\thighway=y\t\t0\t0");
    // The sums appear only in the row text; the shared message and the last point's own message
    // keep their values.
    EXPECT_EQ(shared.distance, 1000000000);
    EXPECT_EQ(shared.turnCost, -7);
    EXPECT_EQ(track.points[3]->message->distance, 5);
}

TEST(RouteGeoJson, TotalTimeRoundsAndSaturates) {
    OsmTrack track;
    addMessage(addPoint(track, 0, 0, 0), "a").time = 0.0f;
    // With one point the total is 0; with two it is the last time minus the first, plus 0.5,
    // truncated, so 2.49 + 0.5 = 2.99 gives 2.
    EXPECT_EQ(RouteGeoJson::totalTime(track), 0); // one point
    MessageData& last = addMessage(addPoint(track, 0, 0, 0), "a");
    last.time = 2.49f;
    EXPECT_EQ(RouteGeoJson::totalTime(track), 2);
    last.time = -2.0f;
    EXPECT_EQ(RouteGeoJson::totalTime(track), -1); // -1.5 truncates toward zero
    last.time = 3e9f;
    // 3e9 exceeds the int range and saturates at its maximum; NaN on the next step gives 0.
    EXPECT_EQ(RouteGeoJson::totalTime(track), 2147483647);
    last.time = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(RouteGeoJson::totalTime(track), 0);
}

TEST(RouteGeoJsonElevation, EveryQuarterMetreReadsLikeTheGeneralDoubleText) {
    // Covers all 65536 int16 values, so the appended text matches doubleToString(selev / 4.0) at
    // each one.
    for (std::int32_t selev = -32768; selev <= 32767; ++selev) {
        std::string text = "x";
        RouteGeoJson::appendElevation(text, static_cast<std::int16_t>(selev));
        std::string expected = "x";
        expected += ferrow::jcompat::doubleToString(selev / 4.0);
        ASSERT_EQ(text, expected) << selev;
    }
    std::string text;
    RouteGeoJson::appendElevation(text, -1);
    RouteGeoJson::appendElevation(text, 0);
    RouteGeoJson::appendElevation(text, 1926);
    RouteGeoJson::appendElevation(text, -32768);
    // Values append with no separator: -1 gives -0.25, 0 gives 0.0, 1926 gives 481.5, and -32768
    // gives -8192.0.
    EXPECT_EQ(text, "-0.250.0481.5-8192.0");
}

TEST(RouteServiceFormatPos, AppendsAfterWhatIsThere) {
    std::string out = "[";
    RouteService::appendPos(out, -2147483647 - 1);
    RouteService::appendPos(out, 7);
    // appendPos appends after what is there: the int minimum, then 7 as 0.000007.
    EXPECT_EQ(out, "[-2147.4836480.000007");
}

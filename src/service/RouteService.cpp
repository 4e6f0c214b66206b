/*
 * Turns one request line into an answer. answer parses the query after the TAB, requires a profile
 * and hands on to routeWithEngine, which builds the context and waypoints and calls runEngine to
 * route and format the track. Any failure except running out of memory becomes an error answer.
 * appendRow and appendPos are the JSON text writers RouteGeoJson uses.
 */
#include "service/RouteService.h"

#include <exception>
#include <new>

#include "jcompat/Exceptions.h"
#include "jcompat/File.h"
#include "jcompat/JString.h"
#include "router/costing/RoutingContext.h"
#include "router/engine/RoutingEngine.h"
#include "service/RouteGeoJson.h"

namespace ferrow::service {

namespace {

// The run-time limit of one routing run.
constexpr std::int64_t kMaxRunningTimeMillis = 60000;

// The failure's whole message, which may hold NUL characters, or its type name.
std::string textOf(const std::exception& failure) {
    const auto* throwable = dynamic_cast<const jcompat::Throwable*>(&failure);
    // what() is a C string that ends at the first NUL, so a Throwable's message is taken whole
    // when it has one.
    if (throwable != nullptr && throwable->hasMessage()) return throwable->getMessage();
    return failure.what();
}

} // namespace

RouteService::Answer RouteService::answer(std::string_view line, std::size_t tabPosition,
                                          const std::string& segmentDir) {
    // The id before the TAB is added to the answer line by the caller.
    const std::string_view query = line.substr(tabPosition + 1);
    try {
        router::RequestParams params = router::RoutingParamCollector().getUrlParams(query);
        if (!params.containsKey("profile")) return {"profile parameter not set", false};
        return routeWithEngine(jcompat::File(segmentDir), params);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it must be caught first to get past the
        // handler below.
        throw;
    } catch (const std::exception& failure) {
        return {textOf(failure), false};
    }
}

namespace {

// A malformed mode is answered with the failure's type name alone.
std::int32_t parseEngineMode(const std::string& text) {
    try {
        return jcompat::JString::parseInt(text);
    } catch (const jcompat::NumberFormatException&) {
        // A fresh exception replaces the parse error, so the bad text never reaches the answer.
        throw jcompat::NumberFormatException();
    }
}

} // namespace

RouteService::Answer RouteService::routeWithEngine(const jcompat::File& segmentDir, router::RequestParams& params) {
    const router::RoutingParamCollector collector;
    router::RoutingContext rc;
    rc.memoryClass = 128;
    // The profile is copied out before the remove below, so setParams never sees it.
    rc.profilePath = *params.get("profile");
    router::OsmNodeNamedList waypoints = collector.getWayPointList(params.get("lonlats"));
    params.remove("profile");
    const std::string* mode = params.get("engineMode");
    // A missing engineMode means mode 0.
    const std::int32_t engineMode = mode != nullptr ? parseEngineMode(*mode) : 0;
    collector.setParams(rc, waypoints, params);
    return runEngine(segmentDir, waypoints, rc, engineMode);
}

RouteService::Answer RouteService::runEngine(const jcompat::File& segmentDir, router::OsmNodeNamedList& waypoints,
                                             router::RoutingContext& rc, std::int32_t engineMode) {
    router::RoutingEngine engine(segmentDir, waypoints, rc, engineMode);
    engine.doRun(kMaxRunningTimeMillis);
    // An engine error wins; the track is formatted only when there is none.
    if (const std::optional<std::string>& error = engine.getErrorMessage()) return {*error, false};
    return {RouteGeoJson::format(engine.getFoundTrack()), true};
}

std::string RouteService::row(std::string_view text) {
    std::string json;
    appendRow(json, text);
    return json;
}

void RouteService::appendRow(std::string& json, std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    json += "[\"";
    // Runs of characters that stay as they are go in whole. Non-ASCII
    // characters stay too (their UTF-8 bytes are all >= 0x80).
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Only control characters, backslash and quote break a run, and TAB is one of those
        // control characters.
        if (byte >= 0x20 && c != '\\' && c != '"') continue;
        json.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        // A TAB closes one string and opens the next: a TAB b becomes ["a","b"].
        if (c == '\t') {
            json += "\",\"";
        } else if (c == '\\') {
            json += "\\\\";
        } else if (c == '"') {
            json += "\\\"";
        } else {
            json += "\\u00";
            json += kHexDigits[byte >> 4];
            json += kHexDigits[byte & 0xF];
        }
    }
    json.append(text.data() + runStart, text.size() - runStart);
    json += "\"]";
}

std::string RouteService::formatPos(std::int32_t value) {
    std::string text;
    appendPos(text, value);
    return text;
}

void RouteService::appendPos(std::string& out, std::int32_t value) {
    char buffer[13];
    int pos = sizeof buffer;
    // The value is widened to 64 bits so that negating the smallest 32-bit value cannot overflow.
    std::int64_t rest = value < 0 ? -static_cast<std::int64_t>(value) : value;
    // Digits are written backwards from the end: six fraction digits, the point, then the whole
    // part, which is at least "0". For example, -1500000 gives -1.500000 and 5 gives 0.000005.
    for (int i = 0; i < 6; ++i) {
        buffer[--pos] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    buffer[--pos] = '.';
    do {
        buffer[--pos] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0); // at most 4 integer digits for any 32-bit value
    if (value < 0) buffer[--pos] = '-';
    out.append(buffer + pos, sizeof buffer - static_cast<std::size_t>(pos));
}

} // namespace ferrow::service

/*
 * Raises the IllegalArgumentException for OsmLink's inline holder lookup, out of line.
 */
#include "mapaccess/OsmLink.h"

#include "jcompat/Exceptions.h"

namespace ferrow::mapaccess {

void OsmLink::throwUnknownSource(const char* message) { throw jcompat::IllegalArgumentException(message); }

} // namespace ferrow::mapaccess

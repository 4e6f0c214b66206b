#include "service/Main.h"

#include <cstdio>

#include "service/ServiceLineProtocol.h"

namespace ferrow::service {

void main(const std::vector<std::string>& args) {
    // An answer line (tens of KiB) leaves in one write, so that its reader
    // wakes once for it rather than once for every 4 KiB.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    if (args.empty()) {
        std::fputs("usage: trevassa-router <segmentDir>\n", stdout);
        std::fflush(stdout);
        return;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    ServiceLineProtocol::serve(stdin, stdout, args[0]);
}

} // namespace ferrow::service

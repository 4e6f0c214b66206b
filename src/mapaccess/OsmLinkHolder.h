#pragma once

namespace ferrow::mapaccess {

// Something chained on a link per direction: the search paths that reached it.
// The chain is a plain field: the search follows it for every link it closes
// and extends, so it costs no call.
class OsmLinkHolder {
public:
    OsmLinkHolder* getNextForLink() const noexcept { return nextForLink_; }
    void setNextForLink(OsmLinkHolder* holder) noexcept { nextForLink_ = holder; }

protected:
    OsmLinkHolder() = default;
    OsmLinkHolder(const OsmLinkHolder&) = default;
    OsmLinkHolder& operator=(const OsmLinkHolder&) = default;
    ~OsmLinkHolder() = default;

private:
    OsmLinkHolder* nextForLink_ = nullptr;
};

} // namespace ferrow::mapaccess

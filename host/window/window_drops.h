// What files dropped on the window come to: a good pair of maps to fly
// next, the run ending for them (Escape, as a user would); one file, or an
// elevation file with a photo, converted into a pair first, the flight
// going on meanwhile (host/drops/drop_pair.h judges which); or a line
// naming the bad file with the loader's reason, and the flight goes on.
// Each line goes through the notices.
#ifndef FLYOVER_HOST_WINDOW_WINDOW_DROPS_H
#define FLYOVER_HOST_WINDOW_WINDOW_DROPS_H

#include <optional>
#include <string>
#include <vector>

#include "host/drops/drop_conversion.h"
#include "host/display/notices.h"

namespace host {

class WindowDrops {
public:
    WindowDrops(ConvertedDrops& converted, Notices& notices) : converted_(converted), notices_(notices) {}

    // A drop of files, one at a time.
    void begin() { dropped_.clear(); }
    void add(std::string file) { dropped_.push_back(std::move(file)); }
    // The drop is complete; true when the run is to end for its maps.
    bool complete();
    // Files taken as if dropped; true as complete().
    bool take(const std::vector<std::string>& files);
    // A conversion that has finished; true when the run is to end for its maps.
    bool check_conversion();

    // The maps this run ends for (empty when none), and the line to show
    // when they fly.
    const std::vector<std::string>& next_maps() const { return next_maps_; }
    const std::string& next_notice() const { return next_notice_; }

private:
    bool fly(const std::vector<std::string>& maps, const std::string& notice);
    void convert(const std::string& heights, const std::string& colors);

    ConvertedDrops& converted_;
    Notices& notices_;
    std::vector<std::string> dropped_;  // the files of a drop under way
    std::vector<std::string> next_maps_;
    std::string next_notice_;
    std::optional<DropConversion> conversion_;
};

}  // namespace host

#endif

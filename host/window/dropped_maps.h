// Files dropped on the window as a new pair of maps: each checked as the
// program's loader checks it, and put in order (the height map is the one
// with a grey palette), or the reason they cannot be flown.
#ifndef FLYOVER_HOST_WINDOW_DROPPED_MAPS_H
#define FLYOVER_HOST_WINDOW_DROPPED_MAPS_H

#include <string>
#include <vector>

namespace host {

struct MapChoice {
    std::vector<std::string> maps;  // height map, colour map; empty when none
    std::string problem;            // one line naming the file, when none
};

MapChoice choose_dropped_maps(const std::vector<std::string>& files);

}  // namespace host

#endif

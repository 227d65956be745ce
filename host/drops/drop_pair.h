// Pairs of maps as people give them: files dropped on the window or the
// page, each checked as the program's loader checks it and put in order
// (the height map is the one with a grey palette), or the reason they
// cannot be flown; files that flyover-maps convert makes a pair of (one
// image or elevation file, or an elevation file with a photo for its
// colours); and a pair named the wrong way round (on the command line, or
// chosen one by one on the page).
#ifndef FLYOVER_HOST_DROPS_DROP_PAIR_H
#define FLYOVER_HOST_DROPS_DROP_PAIR_H

#include <string>
#include <vector>

namespace host {

struct DropPair {
    std::vector<std::string> maps;  // height map, colour map; empty when none
    std::string problem;            // one line naming the file, when none
};

DropPair choose_drop_pair(const std::vector<std::string>& files);

// What files dropped or opened together become.
struct DropPlan {
    enum class Action { fly, convert, refuse };
    Action action = Action::refuse;
    std::vector<std::string> maps;  // fly: the height map, the colour map
    // convert: the heights (an image or elevation file) and the colours (a
    // photo, or "auto": painted from the heights)
    std::string heights, colors;
    std::string problem;  // refuse: one line naming the file(s)
};

// Two maps fly (in order, as choose_drop_pair puts them); one file is
// converted with painted colours; an elevation file and an image, in
// either order, are converted together, the heights from the elevation and
// the colours from the image; anything else is refused, saying why.
DropPlan plan_drop(const std::vector<std::string>& files);

// For a pair given in order: one line when it looks swapped (the height
// map's palette is not grey, the colour map's is), naming both as given;
// "" when it does not, or when either file is no usable map (the loader
// says why then).
std::string swapped_pair_warning(const std::string& height, const std::string& color);

}  // namespace host

#endif

// Pairs of maps as people give them: files dropped on the window or the
// page, each checked as the program's loader checks it and put in order
// (the height map is the one with a grey palette), or the reason they
// cannot be flown; and a pair named the wrong way round (on the command
// line, or chosen one by one on the page).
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

// For a pair given in order: one line when it looks swapped (the height
// map's palette is not grey, the colour map's is), naming both as given;
// "" when it does not, or when either file is no usable map (the loader
// says why then).
std::string swapped_pair_warning(const std::string& height, const std::string& color);

}  // namespace host

#endif

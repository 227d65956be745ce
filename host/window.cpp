#include "host/window.h"

#include <cstdio>

namespace host {

int run_window(const WindowOptions&, const std::vector<std::string>&) {
    std::fprintf(stderr, "flyover: this build has no window front-end; use --headless\n");
    return 1;
}

}  // namespace host

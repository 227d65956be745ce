#include "host/headless.h"

#include <cstdio>

namespace host {

int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names) {
    machine::Pc& pc = machine::the_pc();
    pc.reset(options.start_tick);  // the machine's own virtual clock

    std::string error;
    auto session = Session::open(options, pc, error);
    if (!session) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    pc.set_observer(session.get());
    const int status = run_program(map_names);
    pc.set_observer(nullptr);

    if (!session->finish(error)) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    return status;
}

}  // namespace host

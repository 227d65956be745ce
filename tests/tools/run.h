// Running the real binaries from tests: exit status and everything printed.
#ifndef FLYOVER_TESTS_TOOLS_RUN_H
#define FLYOVER_TESTS_TOOLS_RUN_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;     // exit status, -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < output.size()) {
            const auto end = output.find('\n', start);
            out.push_back(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }
};

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Runs `program` with `args` in directory `cwd`.
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd = std::filesystem::current_path()) {
    std::string command = "cd " + shell_quote(cwd.string()) + " && " + shell_quote(program);
    for (const auto& arg : args) command += " " + shell_quote(arg);
    command += " 2>&1 </dev/null";
    RunResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testing_support

#endif

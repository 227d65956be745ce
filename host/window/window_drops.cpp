#include "host/window/window_drops.h"

#include <filesystem>

namespace host {

namespace {

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

bool WindowDrops::take(const std::vector<std::string>& files) {
    dropped_ = files;
    return complete();
}

bool WindowDrops::complete() {
    std::vector<std::string> files;
    files.swap(dropped_);
    if (files.size() == 1) {
        convert(files[0]);
        return false;
    }
    const DropPair choice = choose_drop_pair(files);
    if (!choice.problem.empty()) {
        notices_.fail(choice.problem + "; the flight goes on");
        return false;
    }
    return fly(choice.maps, "flying " + file_name(choice.maps[0]) + " over " + file_name(choice.maps[1]));
}

bool WindowDrops::fly(const std::vector<std::string>& maps, const std::string& notice) {
    next_maps_ = maps;
    next_notice_ = notice;
    return true;
}

void WindowDrops::convert(const std::string& file) {
    if (conversion_) {
        notices_.say("still converting " + file_name(conversion_->source()));
        return;
    }
    std::string error;
    const std::string folder = converted_.folder(error);
    if (folder.empty()) {
        notices_.fail(error);
        return;
    }
    auto started = DropConversion::start(file, folder, converted_.next_stem(), error);
    if (!started) {
        notices_.fail(error);
        return;
    }
    conversion_.emplace(std::move(*started));
    notices_.say_until_next("converting " + file_name(file));  // until it is done
}

bool WindowDrops::check_conversion() {
    if (!conversion_) return false;
    const auto result = conversion_->finished();
    if (!result) return false;
    const std::string name = file_name(conversion_->source());
    conversion_.reset();
    if (!result->problem.empty()) {
        notices_.fail(result->problem + "; the flight goes on");
        return false;
    }
    // The converter's own checks are the loader's too; these are to be sure.
    const DropPair choice = choose_drop_pair(result->maps);
    if (!choice.problem.empty()) {
        notices_.fail(choice.problem + "; the flight goes on");
        return false;
    }
    return fly(result->maps, "flying " + name + ", converted");
}

}  // namespace host

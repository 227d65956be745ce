/*
 * Decides what becomes of dropped files and keeps the outcome for the caller to collect. complete
 * has plan_drop judge the list, then sets the next maps, starts a conversion or reports the
 * refusal. A conversion runs beside the flight and has to be polled through check_conversion,
 * which ends in fly as a ready pair does. A true result means that next_maps_ is set and the run
 * should end.
 */
#include "host/window/window_drops.h"

#include <filesystem>

namespace host {

namespace {

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// "N46E007.hgt" or "N46E007.hgt with the colours of alps.jpg".
std::string converted_names(const std::string& heights, const std::string& colors) {
    if (colors == "auto") return file_name(heights);
    return file_name(heights) + " with the colours of " + file_name(colors);
}

}  // namespace

bool WindowDrops::take(const std::vector<std::string>& files) {
    dropped_ = files;
    return complete();
}

bool WindowDrops::complete() {
    std::vector<std::string> files;
    // The swap leaves dropped_ empty, so no file of this drop can slip into the next.
    files.swap(dropped_);
    const DropPlan plan = plan_drop(files);
    switch (plan.action) {
    case DropPlan::Action::convert: convert(plan.heights, plan.colors); return false;
    case DropPlan::Action::fly:
        return fly(plan.maps, "flying " + file_name(plan.maps[0]) + " over " + file_name(plan.maps[1]));
    case DropPlan::Action::refuse: break;
    }
    notices_.fail(plan.problem + "; the flight goes on");
    return false;
}

bool WindowDrops::fly(const std::vector<std::string>& maps, const std::string& notice) {
    next_maps_ = maps;
    next_notice_ = notice;
    return true;
}

void WindowDrops::convert(const std::string& heights, const std::string& colors) {
    // One conversion at a time: a further one is turned away, not queued, and the running one is
    // left alone.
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
    auto started = DropConversion::start(heights, colors, folder, converted_.next_stem(), error);
    if (!started) {
        notices_.fail(error);
        return;
    }
    conversion_.emplace(std::move(*started));
    notices_.say_until_next("converting " + converted_names(heights, colors));  // until it is done
}

bool WindowDrops::check_conversion() {
    if (!conversion_) return false;
    const auto result = conversion_->finished();
    if (!result) return false;
    // The name is built before the reset, which destroys the conversion it is read from. The reset
    // comes before the checks, so that even after a failure a new conversion can start.
    const std::string name = converted_names(conversion_->source(), conversion_->colors());
    conversion_.reset();
    if (!result->problem.empty()) {
        notices_.fail(result->problem + "; the flight goes on");
        return false;
    }
    // The converter's own checks are the loader's too; these are to be sure.
    const DropPair choice = choose_drop_pair(result->maps);
    // Only the verdict is used here; the maps fly in the order the converter gave them.
    if (!choice.problem.empty()) {
        notices_.fail(choice.problem + "; the flight goes on");
        return false;
    }
    return fly(result->maps, "flying " + name + ", converted");
}

}  // namespace host

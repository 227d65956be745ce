#include "host/window/refresh_pacing.h"

#include <algorithm>

namespace host {

RefreshPacing::Plan RefreshPacing::plan(Steady::time_point now, Steady::time_point due) const {
    // The refresh after the last one drawn for, or the first still to come
    // (one that a late wake leaves too little time for is still drawn for:
    // shown a little late, or at the next refresh, rather than skipped).
    Steady::time_point refresh = refreshed_ + period_;
    if (refresh < now) refresh += period_ * ((now - refresh) / period_ + 1);
    Steady::time_point start = refresh - lead();
    if (due != Steady::time_point::max() && start > due - lead() && start < due + kFrameAllowance) start = due - lead();
    return {refresh, start};
}

std::optional<RefreshPacing::Steady::time_point> RefreshPacing::take(Steady::time_point now, Steady::time_point due) {
    const Plan planned = plan(now, due);
    if (now < planned.start) return std::nullopt;
    if (due != Steady::time_point::max() && now + std::min(cost_, period_ / 2) + kPresent > due) {
        refreshed_ = planned.refresh;
        ++let_go_;
        return std::nullopt;
    }
    return planned.refresh;
}

void RefreshPacing::presented(Steady::time_point refresh, std::optional<Steady::time_point> waited,
                              std::optional<Steady::duration> cost) {
    refreshed_ = waited ? std::max(refresh, *waited) : refresh;
    if (cost) cost_ = std::max(*cost, cost_ - cost_ / 8);
}

}  // namespace host

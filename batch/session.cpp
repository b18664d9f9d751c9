/*
 * Hands out the session's single flag as a movable claim whose destruction clears it.
 */
#include "batch/session.h"

#include <utility>

namespace batch {

EraseSession eraseSession;

std::optional<EraseClaim> EraseClaim::tryTake() noexcept {
    if (eraseSession.claimed_) return std::nullopt;
    eraseSession.claimed_ = true;
    return EraseClaim();
}

// The temporary in tryTake dies after this move; emptied, it leaves the flag set.
EraseClaim::EraseClaim(EraseClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}

EraseClaim::~EraseClaim() {
    if (held_) eraseSession.claimed_ = false;
}

}  // namespace batch

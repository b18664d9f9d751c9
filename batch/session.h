#pragma once
// The erase session: this process erases one request at a time, and while
// the host hands over a Move it collects it. What the plugin keeps about
// erasing between the host's calls lives in this one record.

#include <optional>

#include "batch/request.h"

namespace batch {

class EraseClaim;

class EraseSession {
public:
    // True from the moment a claim is taken (before the first box of a run,
    // or before the script entry's query) to the end of its summary. A run
    // shows boxes and pumps messages, so the host and scripts can call in
    // meanwhile; they are turned away while this is true.
    bool underWay() const noexcept { return claimed_; }

    // The Move being collected: captureOpen from the start notification of
    // a Put operation to its end. Its files and folders are only recorded,
    // each with the identity it had when handed over; the end hands the
    // whole collection to one run.
    EraseRequest moveCapture;

private:
    friend class EraseClaim;
    bool claimed_ = false;
};

// The process's one session; a fresh process has it idle and empty.
extern EraseSession eraseSession;

// The right to run one erase, from before its first box to the end of its
// summary, whichever way the run ends. At most one exists at a time.
class EraseClaim {
public:
    // A claim when no erase is under way; none, and nothing changed, while
    // one is.
    [[nodiscard]] static std::optional<EraseClaim> tryTake() noexcept;

    EraseClaim(EraseClaim&& other) noexcept;
    EraseClaim(const EraseClaim&) = delete;
    EraseClaim& operator=(const EraseClaim&) = delete;
    EraseClaim& operator=(EraseClaim&&) = delete;
    ~EraseClaim();

private:
    EraseClaim() noexcept = default;
    bool held_ = true;
};

}  // namespace batch

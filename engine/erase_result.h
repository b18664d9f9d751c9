#pragma once
// What became of one file's erase, as the host is told.

namespace engine {

enum class FileEraseResult {
    Erased,        // overwritten, truncated, renamed and gone; or a link, and the link is gone
    NotFound,      // nothing to open under the name
    ReadFailed,    // what it is, or where it lies, could not be read
    WriteFailed,   // refused, or a step after the checks failed
    Aborted,       // a stop came during its overwrite; it was finished without writing more
    NotSupported,  // the name is a folder's
};

}  // namespace engine

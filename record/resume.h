// What a run with VANTREL_RESUME=1 knows of the line's note and of the
// file it loads.
#pragma once

#include "record/loaded_blocks.h"

struct Resume {
  bool read = false;       // the line's note has been read
  bool earlier = false;    // and held a load not yet matched in this run
  LoadedBlocks noted;      // that load
  bool loading = false;    // a file is being loaded with notes
  LoadedBlocks current;    // the file being loaded, as far as it got
};

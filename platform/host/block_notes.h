// The note of a file's confirmed blocks that a broken run leaves for the
// line it loaded on, beside the line's load-speed note and with the same
// care (speed_notes.h): one small file a line, the file being loaded.
#pragma once

#include <string>

#include "platform/host/speed_notes.h"
#include "record/loaded_blocks.h"

namespace pc {

// The note's text, which names the line, and back. A text that is not
// whole, names another line, or holds a number out of its range reads as
// no note at all.
std::string blocks_note_text(const std::string& line, const LoadedBlocks& blocks);
bool parse_blocks_note(const std::string& text, const std::string& line, LoadedBlocks* blocks);

bool read_blocks_note(const NotesPlace& place, const std::string& line, LoadedBlocks* blocks);
// False, with the reason in *why, when the note could not be kept.
bool write_blocks_note(const NotesPlace& place, const std::string& line, const LoadedBlocks& blocks,
                       std::string* why);
void remove_blocks_note(const NotesPlace& place, const std::string& line);

}  // namespace pc

// What the host remembers about a line from one run to the next: that a
// run ended with the board at its load speed. One small file a line, in
// the user's runtime folder: $XDG_RUNTIME_DIR/vantrel, else
// /tmp/vantrel-UID. /tmp is everyone's, so the folder must be the user's
// own and no one else's to enter (0700), and no link is followed on the
// way to a note or into it.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

struct SpeedNote {
  int32_t load_baud = 0;     // where the board was left
  int32_t command_baud = 0;  // where the switch back takes it
  int32_t block_bytes = 0;   // a block it may be taking: at most this much of it to come; 0 when none
};

// Where the notes live and what they are kept under. The defaults are the
// host's; tests name folders of their own.
struct NotesPlace {
  std::string runtime_dir;  // $XDG_RUNTIME_DIR, or empty
  std::string tmp_dir = "/tmp";
};
NotesPlace host_notes_place();

// The folder the notes go in, made when missing (0700). Empty when it
// cannot be had safely, with the reason in *why.
std::string notes_folder(const NotesPlace& place, std::string* why);

// The note kept for the line called `line`; false when there is none.
bool read_speed_note(const NotesPlace& place, const std::string& line, SpeedNote* note);
// Keeps `note` for `line` (mode 0600), in place of any before it; false
// with the reason in *why.
bool write_speed_note(const NotesPlace& place, const std::string& line, const SpeedNote& note, std::string* why);
void remove_speed_note(const NotesPlace& place, const std::string& line);

// The file name a line's note has in the folder: the line's name with
// every byte but letters, digits, '.', '-' and '_' as %XX.
std::string note_file_name(const std::string& line);

// Other notes a line keeps beside its load-speed note, each `kind` a file
// of its own (NAME@KIND), with the same care: at most 4096 bytes are
// read, and a note is replaced whole or not at all.
std::string line_note_file(const std::string& line, const char* kind);
bool read_line_note(const NotesPlace& place, const std::string& line, const char* kind, std::string* text);
bool write_line_note(const NotesPlace& place, const std::string& line, const char* kind, const std::string& text,
                     std::string* why);
void remove_line_note(const NotesPlace& place, const std::string& line, const char* kind);

}  // namespace pc

/*
 * Turns the file system's callbacks into console output: a wait line drawn at once over a saved
 * row, and notes queued until PrintNotes.
 */
#include "bulletin/bulletin_notices.h"

#include <string>

#include "common/dos_colour.h"
#include "console/console.h"
#include "console/run_context.h"

namespace kestrel {

std::string WaitLineText(const std::string& dos_path) {
  return "Waiting for another run of Kestrel to finish with " + dos_path;
}

void BulletinNotices::WaitStarted(const std::string& dos_path) {
  // A second start would otherwise save the wait line itself as the row to restore.
  if (waiting_) return;
  waiting_ = true;
  saved_ = Run().console->ShowOnRow(wait_row_, WaitLineText(dos_path), kLightGrey, kBlack);
}

void BulletinNotices::WaitEnded() {
  if (!waiting_) return;
  waiting_ = false;
  Run().console->RestoreRow(saved_);
}

void BulletinNotices::Note(const std::string& text) { notes_.push_back(text); }

void BulletinNotices::PrintNotes() {
  Console& console = *Run().console;
  for (const std::string& note : notes_) {
    // Ends an unfinished line first, so that a note does not join it.
    if (console.cursor_column() != 1) console.Print("", true);
    console.Print(note, true);
  }
  if (!notes_.empty()) console.Flush();
  notes_.clear();
}

}  // namespace kestrel

// Fixed texts the plug-in shows the host and the user (the scan log's lines are written where
// they arise, by constant formats).
#pragma once

namespace texts {
constexpr char kShortName[] = "Driftwarden";
constexpr char kHostLogFirst[] = "Driftwarden plugin v0.01";
constexpr char kHostLogSecond[] = "made by quenlark";
constexpr char kHostLogClose[] = "== Close Driftwarden Plugin ==";
constexpr char kMainMenu[] = "0 &Driftwarden|1 About";
constexpr char kPopupMenu[] = "0 &Driftwarden";
constexpr char kNoProcessText[] = "No process!!";
constexpr char kNoProcessCaption[] = "ERR";
constexpr char kVersionText[] = "Driftwarden ver 0.01";
constexpr char kVersionCaption[] = "TEST";
constexpr char kDoneText[] = "Done. Check Driftwarden.log !";
constexpr char kDoneCaption[] = "scanning...";
// Above the lines that say what of the scan the log lacks.
constexpr char kDoneNotWrittenText[] = "Done. Driftwarden.log could not be written:";
constexpr char kNotFoundText[] = "module not found";
constexpr char kNotFoundCaption[] = "err";
constexpr char kLogName[] = "Driftwarden";
constexpr int kLogRevision = 2;
} // namespace texts

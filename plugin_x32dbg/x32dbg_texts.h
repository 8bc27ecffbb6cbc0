// Fixed texts of the plug-in in x32dbg: its menu entries, its commands and what they say back.
#pragma once

namespace x32dbg_texts {
constexpr char kMenuOpen[] = "&Driftwarden";
constexpr char kMenuAbout[] = "About";
constexpr char kSearchCommand[] = "driftwarden.search";
constexpr char kXorCommand[] = "driftwarden.xor";
constexpr char kRestoreCommand[] = "driftwarden.restore";
constexpr char kResultName[] = "$result";
// Each command's usage, said when its arguments are wrong.
constexpr char kSearchUsage[] = "driftwarden.search: usage: driftwarden.search [module] (a piece of its path; none: every module)";
constexpr char kXorUsage[] = "driftwarden.xor: usage: driftwarden.xor module (a piece of its path)";
constexpr char kRestoreUsage[] = "driftwarden.restore: usage: driftwarden.restore [module] (a piece of its path; none: every module)";
// What $result counts, in the command's closing line.
constexpr char kSearchCounts[] = "findings";
constexpr char kXorCounts[] = "xor instructions";
constexpr char kRestoreCounts[] = "places restored";
} // namespace x32dbg_texts

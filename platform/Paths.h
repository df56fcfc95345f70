#pragma once
// Where the program's own files live on this system. Every function is safe to call from any
// thread; none throws. Paths come back without a trailing "/" unless stated.

#include <string>
#include <string_view>

namespace platform {

// The program home: $CAPVANE_HOME when set, else $XDG_CONFIG_HOME/Capvane, else
// ~/.config/Capvane. Created (0700) on each call when missing, so a user who deletes it while the
// program runs gets it back on the next write.
std::string ProgramHome();

// ProgramHome() + "/" + name.
std::string ProgramHomeFile(std::string_view name);

// Absolute path of the running executable, its folder and its file name.
std::string ProgramFile();
std::string ProgramDir();
std::string ProgramName();

// The settings file: <program home>/<program file name>.ini, e.g. "Capvane.ini".
std::string SettingsFile();

// The two layouts the programs run from, found from the program's own location, never from
// where it was built: the build tree (programs in build/bin, each resource folder beside them)
// and an install prefix (programs in <prefix>/bin, resource folders in <prefix>/share/capvane).
// cmake/CapvaneInstall.cmake lays both out.

// A read-only resource folder such as "layout": beside the executable, else
// <program folder>/../share/capvane/<name>. Empty when neither exists.
std::string ResourceDir(std::string_view name);

// Another of our programs, such as "Tourlin": beside this one in both layouts. Only the path; it
// may not exist.
std::string CompanionProgram(std::string_view name);

// The absolute path of `program` found on $PATH, or empty. A name holding "/" is checked as is.
std::string FindInPath(std::string_view program);

// The recorder program: an executable "ffmpeg" beside our executable, else the one on $PATH
// (resolved to an absolute path); empty when there is none.
std::string FfmpegPath();

// $TMPDIR (when it is an existing folder) or "/tmp", always with a trailing "/".
std::string TempDir();

// The user's runtime folder: $XDG_RUNTIME_DIR, else a 0700 folder of ours under TempDir() that is
// checked to belong to us. Empty when neither is usable.
std::string RuntimeDir();

// A per-process folder under RuntimeDir() for private endpoints such as the system-sound FIFO.
// Only the name: the caller that needs it creates it (0700).
std::string ProcessRuntimeDir();

// The X display the screen is grabbed from: $DISPLAY, else ":0".
std::string X11Display();

// The user's home folder: $HOME, else the password database entry.
std::string HomeDir();

// The XDG videos folder (user-dirs.dirs' XDG_VIDEOS_DIR, else ~/Videos).
std::string VideosDir();

// $XDG_DATA_HOME, else ~/.local/share.
std::string DataHome();

// Creates `path` and its missing parents with `mode` for the new ones. True when it exists as a
// folder afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

}  // namespace platform

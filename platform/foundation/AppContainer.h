// The app's private container: one root folder holding "Documents" (saved state), "tmp" (scratch files)
// and "bundle" (read-only resources). The host sets the root before the app starts; tests point it at a
// folder of their own.
//
// Rules:
// - Until setRoot is called the root is $XDG_DATA_HOME/purrwick, else $HOME/.local/share/purrwick; with
//   neither set there is none: root() and the folders under it are empty (logged), and
//   fileCreationProblem() says so.
// - documentsPath() and temporaryPath() create their folder (and any missing parent) on demand with mode
//   0700, so saved state and scratch files are private to the user. A folder that cannot be created is
//   logged once per call and its path still returned: the caller's own file operation then fails cleanly.
// - bundlePath() is <root>/bundle unless setBundlePath names another folder (the generated resources live
//   in the build tree); it is never created, since resources are only read.
// - fileCreationProblem() is what the host asks before it starts the app: a container where no file can be
//   made (read-only, not the user's, a file in a folder's place) loses every save and every clip.
// - removeFilesIn cleans only a folder of the game's own: a folder that is a symbolic link (the album or
//   tmp linked to a folder elsewhere) holds other people's files, so nothing in it is removed.
// - All functions are thread-safe; paths carry no trailing slash.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class AppContainer {
public:
    static void setRoot(const std::string& dir);
    static std::string root();

    // An empty path returns to <root>/bundle.
    static void setBundlePath(const std::string& dir);

    static std::string documentsPath();
    static std::string temporaryPath();
    static std::string bundlePath();

    // Creates dir and its missing parents with mode 0700. True when dir exists as a folder afterwards.
    static bool makeFolders(const std::string& dir);

    // Makes (and at once removes) a new file in the root, Documents and tmp, the folders the app writes
    // into. Empty when all three take one; else which folder refused, and why ("<dir>: <reason>").
    static std::string fileCreationProblem();

    // Removes the regular files in dir whose names `match` accepts. Nothing is removed when dir is itself a
    // symbolic link or no folder; entries that are folders, links or anything but regular files stay.
    static void removeFilesIn(const std::string& dir, const std::function<bool(std::string_view name)>& match);
};

}  // namespace platform

// Entry point of the game: the host reads its own options and runs the app's delegate, with the game scenes
// registered beside the shell's screens.
#include <memory>

#include "app/scenes/GameScenes.h"
#include "app/shell/AppDelegate.h"
#include "platform/host/HostMain.h"
#include "platform/ui/Storyboard.h"

int main(int argc, char** argv) {
    return platform::HostMain::run(argc, argv, [] {
        auto delegate = std::make_shared<AppDelegate>();
        GameScenes::registerIn(*platform::Storyboard::main());
        return delegate;
    });
}

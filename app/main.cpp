// Entry point of the game: the host reads its own options and runs the app's delegate.
#include <memory>

#include "app/shell/AppDelegate.h"
#include "platform/host/HostMain.h"

int main(int argc, char** argv) {
    return platform::HostMain::run(argc, argv, [] { return std::make_shared<AppDelegate>(); });
}

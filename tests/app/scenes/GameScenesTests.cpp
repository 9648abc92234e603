// The game scenes register themselves with the storyboard the program's entry gives them; the shell, which
// they build on, registers only its own screens and names none of them.
#include "app/scenes/GameScenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/scenes/animalmix/AnimalMixViewController.h"
#include "app/scenes/bedbounce/BedBounceViewController.h"
#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/catbox/CatInTheBoxViewController.h"
#include "app/scenes/closeup/CloseUpViewController.h"
#include "app/scenes/feeding/FeedingViewController.h"
#include "app/scenes/hideandseek/HideAndSeekViewController.h"
#include "app/scenes/painting/PaintingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/ui/Storyboard.h"

namespace {

// A null controller casts to null as well, so a scene that was never built counts as the wrong
// class instead of crashing the check.
template <typename T>
bool makes(const std::shared_ptr<platform::ViewController>& controller) {
    return std::dynamic_pointer_cast<T>(controller) != nullptr;
}

}  // namespace

TEST(GameScenes, RegisterEveryGameSceneBesideTheShellsScreens) {
    struct Scene {
        const char* identifier;
        std::function<bool(const std::shared_ptr<platform::ViewController>&)> isOfItsClass;
    };
    // `ViewController` beside "pounceView" is the pounce scene's own class in the global
    // namespace. Writing platform::ViewController there would accept any controller and prove
    // nothing.
    const Scene scenes[] = {
        {"bedroomView", makes<BedroomViewController>},         {"paintingView", makes<PaintingViewController>},
        {"bedBounceView", makes<BedBounceViewController>},     {"animalMixView", makes<AnimalMixViewController>},
        {"closeUpView", makes<CloseUpViewController>},         {"hideandseekView", makes<HideAndSeekViewController>},
        {"pounceView", makes<ViewController>},                 {"feedingView", makes<FeedingViewController>},
        {"catBoxView", makes<CatInTheBoxViewController>},
    };
    // Storyboard::main() is shared by the whole test program, so scenes left by an earlier test
    // would make the "not the shell's" checks below fail.
    platform::Storyboard::resetAll();
    auto storyboard = platform::Storyboard::main();
    AppDelegate::registerScreens();
    EXPECT_TRUE(storyboard->hasScene(kIntroSceneIdentifier));
    // Asked before registerIn runs; afterwards the storyboard could no longer tell who brought a
    // scene.
    for (const auto& s : scenes) EXPECT_FALSE(storyboard->hasScene(s.identifier)) << s.identifier << ": not the shell's";
    GameScenes::registerIn(*storyboard);
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.identifier);
        // Stops here when the identifier is unknown, so the next line instantiates only registered
        // scenes.
        ASSERT_TRUE(storyboard->hasScene(s.identifier));
        EXPECT_TRUE(s.isOfItsClass(storyboard->instantiateViewControllerWithIdentifier(s.identifier)));
    }
    platform::Storyboard::resetAll();
}

// Reads the shell's sources as text and looks for the opening of a scene include. Only files
// directly in app/shell are read, since the iterator does not descend into folders.
TEST(GameScenes, TheShellIncludesNoSceneHeader) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(PURRWICK_SOURCE_DIR) / "app" / "shell")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        ++files;
        EXPECT_EQ(text.str().find("#include \"app/scenes/"), std::string::npos) << entry.path().filename();
    }
    // Without this count an empty folder would pass, as the loop would have checked nothing.
    EXPECT_GT(files, 0);
}

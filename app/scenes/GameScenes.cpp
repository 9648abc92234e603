/*
 * Ties storyboard identifiers to factories, so a scene can be opened by name without the opener
 * including its class. The one function hands the storyboard an identifier and a lambda per scene,
 * and the scene object is built inside the lambda, not at registration. The concrete scene headers
 * are included here, which keeps them out of the class's own header.
 */
#include "app/scenes/GameScenes.h"

#include "app/scenes/animalmix/AnimalMixViewController.h"
#include "app/scenes/bedbounce/BedBounceViewController.h"
#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/catbox/CatInTheBoxViewController.h"
#include "app/scenes/closeup/CloseUpViewController.h"
#include "app/scenes/feeding/FeedingViewController.h"
#include "app/scenes/hideandseek/HideAndSeekViewController.h"
#include "app/scenes/painting/PaintingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "platform/ui/Storyboard.h"

void GameScenes::registerIn(platform::Storyboard& storyboard) {
    // The lambdas capture nothing, so they depend on no object that could go away before the
    // storyboard runs them.
    storyboard.registerScene(PaintingViewController::kIdentifier, [] { return PaintingViewController::create(); });
    storyboard.registerScene(BedBounceViewController::kIdentifier, [] { return BedBounceViewController::create(); });
    storyboard.registerScene(AnimalMixViewController::kIdentifier, [] { return AnimalMixViewController::create(); });
    storyboard.registerScene(CloseUpViewController::kIdentifier, [] { return CloseUpViewController::create(); });
    storyboard.registerScene(HideAndSeekViewController::kIdentifier, [] { return HideAndSeekViewController::create(); });
    storyboard.registerScene(ViewController::kIdentifier, [] { return ViewController::create(); });
    storyboard.registerScene(FeedingViewController::kIdentifier, [] { return FeedingViewController::create(); });
    storyboard.registerScene(CatInTheBoxViewController::kIdentifier, [] { return CatInTheBoxViewController::create(); });
    storyboard.registerScene(BedroomViewController::kIdentifier, [] { return BedroomViewController::create(); });
}

// How both players are made from a file: build once from the reader's information; the asynchronous form
// reads on the global queue and builds on the main queue. Judged by the information alone: an error left
// beside a returned information is ignored.
#pragma once

#include <memory>
#include <string>

#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTools.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace KTPlayerLoading {

// Null, with the reason in *error, when the build refused the information (see KTAnimation::buildError).
template <class Player>
std::shared_ptr<Player> playerFor(const std::shared_ptr<KTAnimationInformation>& information,
                                  platform::Error* error = nullptr) {
    if (!information) return nullptr;
    std::shared_ptr<Player> player = Player::create();
    player->buildWithInformation(information);
    if (!player->buildError().empty()) {
        KTTools::writeError(error, player->buildError(), KTErrorUnsupportedFormat);
        return nullptr;
    }
    return player;
}

// onReady(player, nullptr) `readyDelay` seconds after the build (at once for 0), or onReady(nullptr, the
// reader's error or null).
template <class Player, class Callback>
void loadFromBundleAsync(const std::string& name, Callback onReady, double readyDelay) {
    platform::DispatchQueue::global().async([name, onReady = std::move(onReady), readyDelay]() mutable {
        KTReader reader;
        platform::Error error;
        std::shared_ptr<KTAnimationInformation> information = reader.parseFileFromBundle(name, &error);
        platform::DispatchQueue::main().async([information = std::move(information), error = std::move(error),
                                               onReady = std::move(onReady), readyDelay] {
            if (!onReady) return;
            if (!information) {
                onReady(nullptr, error.isSet() ? &error : nullptr);
                return;
            }
            platform::Error refused;
            std::shared_ptr<Player> player = playerFor<Player>(information, &refused);
            if (!player) {
                onReady(nullptr, &refused);
                return;
            }
            if (readyDelay <= 0) onReady(player, nullptr);
            else platform::DispatchQueue::main().after(readyDelay, [player, onReady] { onReady(player, nullptr); });
        });
    });
}

}  // namespace KTPlayerLoading

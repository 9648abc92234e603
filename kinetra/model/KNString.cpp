/*
 * Builds string values in the loading arena if there is one, otherwise on the heap.
 */
#include "kinetra/model/KNString.h"

#include "kinetra/model/KNModelArena.h"

std::shared_ptr<KNString> KNString::createKNString(std::string s) {
    // The derived type gives the allocating helpers a public constructor.
    struct Made : KNString {};
    // A reader's strings live in its document's arena.
    KNModelArena* arena = KNModelArena::loading();
    std::shared_ptr<KNString> result =
        arena ? std::allocate_shared<Made>(KNArenaAllocator<Made>(arena)) : std::make_shared<Made>();
    result->string_ = std::move(s);
    return result;
}

/*
 * Holds the levels as compile-time rows and hands them out by level number, along with a printable
 * name for each drop message. The small builder functions keep the rows short by filling in the
 * schedule fields that mark an entry as fixed, drawn or tied to the level 20 run. Reading a
 * schedule must stop at the row's entries count: the unused slots are default entries, which look
 * like a feather due at 0 seconds.
 */
#include "app/scenes/catbox/CatBoxLevelTable.h"

#include <cstddef>

namespace {

using M = DropMessage;

// The digit in a card name is the number of catches the card stands for, so a row's cards add up
// to its quotas. Level 11 asks for 3 feathers and 6 balls and shows c3, b3, b3. The cards' order
// must also agree with cardRules, which ticks them by position.
constexpr const char* c1 = "winCards_chic_1";
constexpr const char* c3 = "winCards_chic_3";
constexpr const char* b1 = "winCards_bear_1";
constexpr const char* b3 = "winCards_bear_3";
constexpr const char* m1 = "winCards_mouseFurry_1";
constexpr const char* m3 = "winCards_mouseFurry_3";

// The −1 bounds mark the delay as fixed.
constexpr ScheduleEntry at(M m, double delay) { return ScheduleEntry{m, delay, -1, -1, false, false}; }
// The delay of 0 is a placeholder here; the non-negative lower bound is what tells a reader to
// draw one.
constexpr ScheduleEntry drawn(M m, int lo, int hi) { return ScheduleEntry{m, 0, lo, hi, false, false}; }
// The delay is relative to the run: if n is 3, level 20's wool ball is due at 3 + 3 = 6 s, its
// mouse at 9 s and its feather at 7 s.
constexpr ScheduleEntry afterRun(M m, double delay) { return ScheduleEntry{m, delay, -1, -1, true, false}; }
constexpr ScheduleEntry waterRun() { return ScheduleEntry{M::Waterbomb, 0, -1, -1, false, true}; }

// gap, F, B, M, gold, rainbow, water, countdown, cards, schedule, entries
constexpr std::array<LevelRow, CatBoxLevelTable::kLevels> kTable{{
    {4.0f, 3, 0, 0, 0, 0, 0, 0, {nullptr, c3, nullptr}, {at(M::Feather, 2)}, 1},
    {3.0f, 0, 3, 0, 0, 0, 0, 0, {nullptr, b3, nullptr}, {at(M::WoolBall, 2)}, 1},
    {2.0f, 0, 0, 3, 0, 0, 0, 0, {nullptr, m3, nullptr}, {at(M::Mouse, 2)}, 1},
    {1.5f, 1, 1, 1, 0, 0, 0, 0, {c1, m1, b1}, {at(M::Mouse, 2), at(M::Feather, 3.5), at(M::WoolBall, 5)}, 3},
    {1.0f, 3, 3, 3, 0, 0, 0, 0, {c3, m3, b3}, {at(M::Mouse, 2), at(M::Feather, 2), at(M::WoolBall, 2)}, 3},
    {1.0f, 9, 0, 0, 0, 0, 1, 0, {c3, c3, c3},
     {at(M::Waterbomb, 3), at(M::Feather, 2), at(M::Feather, 3), at(M::Feather, 4)}, 4},
    {1.0f, 0, 9, 0, 0, 1, 2, 0, {b3, b3, b3},
     {drawn(M::RainbowFish, 5, 25), at(M::Waterbomb, 3), at(M::WoolBall, 2), at(M::WoolBall, 2), at(M::WoolBall, 2)}, 5},
    {1.0f, 0, 0, 9, 0, 0, 3, 0, {m3, m3, m3},
     {at(M::Waterbomb, 3), at(M::Mouse, 2), at(M::Mouse, 2), at(M::Mouse, 2)}, 4},
    {1.0f, 3, 3, 3, 1, 0, 4, 30, {c3, m3, b3},
     {drawn(M::GoldenFish, 5, 25), at(M::Waterbomb, 3), at(M::Feather, 2), at(M::WoolBall, 2), at(M::Mouse, 2)}, 5},
    {1.0f, 9, 0, 0, 1, 1, 5, 35, {c3, c3, c3},
     {drawn(M::GoldenFish, 2, 25), at(M::Waterbomb, 3), at(M::Feather, 2), at(M::Feather, 2), at(M::Feather, 2)}, 5},
    {1.0f, 3, 6, 0, 1, 0, 6, 34, {c3, b3, b3},
     {drawn(M::GoldenFish, 5, 10), at(M::Waterbomb, 3), at(M::Feather, 2), at(M::WoolBall, 2), at(M::WoolBall, 2)}, 5},
    {1.0f, 0, 9, 0, 1, 1, 7, 33, {b3, b3, b3},
     {drawn(M::GoldenFish, 5, 25), drawn(M::RainbowFish, 5, 25), at(M::Waterbomb, 3), at(M::WoolBall, 2)}, 4},
    {1.0f, 0, 9, 0, 1, 0, 8, 32, {b3, b3, b3},
     {drawn(M::GoldenFish, 5, 25), at(M::Waterbomb, 3), at(M::WoolBall, 2)}, 3},
    {1.0f, 0, 0, 9, 1, 0, 9, 31, {m3, m3, m3},
     {drawn(M::GoldenFish, 5, 25), at(M::Waterbomb, 3), at(M::Mouse, 2)}, 3},
    {1.0f, 9, 0, 0, 1, 0, 10, 30, {c3, c3, c3},
     {drawn(M::GoldenFish, 5, 25), drawn(M::Waterbomb, 5, 25), at(M::WoolBall, 2), at(M::Mouse, 2),
      at(M::Feather, 2)}, 5},
    {1.0f, 3, 6, 0, 1, 1, 11, 29, {c3, b3, b3},
     {drawn(M::GoldenFish, 5, 25), drawn(M::RainbowFish, 5, 25), drawn(M::Waterbomb, 5, 25), at(M::WoolBall, 2),
      at(M::Mouse, 2), at(M::Feather, 2)}, 6},
    {1.0f, 0, 9, 0, 1, 0, 12, 28, {b3, b3, b3},
     {drawn(M::GoldenFish, 5, 25), at(M::Waterbomb, 3), at(M::WoolBall, 2), at(M::Mouse, 2), at(M::WoolBall, 2),
      at(M::Feather, 2), at(M::WoolBall, 2)}, 7},
    {1.0f, 0, 3, 6, 1, 0, 13, 27, {b3, m3, m3},
     {drawn(M::GoldenFish, 5, 25), at(M::Waterbomb, 3), at(M::WoolBall, 2), at(M::Mouse, 2), at(M::Feather, 2)}, 5},
    {1.0f, 3, 3, 3, 0, 1, 0, 26, {c3, b3, m3},
     {drawn(M::RainbowFish, 5, 25), at(M::WoolBall, 2), at(M::Mouse, 2), at(M::Feather, 2)}, 4},
    {1.0f, 3, 3, 3, 1, 0, 60, 25, {c3, b3, m3},
     {drawn(M::GoldenFish, 5, 25), waterRun(), afterRun(M::WoolBall, 3), afterRun(M::Mouse, 6),
      afterRun(M::Feather, 4)}, 5},
}};

}  // namespace

const LevelRow* CatBoxLevelTable::level(int64_t level) {
    // The check comes before the subtraction and the cast, since level 0 would otherwise turn into
    // a huge unsigned index. Level 20 reads slot 19.
    if (level < 1 || level > kLevels) return nullptr;
    return &kTable[static_cast<std::size_t>(level - 1)];
}

const char* CatBoxLevelTable::selectorName(DropMessage message) {
    switch (message) {
        case DropMessage::Feather: return "dropFeather";
        case DropMessage::WoolBall: return "dropWoolBall";
        case DropMessage::Mouse: return "dropMouse";
        case DropMessage::GoldenFish: return "dropGoldenFish";
        case DropMessage::RainbowFish: return "dropRainbowFish";
        case DropMessage::Waterbomb: return "dropWaterbomb";
        case DropMessage::Bonus: return "dropbonus";
    }
    // Reached only for a value outside the enumeration, so the result is never null. There is no
    // default case, which lets a compiler warn when a new message has no name.
    return "";
}

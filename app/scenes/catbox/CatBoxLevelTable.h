// The twenty levels of the catch game as one constant table: drop gap, quotas, drop counts, countdown, the
// three win cards and the start schedule (drop messages and their delays after the level start).
//
// Rules:
// - Row i − 1 is level i (1 to 20); level() gives null for any other level.
// - A schedule entry's delay is fixed, or a whole number drawn from randomMin to randomMax at the level start
//   (entries drawn in their order). Level 20 first draws its gold delay, then n from 2 to 4; a WaterRun entry
//   stands for water balloons at 1, 2, … n s, and entries marked afterRun add n to their delay.
// - Entries with equal delays are sent in the order listed.
#pragma once

#include <array>
#include <cstdint>

enum class DropMessage { Feather, WoolBall, Mouse, GoldenFish, RainbowFish, Waterbomb, Bonus };

struct ScheduleEntry {
    DropMessage message;
    double delay = 0;
    int randomMin = -1;  // ≥ 0: the delay is drawn from randomMin to randomMax
    int randomMax = -1;
    bool afterRun = false;  // level 20: delay + n
    bool waterRun = false;  // level 20: water balloons at 1 … n
};

struct LevelRow {
    float gapDrop;
    int64_t feathers, balls, mice;
    int64_t gold, rainbows, water;
    int64_t countdown;  // 0: none
    std::array<const char*, 3> cards;  // top to bottom; null: the card is hidden
    std::array<ScheduleEntry, 8> schedule;
    int entries;
};

class CatBoxLevelTable {
public:
    static constexpr int kLevels = 20;
    static const LevelRow* level(int64_t level);
    // The name of a drop message ("dropFeather", …, "dropbonus").
    static const char* selectorName(DropMessage message);
};

/*
 * Checks the game's saved record: its defaults, how it is read from XML and binary property lists,
 * how it is written back and what is logged when either fails. Each test points the container at a
 * scratch folder and resets the shared record, so that the next access loads from that folder.
 * Input files are mostly written as raw text, and results are compared as a list of 25 numbers in
 * the file's key order. Saved files are read back with the property-list parser and, where Python
 * is installed, with its plistlib, so they are not judged by the loader alone. Resetting the
 * shared record stands for ending one run and starting another.
 */
#include "app/shell/GameInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/FileSizeLimit.h"
#include "tests/platform/foundation/InterruptedWrite.h"
#include "tests/platform/foundation/PlistInterop.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::AtomicFile;
using platform::PropertyList;

namespace {

// The order in the file, which the tests also use as an index: 0 and 1 are the counters, 2 is
// musicOn, and the 22 toy flags follow from 3 to 24.
const char* const kKeys[] = {"nrOfFishes",     "timeForSleep",  "musicOn",      "bedbounceBool", "hideSeekBool",
                             "aeroplaneBool",  "alarmClockBool", "ambulanceBool", "animalMixBool", "ballRingBool",
                             "bowlBool",       "boxBool",        "chestBearBool", "chickBool",     "dollBool",
                             "easelBool",      "firetruckBool",  "giraffeBool",   "jackBool",      "lampBool",
                             "mouseBool",      "rabbitBool",     "radioBool",     "skateboardBool", "TumbloWallBool"};

// The 22 flags give 23 entries because 8, the bowl's number, is in the list twice.
const std::vector<int> kAllUnfound = {9, 6, 8, 1, 2, 8, 13, 3, 5, 7, 20, 14, 4, 10, 11, 12, 15, 16, 17, 18, 19, 21, 22};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A binary record whose top dictionary holds `depth` arrays, each naming the next one twice: 2^depth leaves
// from a few hundred bytes.
std::string doublingRecord(int depth) {
    // Object 0 is a dictionary with one entry, whose key is object 1 and whose value is object 2.
    // Object 1 is a ten-character ASCII string.
    std::vector<std::string> objects{"\xD1\x01\x02", "\x5AnrOfFishes"};
    // The array made in step i is object i + 2 and names object i + 3 twice, so the last one names
    // the integer added after the loop.
    for (int i = 0; i < depth; ++i) objects.push_back(std::string("\xA2") + char(i + 3) + char(i + 3));
    objects.push_back("\x10\x03");
    std::string out = "bplist00", offsets;
    for (const auto& object : objects) {
        // An offset is stored in one byte, so the objects must end below 256. With a depth of 40
        // they end at 8 + 3 + 11 + 120 + 2 = 144.
        offsets += char(out.size());
        out += object;
    }
    std::string trailer(32, '\0');
    // The bytes left at zero matter too: they make object 0 the top object and fill the high bytes
    // of the 64-bit counts.
    trailer[6] = trailer[7] = 1;  // one-byte offsets and references
    trailer[15] = char(objects.size());
    trailer[31] = char(out.size());  // the offset table follows the objects
    return out + offsets + trailer;
}

// Puts the entries into the dictionary as they stand, without escaping, so that a test can include
// any markup it likes.
std::string plist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries + "</dict>\n</plist>\n";
}

class GameInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppContainer::setRoot(folder.path());
        // The file path is kept until a reset, so this is also what makes it follow the new root.
        GameInfo::resetCurrentGameInfo();
    }
    // Otherwise the next test could see this one's record.
    void TearDown() override { GameInfo::resetCurrentGameInfo(); }

    std::string documents() const { return platform::AppContainer::documentsPath(); }
    void writeRecord(const std::string& bytes) { ASSERT_TRUE(AtomicFile::write(GameInfo::filePath(), bytes)); }
    std::optional<PropertyList> readRecord() const { return PropertyList::parseFile(GameInfo::filePath()); }

    // The record as it stands in memory, in the file's key order.
    static std::vector<std::int64_t> valuesOf(const GameInfo& g) {
        // The flags are appended in the order of GAME_INFO_FLAGS, which has to agree with kKeys
        // from index 3 on.
        std::vector<std::int64_t> v = {g.nrOfFishes(), g.timeForSleep(), g.musicOn()};
#define GAME_INFO_TEST_FLAG(name, setter, id) v.push_back(g.name());
        GAME_INFO_FLAGS(GAME_INFO_TEST_FLAG)
#undef GAME_INFO_TEST_FLAG
        return v;
    }
    static std::vector<std::int64_t> defaults() {
        std::vector<std::int64_t> v(25, 0);
        // Music is the one value that starts switched on.
        v[2] = 1;
        return v;
    }

    // The saved file holds the 25 keys in order, counters as integers, the rest as booleans.
    void expectWholeRecord(const std::vector<std::int64_t>& values) {
        // Parses the file directly, so a mistake shared by the game's own saving and loading
        // cannot hide.
        auto file = readRecord();
        ASSERT_TRUE(file);
        ASSERT_EQ(file->size(), 25u);
        for (size_t i = 0; i < 25; ++i) {
            SCOPED_TRACE(kKeys[i]);
            EXPECT_EQ(file->keyAt(i), kKeys[i]);
            // The first two keys are read as integers and the others as booleans, which is how the
            // types are checked.
            if (i < 2) EXPECT_EQ(file->at(i).asInteger(), values[i]);
            else EXPECT_EQ(file->at(i).asBoolean(), values[i] != 0);
        }
    }

    ScratchFolder folder;
};

}  // namespace

TEST_F(GameInfoTest, FirstRunStartsWithTheDefaults) {
    platform::LogCapture log;
    auto g = GameInfo::currentGameInfo();
    EXPECT_EQ(valuesOf(*g), defaults());
    EXPECT_EQ(g->lastDraw(), nullptr);
    // Loading alone does not build the glow list; it stays empty until it is asked for.
    EXPECT_TRUE(g->glowOjects().empty());
    g->createGlowObjectsArray();
    EXPECT_EQ(g->glowOjects(), kAllUnfound);
    // The missing file is reported once, and building the list adds no line.
    EXPECT_EQ(log.lines().size(), 1u);

    EXPECT_EQ(GameInfo::currentGameInfo(), g);  // one record per run
    EXPECT_EQ(GameInfo::filePath(), documents() + "/abc.xml");
}

TEST_F(GameInfoTest, GlowListFollowsTheFixedOrder) {
    // A record of its own, so the flags set here do not touch the shared one.
    GameInfo g;
#define GAME_INFO_TEST_FLAG(name, setter, id) g.setter(true);
    GAME_INFO_FLAGS(GAME_INFO_TEST_FLAG)
#undef GAME_INFO_TEST_FLAG
    g.createGlowObjectsArray();
    EXPECT_TRUE(g.glowOjects().empty());

    g.setBowlBool(false);
    g.createGlowObjectsArray();
    // One unfound toy gives two entries here, as the bowl's number is listed twice.
    EXPECT_EQ(g.glowOjects(), (std::vector<int>{8, 8}));

    g.setTumbloWallBool(false);
    g.setBoxBool(false);
    // The 99 must be gone afterwards: building the list replaces the old one and does not append
    // to it.
    g.setGlowOjects({99});
    g.createGlowObjectsArray();
    EXPECT_EQ(g.glowOjects(), (std::vector<int>{9, 8, 8, 22}));
}

TEST_F(GameInfoTest, LoadsWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::string entries;
        std::vector<std::pair<size_t, std::int64_t>> changed;  // index in kKeys, value; the rest default
    };
    // The last case shows the conversions: 12.9 is cut to 12, true counts as 1 minute, the integer
    // 1 sets a flag and the real 0 turns the music off.
    const Case cases[] = {
        {"music off, no flags", "<key>musicOn</key><false/>", {{2, 0}}},
        {"no fish key", "<key>timeForSleep</key><integer>15</integer><key>lampBool</key><true/>", {{1, 15}, {19, 1}}},
        {"every key",
         "<key>TumbloWallBool</key><true/><key>nrOfFishes</key><integer>-4</integer>"
         "<key>timeForSleep</key><integer>30</integer><key>musicOn</key><true/><key>bedbounceBool</key><true/>"
         "<key>extra</key><string>ignored</string>",
         {{0, -4}, {1, 30}, {3, 1}, {24, 1}}},
        {"numbers of other kinds",
         "<key>nrOfFishes</key><real>12.9</real><key>timeForSleep</key><true/>"
         "<key>boxBool</key><integer>1</integer><key>musicOn</key><real>0</real>",
         {{0, 12}, {1, 1}, {11, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must come before the next access, or the record of the previous case would be
        // returned and the new file never read.
        GameInfo::resetCurrentGameInfo();
        writeRecord(plist(c.entries));
        platform::LogCapture log;
        auto expected = defaults();
        for (auto [index, value] : c.changed) expected[index] = value;
        EXPECT_EQ(valuesOf(*GameInfo::currentGameInfo()), expected);
        // The message after << is evaluated only when the check fails, which is when there is a
        // first line to show.
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
}

TEST_F(GameInfoTest, UnreadableFilesLoadDefaultsAndTheNextSaveIsWhole) {
    std::string valid = plist("<key>nrOfFishes</key><integer>3</integer><key>musicOn</key><false/>");
    // Two of the byte strings have an explicit length: the PNG header contains zero bytes, at
    // which the plain constructor would stop. The cut of 10 characters takes off the closing plist
    // tag and the line breaks around it.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"cut before the end tag", valid.substr(0, valid.size() - 10)},
        {"plain text", "fish=3\n"},
        {"binary property list", std::string("bplist00\xd1\x01\x02", 11)},
        {"PNG bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"root is an array", "<plist version=\"1.0\"><array><integer>3</integer></array></plist>"},
        {"root is a number", "<plist version=\"1.0\"><integer>3</integer></plist>"},
        {"nested too deep", "<plist><dict><key>a</key>" + repeated("<array>", 5000) + "</dict></plist>"},
        {"arrays naming the next twice, 40 deep", doublingRecord(40)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        GameInfo::resetCurrentGameInfo();
        writeRecord(bytes);
        platform::LogCapture log;
        auto g = GameInfo::currentGameInfo();
        EXPECT_EQ(valuesOf(*g), defaults());
        ASSERT_EQ(log.lines().size(), 1u) << "one line for the fallback";
        EXPECT_EQ(log.lines()[0].rfind("GameInfo: ", 0), 0u);
        // Nothing a parent set is lost without a copy: the unreadable record is kept beside the new one.
        EXPECT_TRUE(log.lines()[0].ends_with(", using defaults; kept it as " + GameInfo::filePath() + ".unreadable"))
            << log.lines()[0];
        // All the cases share one folder, so this also shows that a newer unreadable record
        // replaces the copy of the one before.
        EXPECT_EQ(*AtomicFile::read(GameInfo::filePath() + ".unreadable", 1 << 20), bytes);

        // A save after the fallback has to write the full set of keys, and not just the one that
        // changed.
        g->setNrOfFishes(2);
        g->save();
        auto expected = defaults();
        expected[0] = 2;
        expectWholeRecord(expected);
    }

    // A copy that cannot be made (a folder holds its name) is still one line.
    {
        GameInfo::resetCurrentGameInfo();
        writeRecord("fish=3\n");
        const std::string copy = GameInfo::filePath() + ".unreadable";
        // The cases above left a file under this name, which has to go before a folder can take
        // its place.
        std::filesystem::remove_all(copy);
        ASSERT_TRUE(std::filesystem::create_directories(copy + "/taken"));
        platform::LogCapture log;
        GameInfo::currentGameInfo();
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("using defaults; could not keep it as " + copy + ": "), std::string::npos)
            << log.lines()[0];
        // Frees the name again, so that the part below does not start with a blocked copy.
        std::filesystem::remove_all(copy);
    }

    // A folder where the file should be: read fails, save cannot replace it, nothing crashes.
    GameInfo::resetCurrentGameInfo();
    ::unlink(GameInfo::filePath().c_str());
    ASSERT_EQ(::mkdir(GameInfo::filePath().c_str(), 0700), 0);
    platform::LogCapture log;
    auto g = GameInfo::currentGameInfo();
    EXPECT_EQ(valuesOf(*g), defaults());
    g->save();
    EXPECT_EQ(log.lines().size(), 3u) << "the load, the write's reason and what is lost";
}

TEST_F(GameInfoTest, ARecordThatIsAFifoIsKeptAsideWithoutWaitingForAWriter) {
    ::unlink(GameInfo::filePath().c_str());
    // Opening a FIFO for reading normally waits until someone opens it for writing. There is no
    // writer here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(GameInfo::filePath().c_str(), 0600), 0);
    platform::LogCapture log;
    auto g = GameInfo::currentGameInfo();
    EXPECT_EQ(valuesOf(*g), defaults());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("not a regular file"), std::string::npos) << log.lines()[0];
    EXPECT_TRUE(log.lines()[0].ends_with("; kept it as " + GameInfo::filePath() + ".unreadable")) << log.lines()[0];
    // With the FIFO moved aside its name is free, and the save can create a regular file there.
    g->setNrOfFishes(2);
    g->save();
    auto expected = defaults();
    expected[0] = 2;
    expectWholeRecord(expected);
}

TEST_F(GameInfoTest, KeysOfTheWrongTypeFallBackToTheirDefaults) {
    // Arrays, dictionaries, dates and a real that is not a number cannot be converted, so these
    // keys take their defaults. Text can be converted, so musicOn becomes false and is not
    // reported.
    writeRecord(plist("<key>nrOfFishes</key><array><integer>5</integer></array>"
                      "<key>timeForSleep</key><integer>10</integer>"
                      "<key>musicOn</key><string>NO</string>"
                      "<key>lampBool</key><dict/>"
                      "<key>boxBool</key><true/>"
                      "<key>dollBool</key><date>2020-01-01T00:00:00Z</date>"
                      "<key>jackBool</key><real>nan</real>"));
    platform::LogCapture log;
    auto g = GameInfo::currentGameInfo();
    auto expected = defaults();
    expected[1] = 10;
    expected[2] = 0;  // the text "NO"
    expected[11] = 1;
    EXPECT_EQ(valuesOf(*g), expected);
    ASSERT_EQ(log.lines().size(), 1u);
    // The keys are named in the order of the record and not of the file, where lampBool stands
    // before dollBool.
    EXPECT_NE(log.lines()[0].find("nrOfFishes, dollBool, jackBool, lampBool"), std::string::npos)
        << log.lines()[0];

    // Saving turns the record into one with the proper type for each key.
    g->save();
    expectWholeRecord(expected);
}

TEST_F(GameInfoTest, TextValuesConvertLikeThePlatformsStringConversions) {
    struct Case {
        const char* text;
        std::int64_t number;  // as nrOfFishes
        bool on;              // as musicOn
    };
    // A number is read after leading spaces, up to the first character that does not fit, and is
    // held at the 64-bit limit. A flag skips the sign and leading zeros and then looks at the next
    // character, so "+0y" is 0 as a number but true as a flag.
    const Case cases[] = {
        {"7", 7, true},       {"  -3 fish", -3, true}, {"NO", 0, false},   {"YES", 0, true},
        {"true", 0, true},    {"0", 0, false},          {"007", 7, true},   {"fish", 0, false},
        {"", 0, false},       {"99999999999999999999", INT64_MAX, true},    {"+0y", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameInfo::resetCurrentGameInfo();
        writeRecord(plist(std::string("<key>nrOfFishes</key><string>") + c.text + "</string>" +
                          "<key>musicOn</key><string>" + c.text + "</string>"));
        auto g = GameInfo::currentGameInfo();
        EXPECT_EQ(g->nrOfFishes(), c.number);
        EXPECT_EQ(g->musicOn(), c.on);
    }
}

TEST_F(GameInfoTest, OneBadValueCostsOnlyItsKey) {
    const char* rest = "<key>timeForSleep</key><integer>10</integer><key>musicOn</key><false/>";
    // The first value is 2 to the power of 64, one more than even an unsigned 64-bit integer can
    // hold. In the second, the number is given by nested entities, which would expand to forty
    // letters.
    const std::pair<const char*, std::string> cases[] = {
        {"beyond 64 bits", plist(std::string("<key>nrOfFishes</key><integer>18446744073709551616</integer>") + rest)},
        {"entity trick", "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><plist><dict>"
                         "<key>nrOfFishes</key><integer>&b;</integer>" + std::string(rest) + "</dict></plist>"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        GameInfo::resetCurrentGameInfo();
        writeRecord(bytes);
        platform::LogCapture log;
        auto g = GameInfo::currentGameInfo();
        EXPECT_EQ(g->nrOfFishes(), 0);
        EXPECT_EQ(g->timeForSleep(), 10);
        EXPECT_FALSE(g->musicOn());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("cannot use (nrOfFishes)"), std::string::npos) << log.lines()[0];
        // The file as a whole could be read, so no copy is put aside; that is kept for records
        // that are lost entirely.
        EXPECT_FALSE(std::filesystem::exists(GameInfo::filePath() + ".unreadable"));
    }
}

TEST_F(GameInfoTest, ReadsABinaryRecordAndWritesXml) {
    std::ifstream in(PURRWICK_FIXTURES_DIR "/foundation/binary-record.plist", std::ios::binary);
    writeRecord(std::string(std::istreambuf_iterator<char>(in), {}));
    auto g = GameInfo::currentGameInfo();
    EXPECT_EQ(g->nrOfFishes(), 12);
    EXPECT_EQ(g->timeForSleep(), 7);  // written as the text "7"
    EXPECT_FALSE(g->musicOn());       // written as the text "NO"
    // The format read does not carry over: whatever the record came from, it is saved as XML.
    g->save();
    auto text = AtomicFile::read(GameInfo::filePath(), 1 << 20);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("<?xml", 0), 0u);
}

TEST_F(GameInfoTest, StaleTemporaryFilesOfInterruptedSavesGoAtStart) {
    writeRecord(plist("<key>nrOfFishes</key><integer>4</integer>"));
    const std::string dir = documents();
    auto names = [&dir] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) found.insert(entry.path().filename());
        return found;
    };
    // Taken before the leftovers are made, so it holds the names that must still be there at the
    // end, the record among them.
    std::set<std::string> kept = names();
    // Names like a temporary's that the game's writers do not make: anyone's files.
    for (const char* name : {".abc.xml.a1B2c3", ".abc.xml.keep", "other.txt", ".test.png.Q9w8E7", ".test.png.keep"}) {
        std::ofstream(dir + "/" + name) << "x";
        kept.insert(name);
    }
    // Two interrupted saves of the same file leave two temporaries, because each has a name of its
    // own.
    ASSERT_TRUE(killMidWrite(dir + "/abc.xml"));
    ASSERT_TRUE(killMidWrite(dir + "/abc.xml"));
    ASSERT_TRUE(killMidWrite(dir + "/test.png")) << "the painting's too";
    // Makes sure the set-up worked: with two leftovers for the record and one for the painting
    // there are three more names. Otherwise the last check could pass with nothing to clean up.
    ASSERT_EQ(names().size(), kept.size() + 3);
    // The first access after a reset does the clean-up as well as the loading.
    auto g = GameInfo::currentGameInfo();
    EXPECT_EQ(g->nrOfFishes(), 4);
    EXPECT_EQ(names(), kept);
}

TEST_F(GameInfoTest, SavesAllKeysAndReadsThemBack) {
    auto g = GameInfo::currentGameInfo();
    g->setNrOfFishes(7);
    g->setTimeForSleep(20);
    g->setMusicOn(false);
    g->setHideSeekBool(true);
    g->setRadioBool(true);
    g->setTumbloWallBool(true);
    g->save();
    // Taken from memory, so the same list can be compared with the file and then with the record
    // that is loaded again.
    std::vector<std::int64_t> expected = valuesOf(*g);
    expectWholeRecord(expected);

    GameInfo::resetCurrentGameInfo();
    platform::LogCapture log;
    EXPECT_EQ(valuesOf(*GameInfo::currentGameInfo()), expected);
    EXPECT_TRUE(log.lines().empty());
}

namespace {
// Counts only the lines about the lost record, since a failed save also logs the reason given by
// the write.
int lossLines(const platform::LogCapture& log) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find("GameInfo: the record could not be saved") != std::string::npos;
    return n;
}
}  // namespace

TEST_F(GameInfoTest, AFailedSaveKeepsTheOldFileWhole) {
    auto g = GameInfo::currentGameInfo();
    g->setNrOfFishes(1);
    g->save();
    // The file's bytes as they are before the failures, to be compared again once the limit is
    // lifted.
    auto before = AtomicFile::read(GameInfo::filePath(), 1 << 20);
    ASSERT_TRUE(before);

    platform::LogCapture log;
    g->setNrOfFishes(99);
    {
        FileSizeLimit limit(200);  // below the record's size: the write fails part way, even for root
        ASSERT_TRUE(limit.active());
        g->save();
        // The same record again loses nothing more: no new line. A new find is a new loss.
        g->save();
        // Two saves have failed by now, but with the same contents, so there is one message.
        // Setting the bowl changes the record and brings the count to two.
        EXPECT_EQ(lossLines(log), 1);
        g->setBowlBool(true);
        g->save();
        EXPECT_EQ(lossLines(log), 2);
    }
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines()[1].find("GameInfo: the record could not be saved to " + GameInfo::filePath() +
                                  " (write: File too large); fish, found toys and settings since its last save "
                                  "are kept only until the game ends"),
              std::string::npos)
        << log.lines()[1];

    EXPECT_EQ(AtomicFile::read(GameInfo::filePath(), 1 << 20), before);
    EXPECT_EQ(g->nrOfFishes(), 99);  // the record in memory keeps the change
    EXPECT_TRUE(g->bowlBool());

    // Room again: the save goes through, and the next failure is a new loss.
    g->save();
    {
        // The record has not changed since the save that went through, yet this failure is
        // reported: a successful save ends the silence about repeated failures.
        FileSizeLimit limit(200);
        g->save();
    }
    EXPECT_EQ(lossLines(log), 3);
}

TEST_F(GameInfoTest, AFailedPaintingSaveKeepsThePaintingForTheSessionAndSaysSoOnce) {
    auto g = GameInfo::currentGameInfo();
    std::vector<uint32_t> pixels(64 * 64);
    // Scrambled colours keep the PNG from being compressed below the limit of 200 bytes; a plain
    // picture might fit and the save would not fail. The top byte makes each pixel opaque.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    auto painting = platform::Image::fromPixels(64, 64, pixels);
    g->setLastDraw(painting);
    platform::LogCapture log;
    {
        FileSizeLimit limit(200);  // below the picture's size
        g->saveImage(painting);
    }
    // Nothing may stand under the real name, not even the part that was written.
    EXPECT_FALSE(std::filesystem::exists(documents() + "/test.png"));
    // The painting is held because it was set above, and a failed save must not drop it.
    EXPECT_EQ(g->lastDraw(), painting);
    int lines = 0;
    for (const auto& line : log.lines())
        lines += line.find("GameInfo: the painting could not be saved to " + documents() +
                           "/test.png (write: File too large); it is kept only until the game ends") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(GameInfoTest, FilePathIsKeptForTheRun) {
    std::string first = GameInfo::filePath();
    ScratchFolder other;
    platform::AppContainer::setRoot(other.path());
    // A change of root during a run does not move the file; only the reset lets the path be worked
    // out again.
    EXPECT_EQ(GameInfo::filePath(), first);
    GameInfo::resetCurrentGameInfo();
    EXPECT_EQ(GameInfo::filePath(), other.path() + "/Documents/abc.xml");
}

TEST_F(GameInfoTest, StoresAndLoadsThePainting) {
    const std::string png = documents() + "/test.png";
    auto g = GameInfo::currentGameInfo();
    // With no painting saved yet the answer is null, which is not an error.
    EXPECT_EQ(g->loadImage(), nullptr);

    // Six opaque pixels with different values, so swapped colour channels, rows or columns would
    // be noticed after the round trip.
    std::vector<uint32_t> pixels = {0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFFA0B0C0, 0xFF7F7F7F, 0xFF010203};
    auto painting = platform::Image::fromPixels(3, 2, pixels);
    ASSERT_TRUE(painting);
    g->saveImage(painting);
    EXPECT_EQ(g->lastDraw(), nullptr);  // saving does not set it

    g->saveImage(nullptr);  // ignored: the file stays
    auto loaded = g->loadImage();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->width(), 3);
    ASSERT_EQ(loaded->height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(loaded->pixelARGB(x, y), pixels[static_cast<size_t>(y * 3 + x)]);

    GameInfo::resetCurrentGameInfo();
    // A new run picks up the saved painting by itself when the record is loaded.
    EXPECT_TRUE(GameInfo::currentGameInfo()->lastDraw());

    ASSERT_TRUE(AtomicFile::write(png, "not a picture"));
    platform::LogCapture log;
    // The file is read again on this call, so the damage is noticed although a good painting was
    // loaded before; it gives null and one log line.
    EXPECT_EQ(GameInfo::currentGameInfo()->loadImage(), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(GameInfoTest, RecordInteroperatesWithPythonPlistlib) {
    if (!plist_interop::available()) GTEST_SKIP() << "python3 with plistlib is not installed";
    auto g = GameInfo::currentGameInfo();
    g->setNrOfFishes(12);
    g->setTimeForSleep(5);
    g->setChickBool(true);
    g->save();

    // plistlib reads the 25 keys with their types.
    auto described = plist_interop::run({"describe", GameInfo::filePath()});
    ASSERT_TRUE(described);
    auto ours = readRecord();
    ASSERT_TRUE(ours);
    // Both readers describe the file in the same form, so one comparison covers the keys, their
    // types and the values.
    EXPECT_EQ(*described, plist_interop::describe(*ours));
    EXPECT_NE(described->find(" integer 12\n"), std::string::npos);
    EXPECT_NE(described->find(" integer 5\n"), std::string::npos);
    size_t booleans = 0;
    for (size_t at = described->find(" boolean "); at != std::string::npos; at = described->find(" boolean ", at + 1))
        ++booleans;
    // The 22 toy flags and musicOn; the two counters are the integers checked above.
    EXPECT_EQ(booleans, 23u);

    // A record written by plistlib loads.
    GameInfo::resetCurrentGameInfo();
    // Holds just four keys, in an order of its own, so the loader must go by name and fill in the
    // rest with defaults.
    ASSERT_TRUE(plist_interop::run({"json", GameInfo::filePath(),
                                    R"({"musicOn": false, "nrOfFishes": 40, "timeForSleep": 25, "rabbitBool": true})"}));
    platform::LogCapture log;
    auto expected = defaults();
    expected[0] = 40;
    expected[1] = 25;
    expected[2] = 0;
    // Index 21 in kKeys is rabbitBool.
    expected[21] = 1;
    EXPECT_EQ(valuesOf(*GameInfo::currentGameInfo()), expected);
    EXPECT_TRUE(log.lines().empty());
}

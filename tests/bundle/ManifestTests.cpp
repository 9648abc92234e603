/*
 * Checks the manifest parser and the build cache through their public calls. The parser tests go
 * from brace expansion alone, through whole texts passed to parse, to files on disk read by load,
 * which adds the parts found in manifest.d. Failures are checked by the text left in the error
 * string, including file and line, so rewording a message can break a test. The cache test saves
 * records from one object and reads them back through a second one. Tests that touch the disk work
 * in a temporary directory named after the process id and remove it at the end.
 */
#include <gtest/gtest.h>

#include "bundle/BuildCache.h"
#include "bundle/Manifest.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using bundle::Kind;
using bundle::Manifest;

TEST(Manifest, ExpandsBraceGroupsLeftToRight) {
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // The leftmost group varies slowest, so {x,y}_{1,2} gives both x names before the y names. An
    // empty alternative is allowed: clip{,_b} yields the bare clip first.
    const Case cases[] = {
        {"plain.mp4", {"plain.mp4"}},
        {"a_{1,2}.m4v", {"a_1.m4v", "a_2.m4v"}},
        {"{x,y}_{1,2}", {"x_1", "x_2", "y_1", "y_2"}},
        {"clip{,_b}", {"clip", "clip_b"}},
    };
    for (const auto& c : cases) {
        auto names = Manifest::expand(c.pattern);
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(names) << c.pattern;
        EXPECT_EQ(*names, c.names) << c.pattern;
    }
    // An unclosed group, a closing brace with no opener and a nested group must each give no
    // result at all, not a partial list.
    for (const char* bad : {"a{1,2", "a}b", "a{1,{2}}"}) EXPECT_FALSE(Manifest::expand(bad)) << bad;
}

TEST(Manifest, ReadsQuotesContinuationsAndRepeatedKeys) {
    const std::string text =
        "# comment\n"
        "\n"
        "string \"Sleep timer on\" value=\"on \\\"image\\\"\"\n"
        "zonemap z.png size=8x6 \\\n"
        "  zone=0,0,4,6,0xFFFF0000,left \\\n"
        "  zone=4,0,4,6,0xFF0000FF,right\n"
        "asset H_pens_{2048,1136} size=16x8 frames=3\n";
    std::string error;
    auto m = Manifest::parse(text, "manifest.txt", &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->entries().size(), 4u);
    const auto& s = m->entries()[0];
    EXPECT_EQ(s.kind, Kind::String);
    EXPECT_EQ(s.name, "Sleep timer on");
    EXPECT_EQ(s.param("value"), "on \"image\"");
    // A string entry maps to the shared plist, not to a path built from its own name, unlike the
    // asset checked below.
    EXPECT_EQ(s.relativePath(), "Localizable.plist");
    const auto& z = m->entries()[1];
    // A continued entry reports the line it starts on, 4, not the last line it covers.
    EXPECT_EQ(z.line, 4);
    auto zones = z.zones();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[1].x, 4);
    EXPECT_EQ(zones[1].color, 0xFF0000FFu);
    EXPECT_EQ(zones[1].label, "right");
    EXPECT_EQ(m->entries()[2].name, "H_pens_2048");
    EXPECT_EQ(m->entries()[2].line, 7);
    EXPECT_EQ(m->entries()[3].relativePath(), "DataAssets/H_pens_1136");
    EXPECT_EQ(m->entries()[3].size(), std::make_pair(16, 8));
}

TEST(Manifest, RejectsMalformedLinesWithTheirLineNumber) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each expected message is only a fragment, so the wording around it may change. The width 9
    // fails for being odd, and {a,a}.png fails because both alternatives expand to a.png.
    const Case cases[] = {
        {"video a.mp4 size=8x8 frames=2", "unknown kind 'video'"},
        {"movie", "missing name"},
        {"movie a.mp4 frames=2", "needs size=WxH"},
        {"movie a.mp4 size=9x8 frames=2", "even"},
        {"movie a.mp4 size=8x8", "needs frames=N"},
        {"eyecrop a.m4v size=8x8", "needs pairs=N"},
        {"image a.png size=0x8", "needs size=WxH"},
        {"zonemap z.png size=8x8 zone=0,0,4", "bad zone"},
        {"sound a.mp3", "needs seconds=S"},
        {"string key", "needs value=TEXT"},
        {"image \"a.png size=8x8", "unclosed quote"},
        {"image a_{1,2.png size=8x8", "unbalanced braces"},
        {"image a.png size=8x8 stray", "expected key=value"},
        {"image {a,a}.png size=8x8", "listed twice"},
        {"image a.png size=8x8 zones=b.png", "zones=b.png names no zone map"},
        {"kna a.kna egg=4x4 to=1,1", "needs size=WxH"},
        {"kna a.kna size=8x8 to=1,1", "needs egg=WxH"},
        {"kna a.kna size=8x8 egg=4x4 to=1", "needs to=X,Y"},
        {"kna a.kna size=8x8 egg=4x4 to=1,y", "needs to=X,Y"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Manifest::parse(std::string("# first\n") + c.line + "\n", "manifest.txt", &error)) << c.line;
        EXPECT_NE(error.find("manifest.txt:2: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.line << " gave " << error;
    }
}

TEST(Manifest, TheProjectManifestParses) {
    std::string error;
    auto m = Manifest::load(PURRWICK_MANIFEST, &error);
    ASSERT_TRUE(m) << error;
    // A loose lower bound: adding or dropping a few entries passes, while a load that succeeds
    // with only a fraction of the list fails.
    EXPECT_GT(m->entries().size(), 300u);
}

TEST(BuildCache, KnowsWhichFilesAreUpToDateAndWhichWentAway) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bundle-cache-" + std::to_string(getpid()));
    fs::create_directories(dir / "DataAssets");
    std::ofstream(dir / "a.png") << "a";
    std::ofstream(dir / "DataAssets/b") << "b";
    {
        // The inner scope ends the first cache before the second is built on the same directory,
        // so the checks below rely on what save wrote.
        bundle::BuildCache cache(dir.string());
        EXPECT_FALSE(cache.isUpToDate("a.png", 1));
        cache.record("a.png", 1);
        cache.record("DataAssets/b", 2);
        cache.record("gone.mp3", 3);
        ASSERT_TRUE(cache.save());
    }
    bundle::BuildCache cache(dir.string());
    EXPECT_TRUE(cache.isUpToDate("a.png", 1));
    EXPECT_FALSE(cache.isUpToDate("a.png", 7));  // its line changed
    EXPECT_TRUE(cache.isUpToDate("DataAssets/b", 2));
    EXPECT_FALSE(cache.isUpToDate("gone.mp3", 3));  // recorded, but the file is missing
    // Stale means recorded but not in the list of wanted names. Taking the stale names also
    // forgets them, so the same call comes back empty the second time.
    EXPECT_EQ(cache.takeStale({"a.png", "DataAssets/b"}), std::vector<std::string>{"gone.mp3"});
    EXPECT_TRUE(cache.takeStale({"a.png", "DataAssets/b"}).empty());
    fs::remove_all(dir);
}

TEST(Manifest, LoadsTheSceneFilesBesideTheMainOneAsOneList) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("manifest-parts-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left when a failed ASSERT
    // returned before the cleanup at the end.
    fs::remove_all(dir);
    fs::create_directories(dir / "manifest.d");
    std::ofstream(dir / "manifest.txt") << "zonemap z.png size=8x8 zone=0,0,4,8,0xFFFF0000\n";
    // Written before a.txt although it must load after it, so the expected order cannot come from
    // creation order. Its zones=z.png points into the main file, so references have to resolve
    // across the joined list.
    std::ofstream(dir / "manifest.d" / "b.txt") << "image b.png size=8x8 zones=z.png\n";
    std::ofstream(dir / "manifest.d" / "a.txt") << "sound a.mp3 seconds=0.2\n";
    std::ofstream(dir / "manifest.d" / "notes.md") << "not a manifest\n";
    std::string error;
    auto m = Manifest::load((dir / "manifest.txt").string(), &error);
    ASSERT_TRUE(m) << error;
    std::vector<std::string> names;
    for (const auto& e : m->entries()) names.push_back(e.name);
    // The main file comes first, then the parts by file name. Had notes.md been read, its text
    // would have failed to parse.
    EXPECT_EQ(names, (std::vector<std::string>{"z.png", "a.mp3", "b.png"}));

    std::ofstream(dir / "manifest.d" / "c.txt") << "# again\nsound a.mp3 seconds=0.3\n";
    EXPECT_FALSE(Manifest::load((dir / "manifest.txt").string(), &error));
    EXPECT_EQ(error, "manifest.d/c.txt:2: 'a.mp3' is listed twice");
    fs::remove_all(dir);
}

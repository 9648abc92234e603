// Runs the make-bundle program on small manifests of its own and checks what it makes and what it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "bundle/KnaWriter.h"
#include "kinetra/model/KTReader.h"

namespace fs = std::filesystem;

namespace {

// A status of -1 means that the program could not be started or did not exit normally, as when a
// signal ends it.
struct RunResult {
    int status = -1;
    std::string output;
};

// Runs the program through the shell and waits for it. The quotes let paths contain spaces, and an
// empty stamp path leaves the option out.
RunResult makeBundle(const fs::path& manifest, const fs::path& out, const fs::path& stamp = {}) {
    std::string command = std::string(MAKE_BUNDLE_EXE) + " '" + manifest.string() + "' '" + out.string() + "' --jobs 2";
    if (!stamp.empty()) command += " --stamp '" + stamp.string() + "'";
    // popen reads standard output only, so error messages are merged into it for the tests to
    // search.
    command += " 2>&1";
    RunResult run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // Called only after the output has been read to its end; closing the pipe sooner could cut the
    // program off while it still writes. The wait status is then unpacked into a plain exit code.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class MakeBundle : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("make-bundle-" + std::to_string(getpid()));
        // Clears what an aborted run with the same process id may have left, so that each test
        // starts with nothing made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // makeBundle runs. A second call replaces the manifest.
    void writeManifest(const std::string& text) { std::ofstream(dir_ / "manifest.txt") << text; }
    fs::path dir_;
};

// Seven lines but six files, because both strings go into Localizable.plist.
const char* kSmall =
    "movie clip.mp4 size=32x24 frames=3\n"
    "asset H_pens_2048 size=32x24 frames=2\n"
    "image Skip_2048.png size=20x10 text=Skip\n"
    "zonemap z.png size=8x8 zone=0,0,4,8,0xFFFF0000\n"
    "sound tap_sfx.mp3 seconds=0.2\n"
    "string a value=A\n"
    "string b value=B\n";

}  // namespace

TEST_F(MakeBundle, MakesEverythingOnceThenOnlyWhatChanged) {
    writeManifest(kSmall);
    const fs::path out = dir_ / "Purrwick.bundle";
    const fs::path stamp = dir_ / "stamp";
    RunResult first = makeBundle(dir_ / "manifest.txt", out, stamp);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("6 to make"), std::string::npos) << first.output;  // two strings, one table
    // Only the total is matched, not the running number, because two jobs may finish in either
    // order.
    EXPECT_NE(first.output.find("/6] clip.mp4"), std::string::npos) << first.output;
    for (const char* file : {"clip.mp4", "DataAssets/H_pens_2048", "Skip_2048.png", "z.png", "tap_sfx.mp3",
                             "Localizable.plist"})
        EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
    EXPECT_TRUE(fs::exists(stamp));
    // Whoever runs the game reads its bundle: every file gets what the umask leaves of 0666, the string
    // table as much as the rest.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) {
            // With a umask of 022 this is 0666 & ~022 = 0644.
            EXPECT_EQ(unsigned(fs::status(entry.path()).permissions() & fs::perms::all), 0666u & ~unsigned(mask))
                << entry.path();
        }
    }

    // An interrupted run's temporary file is swept away; nothing is made again.
    std::ofstream(out / "clip.mp4.part-1-0") << "half";
    RunResult again = makeBundle(dir_ / "manifest.txt", out);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("6 up to date, 0 to make"), std::string::npos) << again.output;
    EXPECT_FALSE(fs::exists(out / "clip.mp4.part-1-0"));

    // One changed line, one new string (its table is remade), one line gone.
    std::string changed = kSmall;
    // The first "frames=3" belongs to clip.mp4, and 8 is its length. The 30 below covers the whole
    // sound line with its newline, so no blank line remains.
    changed.replace(changed.find("frames=3"), 8, "frames=4");
    changed.replace(changed.find("sound tap_sfx.mp3 seconds=0.2\n"), 30, "");
    changed += "string c value=C\n";
    writeManifest(changed);
    // Taken before the third run; an equal time afterwards proves that the untouched asset was not
    // written again.
    const auto pensTime = fs::last_write_time(out / "DataAssets/H_pens_2048");
    RunResult third = makeBundle(dir_ / "manifest.txt", out);
    ASSERT_EQ(third.status, 0) << third.output;
    // The two are clip.mp4, whose line changed, and the string table, which gained a key. The
    // dropped sound is not counted, but its file must disappear.
    EXPECT_NE(third.output.find("2 to make"), std::string::npos) << third.output;
    EXPECT_NE(third.output.find("] clip.mp4"), std::string::npos);
    EXPECT_NE(third.output.find("] Localizable.plist"), std::string::npos);
    EXPECT_FALSE(fs::exists(out / "tap_sfx.mp3"));
    EXPECT_EQ(fs::last_write_time(out / "DataAssets/H_pens_2048"), pensTime);
    // A resource deleted by hand is made again.
    fs::remove(out / "z.png");
    // The manifest is the same as in the third run, so the missing file alone must trigger the
    // work.
    RunResult fourth = makeBundle(dir_ / "manifest.txt", out);
    EXPECT_NE(fourth.output.find("1 to make"), std::string::npos) << fourth.output;
    EXPECT_TRUE(fs::is_regular_file(out / "z.png"));
}

TEST_F(MakeBundle, ReportsAMalformedManifestAndAFailedResource) {
    writeManifest("movie clip.mp4 size=31x24 frames=3\n");
    // The odd width of 31 is refused while the manifest is read, and the message gives file and
    // line.
    RunResult bad = makeBundle(dir_ / "manifest.txt", dir_ / "out", dir_ / "stamp");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("manifest.txt:1: movie clip.mp4: movie sides must be even"), std::string::npos)
        << bad.output;

    writeManifest("font F.otf source=/nonexistent/font.otf\nimage ok.png size=4x4\n");
    // Here the manifest is well formed and one resource fails while being made. The exit code is
    // again 1, but the failure is tied to its resource and does not stop the image.
    RunResult failed = makeBundle(dir_ / "manifest.txt", dir_ / "out", dir_ / "stamp");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("F.otf FAILED (manifest line 1)"), std::string::npos) << failed.output;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out/ok.png"));  // the others are still made
    EXPECT_FALSE(fs::exists(dir_ / "stamp"));               // so the build runs it again
    EXPECT_FALSE(fs::exists(dir_ / "out/F.otf"));
}

TEST_F(MakeBundle, CopiesTextFilesFromBesideTheManifestAndRemakesThemWhenTheyChange) {
    fs::create_directories(dir_ / "shaders");
    std::ofstream(dir_ / "shaders/point.vsh") << "void main() {}\n";
    // The source path is relative to the manifest's folder, not to the directory the program runs
    // in.
    writeManifest("text point.vsh source=shaders/point.vsh\nimage Particle.png size=8x8 art=dot\n");
    const fs::path out = dir_ / "out";
    RunResult first = makeBundle(dir_ / "manifest.txt", out);
    ASSERT_EQ(first.status, 0) << first.output;
    // Stream buffer iterators keep white space and newlines, so the copy is compared byte for
    // byte.
    auto read = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(out / "point.vsh"), "void main() {}\n");
    // The manifest line is the same; the file it copies changed.
    std::ofstream(dir_ / "shaders/point.vsh") << "void main() { gl_PointSize = 1.0; }\n";
    // Only the text is remade. Comparing manifest lines would miss this change, so the source file
    // must count too; Particle.png stays as it was.
    RunResult second = makeBundle(dir_ / "manifest.txt", out);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("1 to make"), std::string::npos) << second.output;
    EXPECT_EQ(read(out / "point.vsh"), "void main() { gl_PointSize = 1.0; }\n");

    writeManifest("text gone.fsh source=shaders/gone.fsh\nimage bad.png size=8x8 art=splash\n");
    RunResult bad = makeBundle(dir_ / "manifest.txt", out);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("unknown art 'splash'"), std::string::npos) << bad.output;
    // The unknown art is dropped, leaving the missing source as the only possible cause of
    // failure.
    writeManifest("text gone.fsh source=shaders/gone.fsh\n");
    RunResult missing = makeBundle(dir_ / "manifest.txt", out);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("gone.fsh FAILED"), std::string::npos) << missing.output;
}

TEST_F(MakeBundle, WritesFallingEggsTheReaderLoads) {
    // The braces expand to bunnyipad4.kna and egg3ipad4.kna, so two lines make three files. The
    // first line gives neither seconds nor fps and must get 1.5 and 24.
    writeManifest("kna {bunny,egg3}ipad4.kna size=1024x768 egg=66x84 to=960,70\n"
                  "kna egg9iphone5.kna size=568x320 egg=36x46 to=532,38 seconds=2 fps=30\n");
    const fs::path out = dir_ / "out";
    RunResult run = makeBundle(dir_ / "manifest.txt", out);
    ASSERT_EQ(run.status, 0) << run.output;
    struct Case {
        const char* file;
        double seconds, fps, width, height;
    };
    const Case cases[] = {{"bunnyipad4.kna", 1.5, 24, 1024, 768},
                          {"egg3ipad4.kna", 1.5, 24, 1024, 768},
                          {"egg9iphone5.kna", 2, 30, 568, 320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KTReader reader;
        platform::Error error;
        auto information = reader.parseFileAtPath((out / c.file).string(), &error);
        ASSERT_TRUE(information) << error.message;
        // Exact comparison works because 1.5, 2, 24 and 30 have exact binary forms.
        EXPECT_EQ(information->duration(), c.seconds);
        EXPECT_EQ(information->frameRate(), c.fps);
        ASSERT_EQ(information->layers().size(), 2u);  // the composition and the egg
        EXPECT_LT(fs::file_size(out / c.file), 4096u);
    }
}

TEST(KnaWriter, EveryNumberedEggHasItsOwnColourAndTheBunnyIsWhite) {
    std::set<unsigned> colours;
    // A set drops duplicates, so 14 entries at the end mean that no two eggs share a colour.
    for (int n = 1; n <= 14; ++n) colours.insert(bundle::KnaWriter::colorForName("egg" + std::to_string(n) + "ipad4.kna"));
    EXPECT_EQ(colours.size(), 14u);
    for (const char* bunny : {"bunnyipadpro.kna", "bunnyiphone5.kna", "bunnyiphone6zoom.kna"})
        EXPECT_EQ(bundle::KnaWriter::colorForName(bunny), 0xFFFFFFu) << bunny;
    // The colour follows the egg's number and not the device suffix, so an egg looks the same on
    // each screen size.
    EXPECT_EQ(bundle::KnaWriter::colorForName("egg7ipadpro.kna"), bundle::KnaWriter::colorForName("egg7iphone5.kna"));
}

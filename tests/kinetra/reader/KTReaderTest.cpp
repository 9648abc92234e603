/*
 * Exercises KTReader from its entry points, parseData, parseFileAtPath and parseFileFromBundle,
 * down to the finished tree of layers and properties. The first tests settle which documents are
 * read and which error code and message a refused one gives, including the second attempt that
 * takes a file as Base64. Others build documents at and just past a limit: bytes, glyphs, model
 * memory and nesting. One test moves a manual clock to watch the parser kept by a thread release
 * its buffers. Clock, run loop and bundle path are global to the process, so the tests that change
 * them set them back at the end.
 */
#include "kinetra/model/KTReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/model/KTTools.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/text/ClusterBound.h"

namespace {

// PURRWICK_FIXTURES_DIR has to be a string literal, since it is joined to "/kna" by the compiler.
const std::string kFixtures = PURRWICK_FIXTURES_DIR "/kna";

std::string fixture(const std::string& name) { return kFixtures + "/" + name; }

// Reads in binary so that UTF-16 and UTF-32 files and line ends arrive unchanged. A file that
// cannot be opened gives an empty string and no failure.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const kReadingErrorTail =
    "\nThis error can occur when reading files rendered with an older version of Kinetra, in that case the error "
    "may be ignored.";

// Code 9 wraps a specific reason between a fixed head and a fixed tail. The size check makes sure
// that there is a reason between the two. rfind with position 0 looks at the start of the message
// only.
bool isReadingError(const platform::Error& error) {
    const std::string head = "There was an error reading the kna file. ";
    return error.code == 9 && error.domain == KTTools::errorDomain && error.message.rfind(head, 0) == 0 &&
           error.message.size() > head.size() + std::string(kReadingErrorTail).size() &&
           error.message.ends_with(kReadingErrorTail);
}

class BundleFolder {
public:
    // The bundle path is global, so the destructor clears it even when an assertion leaves the
    // test early.
    explicit BundleFolder(const std::string& path) { platform::AppContainer::setBundlePath(path); }
    ~BundleFolder() { platform::AppContainer::setBundlePath(""); }
};

TEST(KTReader, ReadsTheTopLevelInSinglePrecision) {
    KTReader reader;
    platform::Error error;
    auto information = reader.parseFileAtPath(fixture("composition.kna"), &error);
    ASSERT_TRUE(information);
    EXPECT_FALSE(error.isSet());
    EXPECT_EQ(information->duration(), 2.5);
    // The frame rate passes through single precision: 29.97 becomes the nearest float, which as a
    // double is 29.969999313354492. The duration 2.5 is exact in both.
    EXPECT_EQ(information->frameRate(), 29.969999313354492);
    EXPECT_EQ(information->version(), static_cast<double>(1.005f));
    // The reader keeps the result of its last read, and this is the same object and not a second
    // build.
    EXPECT_EQ(reader.buildInformation(), information);
}

TEST(KTReader, VersionRule) {
    struct Case { const char* json; bool read; const char* message; };
    // The lowest version is itself accepted, as a number or as a string. A document without a
    // version counts as version 0, and one with a version that is no number, or whose top level is
    // an array, is refused with the same code 7. For the last two a null message means that the
    // text is not checked.
    const Case cases[] = {
        {R"({"v":1.005,"rootLayer":{}})", true, nullptr},
        {R"({"v":"1.005","rootLayer":{}})", true, nullptr},
        {R"({"v":1.0,"rootLayer":{}})", false,
         "Unsupported file version.\nFile version: 1.000000\nMinimum Supported Version: 1.005000.\n"
         "Please update the Kinetra Extension."},
        {R"({"v":1.0049,"rootLayer":{}})", false,
         "Unsupported file version.\nFile version: 1.004900\nMinimum Supported Version: 1.005000.\n"
         "Please update the Kinetra Extension."},
        {R"({"rootLayer":{}})", false,
         "Unsupported file version.\nFile version: 0.000000\nMinimum Supported Version: 1.005000.\n"
         "Please update the Kinetra Extension."},
        {R"({"v":"latest","rootLayer":{}})", false, nullptr},
        {R"([1.1])", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        KTReader reader;
        platform::Error error;
        auto information = reader.parseData(c.json, &error);
        EXPECT_EQ(information != nullptr, c.read);
        if (c.read) {
            EXPECT_FALSE(error.isSet());
            continue;
        }
        EXPECT_EQ(error.code, 7);
        EXPECT_EQ(error.domain, KTTools::errorDomain);
        if (c.message) {
            EXPECT_EQ(error.message, c.message);
        }
    }
}

// A document in a string reads the same whether the string has spare room for the parser's padding (it is
// parsed where it lies) or not (it is copied first), and the same as through a view.
TEST(KTReader, StringsReadAlikeWithOrWithoutSpareCapacity) {
    // One document that reads, one too old, one that is no JSON and one with a byte-order mark, so
    // that both success and the different failures are compared across the three ways in.
    const std::string documents[] = {
        R"({"v":1.005,"rootLayer":{"ID":3,"sL":[{"ID":4,"p":[{"n":"n","t":15,"v":"Layer"}]}]}})",
        R"({"v":1.0,"rootLayer":{}})",
        "not json",
        "\xEF\xBB\xBF{\"v\":1.005,\"rootLayer\":{\"ID\":5}}",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        std::string roomy;
        // The room is reserved before the assignment, because assigning a text that fits keeps the
        // larger buffer. Copy construction, as used for tight, makes no such promise of spare
        // room.
        roomy.reserve(text.size() + 4096);
        roomy = text;
        std::string tight = text;
        tight.shrink_to_fit();
        // Checks that the roomy string really has the padding to spare; otherwise both strings
        // would take the same path and the comparison would show nothing.
        ASSERT_GE(roomy.capacity() - roomy.size(), KTJSONParser::kPadding);
        platform::Error viaView, viaRoomy, viaTight;
        // The parameter is generic so that a string reaches parseData as a string, with its
        // capacity, and a view as a view. With a view as the parameter type all three reads would
        // be the same.
        auto read = [](const auto& document, platform::Error& error) {
            auto information = KTReader().parseData(document, &error);
            std::vector<int> ids;
            if (information)
                for (const auto& layer : information->layers()) ids.push_back(layer->getLayerID());
            return std::make_pair(information != nullptr, ids);
        };
        const auto expected = read(std::string_view(text), viaView);
        EXPECT_EQ(read(roomy, viaRoomy), expected);
        EXPECT_EQ(read(tight, viaTight), expected);
        EXPECT_EQ(viaRoomy.code, viaView.code);
        EXPECT_EQ(viaTight.code, viaView.code);
    }
}

TEST(KTReader, RefusesFilesWithTheirCodes) {
    // A folder with the right extension gets past the check of the name, so it shows that a path
    // that exists but is no regular file is reported like a missing file, with code 2.
    const std::string folder = testing::TempDir() + "/KTReaderFolder.kna";
    std::filesystem::create_directories(folder);
    struct Case { std::string path; long code; };
    // Code 6 is about the name alone, and the comparison is case-sensitive: "MINIMAL.KNA" is
    // refused. Code 2 means that there is no file to read, 7 that the version is too old, and 9
    // that the contents could not be read.
    const Case cases[] = {
        {fixture("minimal.json"), 6},
        {fixture("debug.knd"), 6},
        {fixture("minimal"), 6},
        {kFixtures + "/MINIMAL.KNA", 6},
        {fixture("missing.kna"), 2},
        {folder, 2},
        {fixture("old-version.kna"), 7},
        {fixture("no-root.kna"), 9},
        {fixture("truncated.kna"), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KTReader reader;
        platform::Error error;
        EXPECT_EQ(reader.parseFileAtPath(c.path, &error), nullptr);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.domain, KTTools::errorDomain);
        EXPECT_FALSE(error.message.empty());
    }
    // One error object serves three reads in a row, so each failure must replace the message of
    // the one before.
    platform::Error error;
    KTReader().parseFileAtPath(fixture("minimal.json"), &error);
    EXPECT_EQ(error.message, "Unsupported file format.");
    KTReader().parseFileAtPath(fixture("missing.kna"), &error);
    EXPECT_EQ(error.message, "File not found.");
    KTReader().parseFileAtPath(fixture("no-root.kna"), &error);
    EXPECT_EQ(error.message, std::string("There was an error reading the kna file. The document has no root layer.") +
                                 kReadingErrorTail);
}

TEST(KTReader, ReportsTheParserErrorForTextThatIsNotJSON) {
    KTReader reader;
    platform::Error error;
    // The text breaks off after the colon, so it fails in the parser before any version or root
    // layer can be looked at.
    EXPECT_EQ(reader.parseData(R"({"v":1.005,"rootLayer":)", &error), nullptr);
    EXPECT_TRUE(isReadingError(error)) << error.message;
}

TEST(KTReader, NoBytesGiveNothingAndNoError) {
    KTReader reader;
    platform::Error error;
    // Empty input is neither read nor reported: the result is null while the error stays unset. A
    // caller that looks only at the error would take this for success.
    EXPECT_EQ(reader.parseData(nullptr, 0, &error), nullptr);
    EXPECT_EQ(reader.parseData("", &error), nullptr);
    EXPECT_EQ(reader.parseFileAtPath(fixture("empty.kna"), &error), nullptr);
    EXPECT_FALSE(error.isSet());
}

TEST(KTReader, Base64FileReadsLikeItsJSON) {
    KTReader reader;
    platform::Error error;
    // Parsing the file as JSON fails first, and only then is it decoded as Base64 and parsed
    // again. This order is why a successful read can leave code 9 behind.
    auto information = reader.parseFileAtPath(fixture("base64.kna"), &error);
    ASSERT_TRUE(information);
    EXPECT_EQ(information->frameRate(), 29.969999313354492);
    // The first attempt's error stays: success is told by the result.
    EXPECT_TRUE(isReadingError(error)) << error.message;

    // Bytes handed over directly are plain JSON only.
    platform::Error direct;
    EXPECT_EQ(KTReader().parseData(contentsOf(fixture("base64.kna")), &direct), nullptr);
    EXPECT_TRUE(isReadingError(direct));

    // Base64 text that decodes to nothing adds no error of its own.
    platform::Error empty;
    EXPECT_EQ(KTReader().parseFileAtPath(fixture("base64-empty.kna"), &empty), nullptr);
    EXPECT_TRUE(isReadingError(empty));

    // Base64 of JSON that fails for another reason reports that reason.
    const std::string oldVersion = contentsOf(fixture("old-version.kna"));
    std::string encoded;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A small Base64 encoder, since only a decoder is at hand. It packs three bytes at a time into
    // 24 bits, with zeros for bytes past the end.
    for (std::size_t i = 0; i < oldVersion.size(); i += 3) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (i + k < oldVersion.size() ? static_cast<std::uint8_t>(oldVersion[i + k]) : 0);
        // Cuts the 24 bits into four groups of six, with shifts 18, 12, 6 and 0. With n bytes
        // left, n + 1 letters carry data and the rest is "=": one byte gives two letters and "==",
        // two give three letters and "=".
        for (std::size_t k = 0; k < 4; ++k) encoded += k <= oldVersion.size() - i ? alphabet[group >> (18 - 6 * k) & 63] : '=';
    }
    const std::string path = testing::TempDir() + "/KTReaderOldBase64.kna";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read below.
    std::ofstream(path, std::ios::binary) << encoded;
    platform::Error old;
    EXPECT_EQ(KTReader().parseFileAtPath(path, &old), nullptr);
    // Here the second attempt got far enough to find a reason of its own, so its code 7 replaces
    // the 9 of the first attempt.
    EXPECT_EQ(old.code, 7);

    // Without an out-parameter the retry still happens.
    EXPECT_TRUE(KTReader().parseFileAtPath(fixture("base64.kna")));
}

TEST(KTReader, FileThatIsNeitherJSONNorBase64ReportsItsOwnJSONError) {
    // Each fails as JSON for its own reason; decoded as Base64 it is noise that fails again.
    std::string deep = "1";
    // Wraps the number in eight more objects than the nesting cap allows.
    for (std::size_t level = 0; level < KTJSONParser::kMaxDepth + 8; ++level) deep = R"({"a":)" + deep + "}";
    // Four ways to fail: nesting past the cap, a number beyond the range of a double, NaN, which
    // JSON does not have, and a text that breaks off.
    const std::string cases[] = {
        deep,
        R"({"v":1.005,"rootLayer":{"p":[{"n":"o","t":5,"v":1e400}]}})",
        R"({"v":1.005,"rootLayer":{"p":[{"n":"o","t":5,"v":NaN}]}})",
        R"({"v":1.005,"rootLayer":)",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        platform::Error asBytes;
        EXPECT_EQ(KTReader().parseData(text, &asBytes), nullptr);
        const std::string path = testing::TempDir() + "/KTReaderNotJSON.kna";
        std::ofstream(path, std::ios::binary) << text;
        platform::Error asFile;
        EXPECT_EQ(KTReader().parseFileAtPath(path, &asFile), nullptr);
        EXPECT_TRUE(isReadingError(asFile)) << asFile.message;
        // The message from parsing the plain bytes is the expected one. A failure of the Base64
        // attempt must not replace it, or the user would be told about noise and not about the
        // file.
        EXPECT_EQ(asFile.message, asBytes.message);
    }
}

TEST(KTReader, RefusesDocumentsWhoseTextLayersTogetherPassTheGlyphBound) {
    // Static, keyed and baked text documents alike, in one layer or spread over several; a layer counts its
    // longest text, since it shows one at a time. "é" is one character of two bytes.
    auto text = [](std::size_t characters) {
        // Ends the text with a character of two bytes, so a count of bytes would be one too high
        // and would refuse the document that exactly reaches the limit.
        return R"({"text":")" + std::string(characters - 1, 'a') + "\u00e9" + R"("})";
    };
    const std::size_t limit = KTTextDocument::kMostGlyphs;
    // The "%" marks where the text document goes. The keyed and baked forms also hold a shorter
    // text, which must not add to the count of its layer.
    const std::string forms[] = {R"("v":%)", R"("k":[{"t":0,"v":{"text":"a"}},{"t":1,"v":%}])",
                                 R"("e":[{"text":"a"},%])"};
    // The layers' lengths, adding up to the limit; the last one gets the character too many.
    const std::vector<std::size_t> spreads[] = {{limit}, {limit / 4, limit / 4, limit / 4, limit / 4},
                                                {limit - 3, 1, 1, 1}};
    // The quarters add up to the limit only while kMostGlyphs is divisible by four. With another
    // value that spread would fall short, and the one character more would no longer be refused.
    for (const std::string& form : forms) {
        for (const std::vector<std::size_t>& spread : spreads) {
            SCOPED_TRACE(form + " over " + std::to_string(spread.size()));
            // Builds the whole document for one form and one spread. The extra characters go to
            // the last layer alone, so document(0) has exactly the limit and document(1) one more.
            auto document = [&](std::size_t more) {
                std::string layers;
                for (std::size_t i = 0; i < spread.size(); ++i) {
                    std::string value = form;
                    value.replace(value.find('%'), 1, text(spread[i] + (i + 1 == spread.size() ? more : 0)));
                    // The layer's shorter texts count nothing more.
                    layers += std::string(i ? "," : "") + R"({"p":[{"n":"tD","t":12,"v":{"text":"b"}},)" +
                              R"({"n":"tD","t":12,)" + value + "}]}";
                }
                return R"({"v":1.005,"rootLayer":{"p":[],"sL":[)" + layers + "]}}";
            };
            EXPECT_TRUE(KTReader().parseData(document(0)));
            platform::Error error;
            EXPECT_EQ(KTReader().parseData(document(1), &error), nullptr);
            EXPECT_TRUE(isReadingError(error)) << error.message;
            // The total in the message is the sum over the layers, so it is the same however the
            // text is spread.
            EXPECT_NE(error.message.find(std::to_string(limit + 1) + " or more characters"), std::string::npos)
                << error.message;
        }
    }
}

TEST(KTReader, CountsOnlyTheCharactersOfAClusterThatLayoutKeeps) {
    // Joining characters past a cluster's first 30 are dropped before layout and take none of the bound: 200
    // clusters of 201 characters lay out 6,200. One more kept character than the bound is still refused.
    const std::string zwj = "\u200d", mark = "\u0301";
    // Makes one letter followed by joins repeats of joiner and after. With a ZWJ and "b", 100
    // joins give 1 + 2 * 100 = 201 characters; with a mark alone, 200 joins give 201 as well.
    auto cluster = [](const std::string& joiner, const std::string& after, std::size_t joins) {
        std::string text = "a";
        for (std::size_t i = 0; i < joins; ++i) text += joiner + after;
        return text;
    };
    auto document = [](const std::string& text) {
        return R"({"v":1.005,"rootLayer":{"p":[],"sL":[{"p":[{"n":"tD","t":12,"v":{"text":")" + text + R"("}}]}]}})";
    };
    // What one long cluster adds to the count: its first character and the joining ones that are
    // kept, 1 + 30 = 31.
    const std::size_t kept = 1 + platform::ClusterBound::kMostJoining;
    struct Case {
        std::string cluster;
        std::size_t clusters;
        bool accepted;
    };
    // The last two cases sit on either side of the bound. The division rounds down, so that many
    // clusters still fit, and one more passes the bound by less than a cluster.
    const Case cases[] = {
        {cluster(zwj, "b", 100), 200, true},                                  // ZWJ sequences of 201 characters
        {cluster(mark, "", 200), 200, true},                                  // 200 marks on each letter
        {cluster(mark, "", 200), KTTextDocument::kMostGlyphs / kept, true},   // at the bound
        {cluster(mark, "", 200), KTTextDocument::kMostGlyphs / kept + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clusters) + " clusters of " + std::to_string(c.cluster.size()) + " bytes");
        std::string text;
        for (std::size_t i = 0; i < c.clusters; ++i) text += c.cluster;
        platform::Error error;
        EXPECT_EQ(KTReader().parseData(document(text), &error) != nullptr, c.accepted) << error.message;
        if (!c.accepted) {
            // The count in the message is of kept characters, clusters times 31, and not of the
            // characters in the document.
            EXPECT_NE(error.message.find(std::to_string(c.clusters * kept) + " or more characters"), std::string::npos)
                << error.message;
        }
    }
}

TEST(KTReader, RefusesDocumentsOverTheSizeLimitBeforeParsing) {
    EXPECT_EQ(KTReader().maximumDocumentBytes(), KTReader::kDefaultMaximumDocumentBytes);
    const std::string document = contentsOf(fixture("minimal.kna"));
    const std::string path = testing::TempDir() + "/KTReaderSized.kna";
    std::ofstream(path, std::ios::binary) << document;
    // The limit has to hold for bytes handed over and for a file alike, so both ways are tried
    // with the same document.
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile);
        auto read = [&](std::size_t limit, platform::Error* error) {
            KTReader reader;
            reader.setMaximumDocumentBytes(limit);
            return fromFile ? reader.parseFileAtPath(path, error) : reader.parseData(document, error);
        };
        // A document of exactly the limit is read; with the limit one byte lower it is refused.
        EXPECT_TRUE(read(document.size(), nullptr));
        platform::Error error;
        EXPECT_EQ(read(document.size() - 1, &error), nullptr);
        EXPECT_TRUE(isReadingError(error)) << error.message;
        // The message names the size of the document, which shows that the limit refused it and
        // not the parser.
        EXPECT_NE(error.message.find("The document is " + std::to_string(document.size()) + " bytes"), std::string::npos)
            << error.message;
    }
}

TEST(KTReader, RefusesADocumentWhoseModelOutgrowsItsBudget) {
    // Empty layers cost the model hundreds of bytes for three bytes of document each.
    auto emptyLayers = [](std::size_t count) {
        std::string layers;
        for (std::size_t i = 0; i < count; ++i) layers += i ? ",{}" : "{}";
        return R"({"v":1.005,"rootLayer":{"sL":[)" + layers + "]}}";
    };
    auto within = KTReader().parseData(emptyLayers(2000));
    ASSERT_TRUE(within);
    // The root layer counts as one of the layers, hence 2,001 for 2,000 children.
    EXPECT_EQ(within->layers().size(), 2001u);
    platform::Error error;
    // The document is only about 600 KB, so it is the size of the model built from it that refuses
    // it.
    EXPECT_EQ(KTReader().parseData(emptyLayers(200000), &error), nullptr);
    EXPECT_TRUE(isReadingError(error)) << error.message;
    EXPECT_NE(error.message.find("model needs more than"), std::string::npos) << error.message;
}

// A thread of its own that runs the work it is given while the caller waits, so that its parser lives on
// between pieces of work.
class ReaderThread {
public:
    ReaderThread() : thread_([this] { serve(); }) {}
    // An empty function is the signal to stop. It goes through run like any other work, so earlier
    // work is finished before the thread is joined.
    ~ReaderThread() {
        run(nullptr);
        thread_.join();
    }
    // Returns only after the work is done, so the work may refer to locals of the caller. The
    // class is made for one caller at a time: a second one could overwrite work that has not been
    // picked up yet.
    void run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ = std::move(work);
        given_ = true;
        changed_.notify_all();
        // Waiting releases the mutex, which lets serve take the work. The condition is checked
        // again after each wake-up, because both sides use the same condition variable and may
        // wake without cause.
        changed_.wait(lock, [this] { return !given_; });
    }

private:
    void serve() {
        for (bool more = true; more;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return given_; });
            more = static_cast<bool>(work_);
            // The work runs with the mutex held, so it must not call run on its own thread, which
            // would wait for itself. An exception leaving it would end the program.
            if (more) work_();
            given_ = false;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_;
    bool given_ = false;
    // Declared last because members are built in order of declaration: the thread starts serve at
    // once, and by then the mutex, the condition variable and given_ must exist.
    std::thread thread_;
};

TEST(KTReader, TheThreadsParserStaysWarmForSmallDocumentsAndGivesBackWhatALargeOneTook) {
    // Given back from the main loop, timed by the manual clock.
    platform::MediaClock::useManual(0);
    // Drops what earlier tests may have left on the main loop, so that only this test's timers run
    // when the clock is moved.
    platform::RunLoop::main().reset();
    // The reads run on a thread of their own, whose parser starts fresh; the main loop runs between them.
    ReaderThread reader;
    const auto onReader = [&](const std::function<void()>& work) { reader.run(work); };
    // The capacity belongs to the parser of the thread that asks, so the question has to be put on
    // the reader's thread and not on this one.
    const auto capacity = [&] {
        std::size_t held = 0;
        onReader([&] { held = KTReader::threadParserCapacity(); });
        return held;
    };
    const auto reads = [&](const std::string& bytes) {
        bool read = false;
        onReader([&] { read = KTReader().parseData(bytes) != nullptr; });
        return read;
    };
    const double warm = KTReader::kParserWarmSeconds;
    const std::string small = contentsOf(fixture("minimal.kna"));
    // The name alone is as long as the capacity a parser may keep, so the whole document is sure
    // to need more.
    std::string large = R"({"v":1.005,"rootLayer":{"n":")" + std::string(KTJSONParser::kKeptCapacity, 'a') + R"("}})";
    // The second round repeats everything with the large document in UTF-16, which takes its own
    // path through the parser's buffers before it is read.
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16);
        ASSERT_TRUE(reads(small));
        const std::size_t kept = capacity();
        EXPECT_GE(kept, small.size());
        EXPECT_LE(kept, KTJSONParser::kKeptCapacity);
        ASSERT_TRUE(reads(large));
        // Documents read in a row reuse a large document's buffers; each read keeps them a while longer.
        EXPECT_GT(capacity(), KTJSONParser::kKeptCapacity);
        // Counted in warm periods, the large document is read at 0 and again at 0.75. At 1.5 the
        // first period is over, but only 0.75 has passed since the second read, so the buffers are
        // still held. At 2.0 it is 1.25 since that read, and they have been given back.
        platform::RunLoop::main().runFor(warm * 0.75);
        ASSERT_TRUE(reads(large));
        platform::RunLoop::main().runFor(warm * 0.75);
        EXPECT_GT(capacity(), KTJSONParser::kKeptCapacity);
        platform::RunLoop::main().runFor(warm * 0.5);
        EXPECT_LE(capacity(), KTJSONParser::kKeptCapacity);
        // Giving back a large document's buffers must leave the parser usable for the next read.
        ASSERT_TRUE(reads(small));
        EXPECT_GE(capacity(), small.size());
        // A failed read gives back too.
        large.pop_back();
        EXPECT_FALSE(reads(large));
        platform::RunLoop::main().runFor(warm * 1.25);
        EXPECT_LE(capacity(), KTJSONParser::kKeptCapacity);
        // The first round needs the brace back before the document is widened below.
        large += "}";
        if (!utf16) {
            // FF FE is the little-endian byte-order mark. The document is plain ASCII, so a zero
            // byte after each character makes it valid UTF-16.
            std::string wide = "\xFF\xFE";
            for (char c : large) wide += std::string{c, '\0'};
            large = wide;
        }
    }
    // Later tests expect an empty main loop and a clock that runs by itself.
    platform::RunLoop::main().reset();
    platform::MediaClock::useMonotonic();
}

TEST(KTReader, ReadsUnicodeEncodings) {
    for (const char* name : {"utf16.kna", "utf32be.kna"}) {
        SCOPED_TRACE(name);
        platform::Error error;
        auto information = KTReader().parseFileAtPath(fixture(name), &error);
        ASSERT_TRUE(information);
        // An unset error shows that the file was read as JSON at the first attempt; reading it as
        // Base64 would have left code 9.
        EXPECT_FALSE(error.isSet());
        EXPECT_EQ(information->duration(), 2.5);
    }
}

TEST(KTReader, ReusedReaderNeverReturnsAnEarlierAnimation) {
    KTReader reader;
    auto first = reader.parseFileAtPath(fixture("composition.kna"));
    ASSERT_TRUE(first);
    // The calls are stored as functions on the one shared reader, so that each failure can be run
    // right after a successful read.
    struct Case { const char* label; std::function<std::shared_ptr<KTAnimationInformation>()> read; };
    const Case failures[] = {
        {"not json", [&] { return reader.parseData("{"); }},
        {"too old", [&] { return reader.parseFileAtPath(fixture("old-version.kna")); }},
        {"no root", [&] { return reader.parseFileAtPath(fixture("no-root.kna")); }},
        {"missing", [&] { return reader.parseFileAtPath(fixture("missing.kna")); }},
        {"wrong extension", [&] { return reader.parseFileAtPath(fixture("minimal.json")); }},
        {"no bytes", [&] { return reader.parseData(""); }},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.label);
        // Fills the reader with a good result before each failure. Without this only the first
        // case could show an old animation being kept.
        ASSERT_TRUE(reader.parseFileAtPath(fixture("composition.kna")));
        EXPECT_EQ(c.read(), nullptr);
        // A failed read also clears what buildInformation returns, so the earlier animation cannot
        // be fetched by that way either.
        EXPECT_EQ(reader.buildInformation(), nullptr);
    }
    auto again = reader.parseFileAtPath(fixture("composition.kna"));
    ASSERT_TRUE(again);
    // The first animation is still held by this test, so its address cannot have been used again
    // and a different pointer means a new object.
    EXPECT_NE(again, first);
}

TEST(KTReader, ReadsFromTheBundle) {
    BundleFolder bundle(kFixtures);
    struct Case { const char* name; bool read; long code; };
    // From the bundle a ".knd" file is accepted, although parseFileAtPath refuses the same
    // extension with code 6. A broken one gives null with no error set. "base64.kna" reads and
    // still carries the 9 of its first attempt, and an empty name counts as a file that is not
    // found.
    const Case cases[] = {
        {"composition.kna", true, 0},
        {"base64.kna", true, 9},
        {"debug.knd", true, 0},
        {"debug-broken.knd", false, 0},
        {"minimal.json", false, 6},
        {"missing.kna", false, 2},
        {"missing.knd", false, 2},
        {"", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTReader reader;
        platform::Error error;
        auto information = reader.parseFileFromBundle(c.name, &error);
        EXPECT_EQ(information != nullptr, c.read);
        EXPECT_EQ(error.code, c.code);
    }
}

std::vector<std::string> namesOf(const KTAnimationInformation::LayerList& layers) {
    std::vector<std::string> names;
    for (const auto& layer : layers) names.push_back(layer->getName());
    return names;
}

TEST(KTReader, BuildsTheLayerTreeInReadingOrder) {
    KTReader reader;
    auto information = reader.parseFileAtPath(fixture("layer-tree.kna"));
    ASSERT_TRUE(information);
    const auto& layers = information->layers();
    // The list is in depth-first order: B is a child of A and comes before A's next sibling C. The
    // root's own children, checked below, therefore leave B out.
    EXPECT_EQ(namesOf(layers), (std::vector<std::string>{"root", "A", "B", "C", "C", ""}));
    EXPECT_EQ(namesOf(reader.layers()), namesOf(layers));

    const auto& root = layers[0];
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(namesOf(root->getChildren()), (std::vector<std::string>{"A", "C", "C", ""}));
    EXPECT_EQ(layers[2]->getParent(), layers[1].get());

    // "5" and 5 name the same layer; the later one wins.
    const auto& byID = information->layerByID();
    EXPECT_EQ(byID.at(0), root);
    EXPECT_EQ(byID.at(5), layers[3]);
    EXPECT_EQ(byID.at(7), layers[2]);
    EXPECT_EQ(byID.at(9), layers[4]);
    EXPECT_EQ(layers[2]->getLayerID(), 7);

    // Names need not be unique, so each one leads to a list in reading order, whereas an ID keeps
    // a single layer.
    const auto& byName = information->layerByName();
    ASSERT_EQ(byName.at("C").size(), 2u);
    EXPECT_EQ(byName.at("C")[0], layers[3]);
    EXPECT_EQ(byName.at("C")[1], layers[4]);
    EXPECT_TRUE(information->hasLayerWithName("root"));
    // A layer without a name is filed under the empty string and not left out.
    EXPECT_TRUE(information->hasLayerWithName(""));

    // String entries go to the information map; a string "g" is not a guide, and "Name" is the layer's name.
    EXPECT_EQ(root->getInformation().at("comment"), "root note");
    EXPECT_EQ(layers[1]->getInformation().at("g"), "guide text");
    EXPECT_FALSE(layers[1]->isGuide());
    EXPECT_TRUE(layers[2]->isGuide());
    EXPECT_EQ(layers[3]->getInformation().at("Name"), "C");
    EXPECT_EQ(layers[5]->getInformation().at("Name"), "");
    EXPECT_EQ(root->getInformation().count("ID"), 0u);
}

TEST(KTReader, ReadsACompleteAnimation) {
    KTReader reader;
    auto information = reader.parseFileAtPath(fixture("ball.kna"));
    ASSERT_TRUE(information);
    ASSERT_EQ(information->layers().size(), 2u);
    const auto& ball = information->layers()[1];
    EXPECT_EQ(ball->getName(), "Ball");
    // The container of a property is the property group part of the layer, so the layer is cast to
    // that base before the pointers are compared.
    EXPECT_EQ(ball->getPropertiesByID().at(3)->getParentContainer(), static_cast<KNPropertyGroup*>(ball.get()));

    auto& transform = ball->getProperties().at("TransformGroup");
    // The layer is reachable from a nested property as well as from a direct one; position, a
    // level further down, leads to the same layer.
    EXPECT_EQ(transform->getLayerInformation(), ball.get());
    auto position = transform->getPropertiesByID().at(54);
    EXPECT_EQ(position->getLayerInformation(), ball.get());
    ASSERT_EQ(position->getKeys().size(), 3u);
    // The exported influence 33.333 is not quite a third, so the middle lands within a float step of 200.
    brisk::optional<BKValue> middle = position->evaluateAtTime(0.5);
    // Asserted before the value is read, since get on an empty optional would end the test run and
    // not just this test.
    ASSERT_TRUE(middle.has_value());
    ASSERT_EQ(middle->size(), 3);
    EXPECT_NEAR(middle->get(0), 200.0f, 1e-4f);
    EXPECT_EQ(middle->get(1), 150.0f);
    // At the time of a key the value is exact, without the small error of the easing between keys.
    EXPECT_EQ(position->evaluateAtTime(1.5), brisk::optional<BKValue>(BKValue{350, 150, 0}));
    EXPECT_EQ(position->evaluateAtTime(2.0), brisk::optional<BKValue>(BKValue{200, 50, 0}));
    EXPECT_EQ(transform->getProperties().at("Opacity")->evaluateAtTime(0.05), brisk::optional<BKValue>(BKValue(87.5f)));

    // Visible up to its out point of 2 s, not at it.
    EXPECT_TRUE(ball->isVisibleAtTime(1.999));
    EXPECT_FALSE(ball->isVisibleAtTime(2.0));

    auto& group = ball->getProperties().at("RootVectorsGroup")->getProperties().at("VectorGroup");
    auto& ellipse = group->getProperties().at("VectorsGroup")->getProperties().at("VectorShape-Ellipse");
    EXPECT_EQ(ellipse->getPropertyList().back()->getName(), "pathLayer");
    // The last of the three is the path layer added by the reader, so the shape itself has two
    // properties.
    EXPECT_EQ(ellipse->getPropertyList().size(), 3u);
}

TEST(KTReader, DeepNestingReadsBelowTheCapAndIsRefusedBeyond) {
    // Each layer level takes two levels of JSON (the layer object and its "sL" array), each property level
    // two as well.
    auto nestedLayers = [](std::size_t depth) {
        std::string open, close;
        for (std::size_t i = 0; i < depth; ++i) {
            // Each level also carries properties of its own. These branch off beside "sL", so they
            // deepen the JSON only at the innermost layers.
            open += R"({"p":[{"n":"p","p":[{"n":"o"}]}],"sL":[)";
            close += "]}";
        }
        return R"({"v":1.005,"rootLayer":)" + open + "{}" + close + "}";
    };
    // Layers at this depth take kMaxDepth - 16 levels. The 16 left over make room for the object
    // around the root layer, the innermost empty layer and the properties of the last level.
    const std::size_t fits = KTJSONParser::kMaxDepth / 2 - 8;
    KTReader reader;
    auto information = reader.parseData(nestedLayers(fits));
    ASSERT_TRUE(information);
    // There are fits nested layers and the empty one in the middle.
    EXPECT_EQ(information->layers().size(), fits + 1);

    platform::Error error;
    // The layers alone now use up the whole cap, and the document object around them passes it.
    EXPECT_EQ(reader.parseData(nestedLayers(KTJSONParser::kMaxDepth / 2), &error), nullptr);
    EXPECT_TRUE(isReadingError(error)) << error.message;

    auto nestedProperties = [](std::size_t depth) {
        std::string open, close;
        for (std::size_t i = 0; i < depth; ++i) {
            open += R"({"n":"atg","p":[)";
            close += "]}";
        }
        return R"({"v":1.005,"rootLayer":{"p":[)" + open + close + "]}}";
    };
    EXPECT_TRUE(reader.parseData(nestedProperties(fits)));
    // With two levels of JSON for each property this is about twice the cap.
    EXPECT_EQ(reader.parseData(nestedProperties(KTJSONParser::kMaxDepth)), nullptr);
}

}  // namespace

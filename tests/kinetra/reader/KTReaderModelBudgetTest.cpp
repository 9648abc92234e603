// What a document's values and pictures hold beside the model's arena counts in the document's budget.
#include "kinetra/model/KTReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/AppContainer.h"
#include "platform/graphics/Image.h"

namespace {

// The version is the lowest one the reader accepts, so a refusal in these tests comes from the
// layers and not from the version check. The layers become children of the root layer.
std::string documentOfLayers(const std::string& layers) {
    return R"({"v":1.005,"rootLayer":{"sL":[)" + layers + "]}}";
}

// Joins count copies with commas, so "{}" three times gives "{},{},{}". The reserve allows one
// comma per item, which is one byte more than needed, and spares regrowing the string in lists of
// a million items.
std::string listOf(const std::string& item, std::size_t count) {
    std::string list;
    list.reserve((item.size() + 1) * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) list += ',';
        list += item;
    }
    return list;
}

std::string layerWith(const std::string& property) { return R"({"p":[)" + property + "]}"; }

// A bundle folder of the test's own, with the pictures it is given.
class Bundle {
public:
    // The process id keeps test processes that run at the same time out of each other's folder,
    // and the removal clears what an earlier process with the same id may have left. The bundle
    // path is global to the process, so only one Bundle may be alive at a time.
    Bundle() : path_(testing::TempDir() + "/KTReaderModelBudget-" + std::to_string(::getpid())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        platform::AppContainer::setBundlePath(path_);
    }
    ~Bundle() {
        platform::AppContainer::setBundlePath("");
        std::filesystem::remove_all(path_);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // ASSERT_TRUE returns from this function only, so a test goes on after a picture that could
    // not be written, though it is marked as failed.
    void addPicture(const std::string& name, int side) const {
        // The cast comes before the multiplication so that the pixel count is worked out in
        // size_t.
        auto picture = platform::Image::fromPixels(side, side, std::vector<uint32_t>(std::size_t(side) * side, 0xFF3366CCu));
        ASSERT_TRUE(picture->writePNG(*this / name));
    }

private:
    std::string path_;
};

// Every layer names the same picture through a string property, so count changes the number of
// users and not the number of pictures.
std::string footageLayers(const std::string& name, std::size_t count) {
    return documentOfLayers(listOf(layerWith(R"({"n":"SourceFootage","t":15,"v":")" + name + R"("})"), count));
}

}  // namespace

// Sets lists of 2,000 full text documents, which must be read, against lists of a million empty
// values. An empty value takes only a few bytes of JSON but still an object of its own in the
// model, so the size of the document says little about the memory it needs.
TEST(KTReader, ValuesOnTheHeapCountInTheModelBudget) {
    const std::string text = R"({"text":"Hello, kitten","font":"ArialRoundedMTBold","fontSize":48,)"
                             R"("fillColor":[1,0.5,0],"justification":7215,"baselineLocs":[0,40,100,40]})";
    struct Case {
        const char* name;
        std::string document;
        bool accepted;
    };
    const Case cases[] = {
        {"baked text documents as exports write them",
         documentOfLayers(layerWith(R"({"n":"ADBE Text Document","t":12,"e":[)" + listOf(text, 2000) + "]}")), true},
        {"keyed text documents as exports write them",
         documentOfLayers(layerWith(R"({"n":"ADBE Text Document","t":12,"k":[)" +
                                    listOf(R"({"t":0,"v":)" + text + "}", 2000) + "]}")),
         true},
        {"a million empty baked text documents",
         documentOfLayers(layerWith(R"({"n":"ADBE Text Document","t":12,"e":[)" + listOf("{}", 1000000) + "]}")), false},
        {"a million empty keyed text documents",
         documentOfLayers(layerWith(R"({"n":"ADBE Text Document","t":12,"k":[)" + listOf(R"({"v":{}})", 1000000) + "]}")),
         false},
        {"a million empty baked strings",
         documentOfLayers(layerWith(R"({"n":"x","t":15,"e":[)" + listOf(R"("")", 1000000) + "]}")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_EQ(KTReader().parseData(c.document, &error) != nullptr, c.accepted) << error.message;
        if (!c.accepted) {
            // The message is checked as well, so that a refusal for another reason, such as a
            // mistake in the JSON built above, does not pass for the budget's.
            EXPECT_NE(error.message.find("model needs more than"), std::string::npos) << error.message;
        }
    }
}

TEST(KTReader, RefusesGradientsOfMoreStopsThanAnExportWrites) {
    // The bound is written out here and not taken from the reader, so a change of the reader's
    // bound has to be repeated in this line.
    const std::size_t most = 16384;  // far more than an export writes
    // Makes a gradient value with one list of equal stops; kind is the member name, "c" for colour
    // stops and "a" for opacity stops.
    const auto gradient = [](const char* kind, std::size_t stops) {
        return std::string(R"({")") + kind + R"(":[)" + listOf("[0.5,0.5,1,0,0]", stops) + "]}";
    };
    struct Case {
        const char* name;
        std::string property;
        bool accepted;
    };
    const Case cases[] = {
        {"colour stops at the bound", R"({"n":"gC","t":17,"v":)" + gradient("c", most) + "}", true},
        {"colour stops past it", R"({"n":"gC","t":17,"v":)" + gradient("c", most + 1) + "}", false},
        {"a key's opacity stops past it", R"({"n":"gC","t":17,"k":[{"t":0,"v":)" + gradient("a", most + 1) + "}]}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_EQ(KTReader().parseData(documentOfLayers(layerWith(c.property)), &error) != nullptr, c.accepted)
            << error.message;
        if (!c.accepted) {
            // The message gives the count that was found, here 16385, one past the bound.
            EXPECT_NE(error.message.find(std::to_string(most + 1) + " stops of one kind"), std::string::npos)
                << error.message;
        }
    }
}

TEST(KTReader, DecodesABundlePictureOnceForAllTheLayersNamingIt) {
    Bundle bundle;
    bundle.addPicture("paw.png", 64);
    auto information = KTReader().parseData(footageLayers("paw", 1000));
    ASSERT_TRUE(information);
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(information);
    // A set of addresses shrinks to one entry when all layers share one decoded image. A thousand
    // layers without a picture would also leave one entry, a null, so the test checks for null
    // before it uses the image. The root layer is left out because it names no footage.
    std::set<const platform::Image*> pictures;
    for (const auto& layer : information->layers())
        if (layer != information->layers().front()) pictures.insert(layer->getLayer()->contents().get());
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_NE(*pictures.begin(), nullptr);
    EXPECT_EQ((*pictures.begin())->width(), 64);
}

TEST(KTReader, RefusesADocumentWhosePicturesOutgrowItsBudget) {
    Bundle bundle;
    // 17.6 MB of pixels, past the least any document's model may take.
    bundle.addPicture("wall.png", 2100);
    platform::Error error;
    EXPECT_EQ(KTReader().parseData(footageLayers("wall.png", 1), &error), nullptr);
    EXPECT_NE(error.message.find("The picture wall.png needs "), std::string::npos) << error.message;
    // A picture of 64 by 64 pixels goes through the same steps and is read, which shows that the
    // refusal above came from the size.
    bundle.addPicture("paw.png", 64);
    EXPECT_TRUE(KTReader().parseData(footageLayers("paw.png", 1), &error)) << error.message;
}

// Opening a FIFO for reading normally blocks until a writer opens it, so a reader that opened the
// picture without looking at its kind would hang here.
TEST(KTReader, DoesNotWaitOnAPictureThatIsNoFile) {
    Bundle bundle;
    const std::string fifo = bundle / "paw.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read runs on another thread so that this one can time it. The destructor of a future
    // from std::async waits for its task, so the test could not end while the read was still
    // blocked.
    auto done = std::async(std::launch::async, [] {
        auto information = KTReader().parseData(footageLayers("paw.png", 1));
        if (!information) return false;
        auto animation = KTKinetraAnimation::create();
        animation->buildWithInformation(information);
        // True only if the document was read and its footage layer ended up without a picture: an
        // unusable picture does not refuse the document.
        return !information->layers().back()->getLayer()->contents();
    });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Give the waiting open its writer, so that the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once if nobody has the FIFO open for reading, so this
        // branch cannot hang itself. Closing the writer gives the blocked reader an end of file.
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "the FIFO was waited on";
    }
    EXPECT_TRUE(done.get());
}

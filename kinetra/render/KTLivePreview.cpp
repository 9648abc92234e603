#include "kinetra/render/KTLivePreview.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <string_view>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTAnimationDataRequest.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTImageDecodeBudget.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTLivePreviewDelegate.h"
#include "kinetra/render/KTPlayerLoading.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/Thread.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/net/HttpServer.h"
#include "platform/net/URLFetchCancel.h"

// What the server's handlers share with the receiver: they never hold the receiver itself.
struct KTLivePreview::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
    // Builds waiting for the main loop, oldest first: one is built a pass (see postBuild).
    std::deque<std::function<void(KTLivePreview&)>> builds;
    int fetchingImages = 0;
    std::map<std::string, int> fetchingImagesByClient;
    std::size_t residentBeforeImages = 0;  // when the first of the image posts served together began
    platform::URLFetchCancel cancel;
    std::shared_ptr<KTImageDecodeBudget> imageBudget;
};

namespace {

constexpr const char* kSDKVersion = "0.050000";

const std::vector<std::pair<std::string, std::string>> kAccessHeaders = {{"Access-Control-Allow-Origin", "*"},
                                                                          {"Access-Control-Allow-Methods", "POST"},
                                                                          {"Access-Control-Allow-Credentials", "false"}};

void allowAnyOrigin(platform::HttpResponse& response, int status = 200) {
    response.status = status;
    response.headers = kAccessHeaders;
}

// A posted animation on its way to the build.
struct PostedBody {
    platform::HttpBodyBudget::Lease lease;
    KTAnimationDataRequest body;
    void release() {
        body = KTAnimationDataRequest();
        lease.release();
    }
};

// A decoded image on its way to the main queue, with its share of the decode budget.
struct HeldImage {
    std::shared_ptr<platform::Image> image;
    KTImageDecodeBudget::Lease lease;
};

void refuseImage(platform::HttpResponse& response, const std::string& why) {
    platform::log("KTLivePreview: image URL refused (%s)", why.c_str());
    allowAnyOrigin(response, 403);
    response.body = "Images are fetched only from the host that posts them (" + why + ").\n";
}

// Why a posted body cannot be an animation file, known before it is parsed: it is empty, or compressed (the
// tool posts the JSON text itself); empty otherwise.
std::string notAnAnimation(const std::string& data) {
    if (data.empty()) return "The posted animation is empty.";
    static const std::pair<std::string_view, const char*> kCompressed[] = {
        {"\x1f\x8b", "gzip"}, {"PK\x03\x04", "zip"}, {"BZh", "bzip2"}, {"\xfd" "7zXZ", "xz"},
        {"\x28\xb5\x2f\xfd", "zstd"}, {"\x78\x9c", "zlib"}, {"\x78\xda", "zlib"},
    };
    for (const auto& [magic, format] : kCompressed)
        if (std::string_view(data).substr(0, magic.size()) == magic)
            return std::string("The posted animation is not JSON: it is compressed (") + format + ").";
    return {};
}

void runNextBuild(const std::weak_ptr<KTLivePreview>& receiver, const std::shared_ptr<KTLivePreview::Gate>& gate);

// Queues a build for the main loop unless `limit` builds wait there already. The builds run in the order
// posted, one a pass of the loop: the next is queued on the main queue only once the one before it ran, so
// timers and frames go on between them and no pass is held longer than one build's own bound.
bool postBuild(const std::weak_ptr<KTLivePreview>& receiver, const std::shared_ptr<KTLivePreview::Gate>& gate, int limit,
               std::function<void(KTLivePreview&)> build) {
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->closed || gate->waiting >= limit) return false;
        ++gate->waiting;
        gate->builds.push_back(std::move(build));
        if (gate->builds.size() > 1) return true;
    }
    platform::DispatchQueue::main().async([receiver, gate] { runNextBuild(receiver, gate); });
    return true;
}

// Runs the oldest waiting build, then queues the next one's turn for a later pass.
void runNextBuild(const std::weak_ptr<KTLivePreview>& receiver, const std::shared_ptr<KTLivePreview::Gate>& gate) {
    std::function<void(KTLivePreview&)> build;
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->builds.empty()) return;
        build = std::move(gate->builds.front());
        --gate->waiting;
    }
    if (std::shared_ptr<KTLivePreview> self = receiver.lock()) build(*self);
    build = nullptr;
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        // (A receiver destroyed by its build dropped the others already.)
        if (!gate->builds.empty()) gate->builds.pop_front();
        if (gate->builds.empty()) return;
    }
    platform::DispatchQueue::main().async([receiver, gate] { runNextBuild(receiver, gate); });
}

// Runs `work` on the main queue and waits until it ran, until the receiver goes, or `seconds` at most (the work
// then runs when the main queue comes to it).
void runOnMainAndWait(const std::weak_ptr<KTLivePreview>& receiver, const std::shared_ptr<KTLivePreview::Gate>& gate,
                      double seconds, std::function<void(KTLivePreview&)> work) {
    if (platform::isMainThread()) {
        if (std::shared_ptr<KTLivePreview> self = receiver.lock()) work(*self);
        return;
    }
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->closed) return;
    }
    platform::DispatchQueue::main().async([receiver, gate, done, work = std::move(work)] {
        if (std::shared_ptr<KTLivePreview> self = receiver.lock()) work(*self);
        std::lock_guard<std::mutex> lock(gate->mutex);
        *done = true;
        gate->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->changed.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                           [&] { return *done || gate->closed; });
}

// One image post's turn among those served at once (none when they are all taken, or when its client holds
// its share of them already). When the last of them ends with the process grown, the allocator's freed memory
// goes back to the system: the bodies and pixels the workers freed would otherwise stay with their heaps.
class ImageTurn {
public:
    ImageTurn(std::shared_ptr<KTLivePreview::Gate> gate, const KTLivePreview::Settings& settings, std::string client)
        : gate_(std::move(gate)), client_(std::move(client)) {
        const std::size_t resident = platform::ProcessMemory::residentBytes();
        std::lock_guard<std::mutex> lock(gate_->mutex);
        if (gate_->fetchingImages >= settings.maxFetchingImages) return;
        const auto held = gate_->fetchingImagesByClient.find(client_);
        if ((held == gate_->fetchingImagesByClient.end() ? 0 : held->second) >= settings.maxFetchingImagesPerClient) {
            clientOver_ = true;
            return;
        }
        ++gate_->fetchingImagesByClient[client_];
        if (gate_->fetchingImages++ == 0) gate_->residentBeforeImages = resident;
        taken_ = true;
    }
    ImageTurn(const ImageTurn&) = delete;
    ImageTurn& operator=(const ImageTurn&) = delete;
    ~ImageTurn() {
        if (!taken_) return;
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> lock(gate_->mutex);
            const auto held = gate_->fetchingImagesByClient.find(client_);
            if (--held->second == 0) gate_->fetchingImagesByClient.erase(held);
            if (--gate_->fetchingImages > 0) return;
            before = gate_->residentBeforeImages;
        }
        if (platform::ProcessMemory::residentBytes() > before + kGrowthWorthReturning)
            platform::ProcessMemory::returnFreedMemory("fetching images");
    }
    bool taken() const { return taken_; }
    // Refused as its client holds its share already (rather than as all are taken).
    bool clientOver() const { return clientOver_; }

private:
    static constexpr std::size_t kGrowthWorthReturning = 16u << 20;
    std::shared_ptr<KTLivePreview::Gate> gate_;
    std::string client_;
    bool taken_ = false;
    bool clientOver_ = false;
};

}  // namespace

KTLivePreview::KTLivePreview(const Settings& settings) : settings_(settings), gate_(std::make_shared<Gate>()) {
    gate_->imageBudget = KTImageDecodeBudget::create(settings_.imageDecodeBytes);
}

std::shared_ptr<KTLivePreview> KTLivePreview::create(const Settings& settings) {
    std::shared_ptr<KTLivePreview> receiver(new KTLivePreview(settings));
    receiver->startWebServer();
    return receiver;
}

std::shared_ptr<KTLivePreview> KTLivePreview::createWithPreviewLayer(const std::shared_ptr<platform::Layer>& layer,
                                                                     const Settings& settings) {
    std::shared_ptr<KTLivePreview> receiver = create(settings);
    receiver->previewLayer_ = layer;
    return receiver;
}

KTLivePreview::~KTLivePreview() {
    std::deque<std::function<void(KTLivePreview&)>> builds;
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->closed = true;
        // Builds not run yet are dropped with their bodies.
        builds.swap(gate_->builds);
        gate_->waiting = 0;
    }
    gate_->changed.notify_all();
    gate_->cancel.cancel();
    webServer_.reset();
}

void KTLivePreview::startWebServer() {
    if (webServer_) return;
    webServer_ = std::make_unique<platform::HttpServer>();
    const std::weak_ptr<KTLivePreview> receiver = weak_from_this();
    const std::shared_ptr<Gate> gate = gate_;
    const Settings settings = settings_;

    webServer_->addHandler("POST", "/ping", [](const platform::HttpRequest&, platform::HttpResponse& response) {
        allowAnyOrigin(response);
        response.headers.emplace_back("SDKVersion", kSDKVersion);
    });
    webServer_->addHandler("POST", "/animation", [receiver, gate, settings](platform::HttpRequest& request,
                                                                            platform::HttpResponse& response) {
        Dictionary dictionary;
        if (request.hasHeader("AnimationName")) dictionary["Composition Name"] = request.header("AnimationName");
        if (request.hasHeader("AnimationType")) dictionary["Animation Type"] = request.header("AnimationType");
        const std::string type = request.header("AnimationType");
        // The body moves to the build with its share of the server's budget: held once, until the build ran.
        auto posted = std::make_shared<PostedBody>();
        posted->lease = std::move(request.bodyLease);
        posted->body = KTAnimationDataRequest(std::move(request.body));
        const bool queued = postBuild(receiver, gate, settings.maxWaitingAnimations, [posted, type, dictionary](KTLivePreview& self) {
            // The reader frees the body once parsed; its share of the budget stays until the build ran, so
            // that one document at a time is built beside the bodies in flight.
            self.build(nullptr, std::move(posted->body.dataCollection()), type, dictionary);
            posted->release();
        });
        if (!queued) platform::log("KTLivePreview: %d animations wait already; one more refused", settings.maxWaitingAnimations);
        allowAnyOrigin(response, queued ? 200 : 503);
    });
    webServer_->addHandler("POST", "/images", [receiver, gate, settings](platform::HttpRequest& request,
                                                                         platform::HttpResponse& response) {
        // The tool serves its images from its own machine: no other host is asked for one, and with the
        // poster unknown none is.
        if (request.remoteAddress.empty()) {
            refuseImage(response, "the poster's address is unknown");
            return;
        }
        const ImageTurn turn(gate, settings, request.remoteAddress);
        if (!turn.taken()) {
            if (turn.clientOver())
                platform::log("KTLivePreview: %s has %d images being fetched already; one more refused",
                              request.remoteAddress.c_str(), settings.maxFetchingImagesPerClient);
            else
                platform::log("KTLivePreview: %d images are being fetched already; one more refused", settings.maxFetchingImages);
            allowAnyOrigin(response, 503);
            return;
        }
        platform::URLFetch::Limits limits = settings.imageLimits;
        limits.onlyFromAddress = request.remoteAddress;
        // The body becomes the URL in place, and both are gone, with their share of the bodies in flight,
        // before the turn ends: what the last turn hands back to the system includes them.
        KTAnimationDataRequest::FetchedImage fetched = KTAnimationDataRequest::imageAt(
            KTAnimationDataRequest(std::move(request.body)).takeURL(), limits, gate->imageBudget, &gate->cancel);
        request.bodyLease.release();
        if (!fetched.refusal.empty()) {
            refuseImage(response, fetched.refusal);
            return;
        }
        if (fetched.image) {
            // The image keeps its share of the decode budget until it is in place (or dropped). Both are let go
            // in the main queue's turn, before this handler wakes: pixels that found no layer are freed before
            // the post's turn ends, not whenever the main queue drops its work.
            auto held = std::make_shared<HeldImage>(HeldImage{std::move(fetched.image), std::move(fetched.lease)});
            runOnMainAndWait(receiver, gate, settings.imageMainQueueWaitSeconds,
                             [held, name = request.header("AssetName")](KTLivePreview& self) {
                                 self.doAddImage(held->image, name);
                                 *held = {};
                             });
        }
        allowAnyOrigin(response);
    });
    webServer_->setOnStarted([this](const std::string& url) { webServerDidStart(url); });
    webServer_->setOnServiceRegistered([this](const std::string& url) { webServerDidCompleteBonjourRegistration(url); });
    platform::HttpServer::Settings server;
    server.port = settings_.port;
    server.bindAddress = settings_.bindAddress;
    server.payloadMaxLength = settings_.payloadMaxLength;
    server.bodyBytesInFlight = settings_.bodyBytesInFlight;
    server.answerHeaders = kAccessHeaders;
    server.serviceName = settings_.serviceName;
    webServer_->start(server);
}

bool KTLivePreview::buildAnimationWithString(const std::string& text, const std::string& data, const std::string& type,
                                             const Dictionary& additional) {
    return postBuild(weak_from_this(), gate_, settings_.maxWaitingAnimations,
                     [text, data, type, additional](KTLivePreview& self) mutable {
                         self.build(&text, std::move(data), type, additional);
                     });
}

void KTLivePreview::build(const std::string* text, std::string data, const std::string& type,
                          const Dictionary& additional) {
    if (runningAnimation_) {
        runningAnimation_->removeFromSuperlayer();
        runningAnimation_ = nullptr;
    }
    // The animation of this kind that the new one replaces is let go before the new one is read, so that
    // the two are never held together.
    if (type == "core") coreAnimation_ = nullptr;
    else animation_ = nullptr;
    std::shared_ptr<KTLivePreviewDelegate> listener = delegate_.lock();
    if (debugMode_ && listener) listener->animationData(text ? *text : KTAnimationDataRequest::textOf(data));
    if (listener && listener->kinetra(*this, data, additional)) return;

    platform::Error error;
    std::shared_ptr<KTAnimationInformation> information;
    // A body the parser cannot take for JSON at all is named for what it is.
    if (const std::string what = notAnAnimation(data); !what.empty())
        KTTools::writeError(&error, KTErrorReadingFile, {{"JSONError", what}});
    else information = KTReader().parseData(std::move(data), &error);
    if (!information) {
        if (!error.isSet()) KTTools::writeError(&error, KTErrorReadingFile);
        if (listener) listener->kinetraEncounteredError(error);
        return;
    }
    const std::shared_ptr<platform::Layer> preview = previewLayer_.lock();
    const platform::Rect frame(0, 0, preview ? preview->bounds().width() : 0, preview ? preview->bounds().height() : 0);
    // A build the render budget refused is reported as the file loaders report it, and nothing is shown.
    if (type == "core") {
        coreAnimation_ = KTPlayerLoading::playerFor<KTCoreAnimation>(information, &error);
        if (!coreAnimation_) {
            if (listener) listener->kinetraEncounteredError(error);
            return;
        }
        coreAnimation_->setFrame(frame);
        coreAnimation_->play();
        if (preview) preview->addSublayer(coreAnimation_);
        runningAnimation_ = coreAnimation_;
    } else {
        animation_ = KTPlayerLoading::playerFor<KTKinetraAnimation>(information, &error);
        if (!animation_) {
            if (listener) listener->kinetraEncounteredError(error);
            return;
        }
        animation_->setFrame(frame);
        if (preview) preview->addSublayer(animation_);
        animation_->setTime(0);
        animation_->play();
        runningAnimation_ = animation_;
    }
    if (listener) listener->kinetraReceivedAnimation(*this);
}

void KTLivePreview::addImage(const std::shared_ptr<platform::Image>& image, const std::string& name) {
    runOnMainAndWait(weak_from_this(), gate_, settings_.imageMainQueueWaitSeconds,
                     [image, name](KTLivePreview& self) { self.doAddImage(image, name); });
}

void KTLivePreview::doAddImage(const std::shared_ptr<platform::Image>& image, const std::string& name) {
    if (!runningAnimation_ || !animation_ || !animation_->animationInformation()) return;
    for (const auto& layer : animation_->animationInformation()->layers()) {
        if (!layer) continue;
        auto& properties = layer->getProperties();
        auto footage = properties.find("SourceFootage");
        if (footage == properties.end() || !footage->second) continue;
        auto* string = dynamic_cast<KNString*>(footage->second->getObjValue());
        if (!string || string->getString() != name) continue;
        if (std::shared_ptr<platform::Layer> drawing = layer->getOrMakeLayer()) drawing->setContents(image);
    }
}

std::string KTLivePreview::hostOfURL(const std::string& url) {
    const size_t start = url.find("//");
    const size_t end = url.rfind(':');
    if (start == std::string::npos || end == std::string::npos || end < start + 2) return {};
    return url.substr(start + 2, end - start - 2);
}

void KTLivePreview::webServerDidStart(const std::string& serverURL) {
    if (!webServer_ || serverURL.empty()) return;
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        ipAddress_ = hostOfURL(serverURL);
    }
    if (auto listener = delegate_.lock()) listener->kinetraEstablishedConnection(*this);
}

void KTLivePreview::webServerDidCompleteBonjourRegistration(const std::string& bonjourURL) {
    if (!webServer_ || bonjourURL.empty()) return;
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        bonjourName_ = hostOfURL(bonjourURL);
    }
    if (auto listener = delegate_.lock()) listener->kinetraEstablishedBonjourRegistration(*this);
}

std::shared_ptr<platform::AnimationGroup> KTLivePreview::shouldAddAnimations(
    std::shared_ptr<platform::AnimationGroup> group, const std::shared_ptr<platform::Layer>&, const std::string&) {
    if (group) group->setRepeatCount(10000);
    return group;
}

std::string KTLivePreview::ipAddress() const {
    std::lock_guard<std::mutex> lock(addressMutex_);
    return ipAddress_;
}

std::string KTLivePreview::bonjourName() const {
    std::lock_guard<std::mutex> lock(addressMutex_);
    return bonjourName_;
}

int KTLivePreview::port() const { return webServer_ ? webServer_->port() : 0; }

int KTLivePreview::waitingAnimations() const {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    return gate_->waiting;
}

std::size_t KTLivePreview::imageBytesHeld() const { return gate_->imageBudget->held(); }

std::size_t KTLivePreview::imageBytesPeak() const { return gate_->imageBudget->peak(); }

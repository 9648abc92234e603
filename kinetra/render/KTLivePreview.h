// Receives animations that the desktop tool posts while one is being edited, and shows each in a preview
// layer the host gives it, replacing the one shown before. An embedded HTTP server (POST only) serves
// "/animation" (the file as body; headers "AnimationName" and "AnimationType", "core" for the baked
// player), "/images" (a URL as body, header "AssetName": the image goes into the footage layers of that
// name of the last frame-driven player) and "/ping"; the service is announced as "Kinetra".
//
// Every answer carries the access-control headers and is 200, whatever became of the request, except for
// safety: bodies over the payload limit get 413 (inflated compressed bodies count), compressed bodies that are
// corrupt, cut short or longer than their stream get 400 and ones of a coding not served 415, an "/animation" that
// finds the limit of animations already waiting for the main queue gets 503 (logged), and an "/images"
// whose URL leads anywhere but the address that posted it, or whose poster's address is unknown, gets 403
// (the tool serves its images from its own machine; nothing else is fetched). An empty or compressed
// "/animation" body is reported to the delegate as such, without parsing. Bodies are held once, from the
// socket until the reader has parsed them; their share of bodyBytesInFlight is held until their build ran,
// so the bodies in flight and the one document being built stay under it together. A body sent compressed
// (Content-Encoding) holds room for its bytes on the wire, then, once whole, room for what it inflates to as it
// inflates (when that room is not free at once it gets 503 at once). A new animation's build first lets go of the one of its kind it replaces. Slow clients are read without holding the server's workers (HttpServer). There is no
// authentication: whoever reaches the port can show animations.
//
// Images are fetched within imageLimits (URLFetch: one deadline of 10 s for the whole fetch, the answer's head
// up to 64 KB, the body up to 32 MB) from the poster's own address, as seen when its connection was accepted
// (an IPv6 link-local address with its zone: on the poster's link): every connection goes to that address and
// no host name is looked up, so a URL naming a host by name is asked of the poster under that name (a lookup
// that never answers cannot hold the post past its deadline, nor the receiver's end), while a URL naming
// another address, or the poster's on another link, gets 403; redirects stay on the first URL's host and are
// held to the same rules. Images are decoded within
// imageDecodeBytes: what the images being decoded or waiting for the main queue hold stays under it together
// (one larger image is decoded alone): their pixels, a progressive JPEG's coefficients, a PNG decoder's rows and
// inflater (its text, profiles and other chunks are skipped unread, never inflated). The fetch, the wait for
// room and the decode end together within the fetch's 10 s: an image that finds no room in time is dropped, and
// a decode still running then stops at its next row (a progressive JPEG's scans included). A JPEG of more than
// 100 scans (each walks the whole picture, and may cost the file 10 bytes) is refused from its markers before
// any is read; that, and a header that declares a size the decoder refuses, costs nothing. An image post's body
// (the URL, a data URL made in place, never copied) and the fetched bytes are freed before the post's turn
// ends, so that what the last turn hands back to the system includes them. At most
// maxFetchingImages image posts are served at once, so that they never take every worker, and at most
// maxFetchingImagesPerClient of them for one client address, so that one client's slow fetches never take
// another's turn: an "/images" past either gets 503 (logged).
//
// Threads: handlers run on the server's threads; builds go to the main queue asynchronously, one a pass of the
// main loop in the order posted (timers and frames go on between two builds), images too, and
// the image's handler waits for it to be in place at most imageMainQueueWaitSeconds (then answers; the image
// goes in place when the main queue comes to it). The handlers hold the receiver weakly: work that reaches
// the main queue after the receiver has gone does nothing, and destroying the receiver cancels every fetch
// and releases every waiting handler at once (a picture being decoded stops at its next row), then stops the
// server. Create and destroy it on the main thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kinetra/render/KTCoreAnimationBuildDelegate.h"
#include "platform/net/URLFetch.h"

class KTAnimation;
class KTCoreAnimation;
class KTKinetraAnimation;
class KTLivePreviewDelegate;

namespace platform {
class HttpServer;
class Image;
class Layer;
}

// Where the receiver listens and the limits it keeps.
struct KTLivePreviewSettings {
    int port = 8080;  // 0: any free port
    std::string bindAddress = "0.0.0.0";
    std::size_t payloadMaxLength = 64u << 20;
    // Bodies read, waiting or being built, all together (never below payloadMaxLength).
    std::size_t bodyBytesInFlight = 64u << 20;
    platform::URLFetch::Limits imageLimits;
    // Image posts fetched, decoded or waiting for the main queue at once, in all and per client address (its
    // address as the server names it); more get 503.
    int maxFetchingImages = 4;
    int maxFetchingImagesPerClient = 2;
    // What decoding images not yet in place holds, all together (an image larger than this is decoded alone):
    // room for the largest picture (16384x4096 pixels) with its decoder's working memory.
    std::size_t imageDecodeBytes = 257u << 20;
    double imageMainQueueWaitSeconds = 2;
    int maxWaitingAnimations = 4;
    std::string serviceName = "Kinetra";
};

class KTLivePreview : public KTCoreAnimationBuildDelegate, public std::enable_shared_from_this<KTLivePreview> {
public:
    using Settings = KTLivePreviewSettings;
    using Dictionary = std::map<std::string, std::string>;

    // Starts the server.
    static std::shared_ptr<KTLivePreview> create(const Settings& settings = Settings());
    static std::shared_ptr<KTLivePreview> createWithPreviewLayer(const std::shared_ptr<platform::Layer>& layer,
                                                                 const Settings& settings = Settings());
    ~KTLivePreview() override;

    void startWebServer();
    void enableDebugMode() { debugMode_ = true; }
    bool debugMode() const { return debugMode_; }

    // Hands the build to the main queue (after the builds waiting there, one a pass); false (nothing queued)
    // when the limit of waiting builds is reached.
    bool buildAnimationWithString(const std::string& text, const std::string& data, const std::string& type,
                                  const Dictionary& additional);
    // Runs doAddImage on the main queue and waits for it at most imageMainQueueWaitSeconds (inline on the main
    // thread).
    void addImage(const std::shared_ptr<platform::Image>& image, const std::string& name);
    void doAddImage(const std::shared_ptr<platform::Image>& image, const std::string& name);

    // Server callbacks.
    void webServerDidStart(const std::string& serverURL);
    void webServerDidCompleteBonjourRegistration(const std::string& bonjourURL);

    // Repeats the group (10000 times) and adds it; the receiver does not install itself as build delegate.
    std::shared_ptr<platform::AnimationGroup> shouldAddAnimations(std::shared_ptr<platform::AnimationGroup> group,
                                                                  const std::shared_ptr<platform::Layer>& layer,
                                                                  const std::string& name) override;

    // The text between "//" and the last ":" of a URL; empty without either.
    static std::string hostOfURL(const std::string& url);

    std::shared_ptr<KTLivePreviewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KTLivePreviewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<platform::Layer> previewLayer() const { return previewLayer_.lock(); }
    void setPreviewLayer(const std::shared_ptr<platform::Layer>& layer) { previewLayer_ = layer; }
    const std::shared_ptr<KTKinetraAnimation>& animation() const { return animation_; }
    const std::shared_ptr<KTCoreAnimation>& coreAnimation() const { return coreAnimation_; }
    const std::shared_ptr<KTAnimation>& runningAnimation() const { return runningAnimation_; }
    std::string ipAddress() const;
    std::string bonjourName() const;
    unsigned long resizingBehavior() const { return resizingBehavior_; }
    void setResizingBehavior(unsigned long behavior) { resizingBehavior_ = behavior; }
    double internalScale() const { return internalScale_; }
    void setInternalScale(double scale) { internalScale_ = scale; }
    const Settings& settings() const { return settings_; }
    platform::HttpServer* webServer() const { return webServer_.get(); }
    // The port the server listens on (0 when it does not).
    int port() const;
    // Builds handed to the main queue and not run yet.
    int waitingAnimations() const;
    // Decoded image bytes held now (decoding or waiting for the main queue), and the most held at once.
    std::size_t imageBytesHeld() const;
    std::size_t imageBytesPeak() const;

    struct Gate;

private:
    explicit KTLivePreview(const Settings& settings);
    // `text` is the data as text for the debug listener, made from the data when null.
    void build(const std::string* text, std::string data, const std::string& type, const Dictionary& additional);

    Settings settings_;
    std::shared_ptr<Gate> gate_;
    std::unique_ptr<platform::HttpServer> webServer_;
    std::shared_ptr<KTKinetraAnimation> animation_;
    std::shared_ptr<KTCoreAnimation> coreAnimation_;
    bool debugMode_ = false;
    unsigned long resizingBehavior_ = 0;
    std::shared_ptr<KTAnimation> runningAnimation_;
    mutable std::mutex addressMutex_;
    std::string bonjourName_;
    std::string ipAddress_;
    std::weak_ptr<KTLivePreviewDelegate> delegate_;
    std::weak_ptr<platform::Layer> previewLayer_;
    double internalScale_ = 0;
};

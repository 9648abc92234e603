// What a host hears from a live-preview receiver. Every call is optional (the defaults do nothing).
#pragma once

#include <map>
#include <string>

#include "platform/foundation/Error.h"

class KTLivePreview;

class KTLivePreviewDelegate {
public:
    virtual ~KTLivePreviewDelegate() = default;
    // The server runs and the receiver's ipAddress is known (from the server's thread).
    virtual void kinetraEstablishedConnection(KTLivePreview& receiver) { (void)receiver; }
    // The service is announced and bonjourName is known (from the announcer's thread).
    virtual void kinetraEstablishedBonjourRegistration(KTLivePreview& receiver) { (void)receiver; }
    // An animation arrived. Return true to take it over: then the receiver builds nothing.
    virtual bool kinetra(KTLivePreview& receiver, const std::string& data,
                         const std::map<std::string, std::string>& dictionary) {
        (void)receiver, (void)data, (void)dictionary;
        return false;
    }
    virtual void kinetraEncounteredError(const platform::Error& error) { (void)error; }
    // A received animation has been built, added and started.
    virtual void kinetraReceivedAnimation(KTLivePreview& receiver) { (void)receiver; }
    // Debug mode: each received animation body as text.
    virtual void animationData(const std::string& text) { (void)text; }
};

/*
 * Publishes one service through Avahi and learns the result by callbacks. announce() fills State,
 * creates the client on a threaded poll and starts it; once the client is running, clientChanged
 * adds the service to an entry group, and groupChanged then builds the URL, stores it and passes
 * it on. The mutex covers only the URL, which the event loop's thread writes and other threads
 * read.
 */
#include "platform/net/ServiceAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include "platform/foundation/Log.h"

namespace platform {

struct ServiceAnnouncer::State {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::string name;
    std::string type;
    int port = 0;
    Registered registered;
    mutable std::mutex mutex;
    std::string url;

    void addService(AvahiClient* c) {
        // Uses the client handed to the callback, since Avahi may call clientChanged from inside
        // avahi_client_new, before the client field is assigned. A group that already exists is
        // reused.
        if (!group) group = avahi_entry_group_new(c, &State::groupChanged, this);
        if (!group) return;
        if (avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(),
                                          type.c_str(), nullptr, nullptr, static_cast<uint16_t>(port), nullptr) < 0 ||
            avahi_entry_group_commit(group) < 0) {
            log("Service announcement of \"%s\" failed: %s", name.c_str(), avahi_strerror(avahi_client_errno(c)));
        }
    }

    static void clientChanged(AvahiClient* c, AvahiClientState state, void* data) {
        auto* self = static_cast<State*>(data);
        if (state == AVAHI_CLIENT_S_RUNNING) self->addService(c);
        else if (state == AVAHI_CLIENT_FAILURE)
            log("Service announcement of \"%s\" failed: %s", self->name.c_str(), avahi_strerror(avahi_client_errno(c)));
    }

    static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<State*>(data);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            const char* host = avahi_client_get_host_name_fqdn(avahi_entry_group_get_client(g));
            // A null host name becomes localhost, because building a std::string from a null
            // pointer is undefined.
            std::string url = "http://" + std::string(host ? host : "localhost") + ":" + std::to_string(self->port) + "/";
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->url = url;
            }
            // Called after the lock is released, so the callback may call serviceURL(), which
            // takes the same mutex.
            if (self->registered) self->registered(url);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
            log("Service announcement of \"%s\" failed: name collision or failure", self->name.c_str());
        }
    }
};

ServiceAnnouncer::ServiceAnnouncer() = default;

ServiceAnnouncer::~ServiceAnnouncer() {
    if (!state_) return;
    // Stopping first ends the loop's thread, so no callback can run on a State that is being taken
    // apart. The poll is freed last because the client was built on it.
    if (state_->poll) avahi_threaded_poll_stop(state_->poll);
    if (state_->client) avahi_client_free(state_->client);  // frees the entry group too
    if (state_->poll) avahi_threaded_poll_free(state_->poll);
}

bool ServiceAnnouncer::announce(const std::string& name, const std::string& type, int port, Registered registered) {
    if (state_) return false;
    state_ = std::make_unique<State>();
    state_->name = name;
    state_->type = type;
    state_->port = port;
    state_->registered = std::move(registered);
    state_->poll = avahi_threaded_poll_new();
    if (!state_->poll) {
        log("Service announcement of \"%s\" failed: no event loop", name.c_str());
        return false;
    }
    int error = 0;
    avahi_threaded_poll_lock(state_->poll);
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0), &State::clientChanged,
                                      state_.get(), &error);
    avahi_threaded_poll_unlock(state_->poll);
    if (!state_->client) {
        log("Service announcement of \"%s\" failed: %s", name.c_str(), avahi_strerror(error));
        return false;
    }
    // Started last, when the fields the callbacks read are set. True says only that the client
    // exists; the name is established later, in groupChanged.
    avahi_threaded_poll_start(state_->poll);
    return true;
}

std::string ServiceAnnouncer::serviceURL() const {
    if (!state_) return {};
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->url;
}

}  // namespace platform

// Announces a service on the local network over multicast DNS (Avahi). Without a running daemon the
// announcement fails at once: that is logged and nothing else happens. The registered callback runs on the
// announcer's own thread once the name is established, with the service URL
// ("http://<host name>.local:<port>/").
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class ServiceAnnouncer {
public:
    using Registered = std::function<void(const std::string& url)>;

    ServiceAnnouncer();
    ~ServiceAnnouncer();
    ServiceAnnouncer(const ServiceAnnouncer&) = delete;
    ServiceAnnouncer& operator=(const ServiceAnnouncer&) = delete;

    // False when the announcement could not begin (logged).
    bool announce(const std::string& name, const std::string& type, int port, Registered registered);
    // Empty until registered.
    std::string serviceURL() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace platform

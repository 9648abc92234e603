// kinetra-expression-worker: runs the expressions of the animations its host opens in it, on descriptor 0 (the
// host's socket), naming the running animation and expression in the page shared on descriptor 3; its system-call
// filter's listener goes to the host's open broker over descriptor 4.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kinetra/expressions/worker/KTExpressionWorkerSandbox.h"
#include "kinetra/expressions/worker/KTExpressionWorkerServer.h"
#include "platform/foundation/Log.h"
#include "platform/script/ScriptGroup.h"

int main(int argc, char** argv) {
    bool testHooks = false;
    double memoryLimit = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--test-hooks") == 0) testHooks = true;
        if (std::strcmp(argv[i], "--memory-limit") == 0 && i + 1 < argc) memoryLimit = std::atof(argv[++i]);
    }
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (page == MAP_FAILED) {
        platform::log("kinetra-expression-worker: started without its host's page.");
        return 1;
    }
    close(3);
    // A kernel without Landlock, simulated for the tests. Nothing is lost by it: the filter keeps every write and
    // every other process out, and its opens read only what the host's broker allows (or nothing).
    const char* withoutLandlock = std::getenv("KINETRA_WORKER_WITHOUT_LANDLOCK");
    const bool landlock = !(withoutLandlock && std::strcmp(withoutLandlock, "1") == 0);
    if (!KTExpressionWorkerSandbox::restrictSystemCalls(4, landlock))
        platform::log("kinetra-expression-worker: the kernel refused the system-call filter; running without it.");
    // Started ahead of its document (see KTExpressionWorkerProcess::start): the engine's own start-up is done
    // while it waits.
    platform::ScriptGroup::startEngine();
    KTExpressionWorkerServer server(0, static_cast<std::atomic<std::uint64_t>*>(page), testHooks, memoryLimit);
    const int status = server.serve();
    // Leaving without the model's and the engine's teardown: the host waits for nothing of it.
    _exit(status);
}

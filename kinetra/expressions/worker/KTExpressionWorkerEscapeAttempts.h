// A test hook of the worker program: code running in the worker after its sandbox is in tries each way out of
// it, so that the tests see each refused on the real program.
#pragma once

#include <string>

class KTExpressionWorkerEscapeAttempts {
public:
    // Attempts each call the sandbox refuses, against the files "kept" and "spare" and the link "terminal" in
    // `folder` and the host's memory at `hostAddress`, and logs one line per call: "forbidden NAME: refused
    // (errno N)" or "forbidden NAME: done"; then what it may still do, as "allowed NAME: ...". As many lines each
    // time as an answer carries: the next of them at each call, until all are done.
    static void attempt(const std::string& folder, unsigned long hostAddress);
};

// What the worker gives up before it reads a document: every system call but those its script engine, its
// model and its own I/O make (an allow-list; the rest fail with EPERM), being traced or dumped, and new
// privileges; once its script engine has reserved its address space, growth of its data segment past its
// limit (the host watches its resident memory as well).
#pragma once

#include <string>

class KTExpressionWorkerSandbox {
public:
    // Bounds the data segment to what it holds now plus `bytes`; false when not set (0 bytes, or a
    // sanitizer build whose shadow memory counts as data).
    static bool limitMemory(double bytes);
    // Makes the process undumpable, sets no_new_privs and installs the filter; false when the kernel refuses
    // the filter (the worker then runs without one).
    static bool restrictSystemCalls();
    // Test hook: attempts each call the filter refuses, against the files "kept" and "spare" in `folder` and the
    // host's memory at `hostAddress`, and logs one line per call: "forbidden NAME: refused (errno N)" or "forbidden NAME: done".
    static void attemptForbiddenCalls(const std::string& folder, unsigned long hostAddress);
};

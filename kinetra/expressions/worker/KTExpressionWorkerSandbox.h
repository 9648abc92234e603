// What the worker gives up before it reads a document: every system call but those its script engine, its
// model and its own I/O make (an allow-list; the rest fail with EPERM; its opens and its lookups by path go to the host's broker), core
// files, capabilities and new privileges; once its script engine has reserved its address space, growth of its data segment past its
// limit (the host watches its resident memory as well).
#pragma once

#include <string>

class KTExpressionWorkerSandbox {
public:
    // Bounds the data segment to what it holds now plus `bytes`; false when not set (0 bytes, or a
    // sanitizer build whose shadow memory counts as data).
    static bool limitMemory(double bytes);
    // Bounds its core files to nothing, drops its capabilities, sets no_new_privs, enters a Landlock domain (where the kernel has Landlock
    // and `landlock` holds) and installs the filter; false when the kernel refuses the filter (the worker then
    // runs without one). Its opens and lookups by path then go to the host's broker, to which it sends the
    // filter's listener over `channel` (then closed); without a broker (no such socket, or a kernel without user
    // notification) every open and lookup fails.
    static bool restrictSystemCalls(int channel, bool landlock);
};

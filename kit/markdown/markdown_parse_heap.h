#pragma once

#include <functional>

namespace velmora::markdown {

// While one lives, the parser's trees made on its thread (cmark's and ours) live in a heap of
// their own, whose memory goes back to the system when it ends. A long text's trees are many
// times the text's size and short-lived, and the program's heap keeps the pages it has once
// held. Giving them back takes a few milliseconds: for long texts laid out off the main thread.
// Blocks still in use when it ends (text a row shares with the tree) stay valid. Where such a
// heap cannot be had (a build with sanitizers), the usual heap.
class MarkdownParseHeap {
public:
    MarkdownParseHeap();
    ~MarkdownParseHeap();
    MarkdownParseHeap(const MarkdownParseHeap&) = delete;
    MarkdownParseHeap& operator=(const MarkdownParseHeap&) = delete;

    // Runs parse with this thread's allocations in the heap of the one that lives on this
    // thread, if any.
    static void within(const std::function<void()>& parse);

private:
    [[maybe_unused]] bool owner_ = false;
};

}  // namespace velmora::markdown

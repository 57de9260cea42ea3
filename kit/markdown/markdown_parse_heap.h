#pragma once

struct cmark_mem;

namespace velmora::markdown {

// While one lives, the parser's trees made on its thread live in a heap of their own whose memory
// goes back to the system when it ends. A long text's tree is many times the text's size and
// short-lived, and the program's heap keeps the pages it has once held. Giving them back takes
// a few milliseconds: for long texts laid out off the main thread. Where such a heap cannot be
// had (a build with sanitizers), the parser's usual allocator.
class MarkdownParseHeap {
public:
    MarkdownParseHeap();
    ~MarkdownParseHeap();
    MarkdownParseHeap(const MarkdownParseHeap&) = delete;
    MarkdownParseHeap& operator=(const MarkdownParseHeap&) = delete;

    // For the parser on this thread: the heap's memory while one lives, else the usual one.
    static cmark_mem* parserMemory();

private:
    [[maybe_unused]] bool owner_ = false;
};

}  // namespace velmora::markdown

#pragma once

namespace velmora {

// How deep lists and maps may nest in a value that crosses a codec (the method channel or the
// history store). Decoders refuse deeper input, so hostile bytes cannot exhaust the stack.
inline constexpr int maxValueNesting = 128;

}  // namespace velmora
